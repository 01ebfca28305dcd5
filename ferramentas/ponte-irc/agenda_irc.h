#ifndef FERRAMENTAS_PONTE_IRC_AGENDA_IRC_H
#define FERRAMENTAS_PONTE_IRC_AGENDA_IRC_H

// Da ponte IRC.
//
// A fila de saída para o IRC e o ritmo da conexão. Uma classe, em três
// arquivos: a fila e o orçamento (agenda_irc.cpp), a janela que o PONG
// confirma (agenda_janela.cpp) e as respostas CTCP à parte (agenda_ctcp.cpp).
//
// Os servidores IRC medem cada conexão: linhas e bytes por segundo depois de
// uma rajada curta, e derrubam quem passa disso. Por isso toda a conversa da
// ponte sai por um orçamento só (rajada de linhas, linhas e bytes por
// segundo, em fichas que se recompõem com o tempo, ou aos lotes onde o
// servidor lê assim), e os textos que esperam
// pelo mesmo alvo saem juntos numa mensagem só, separados por " | ", até onde
// a linha couber; o "ana: " de quem é o texto aparece uma vez para cada
// sequência de textos da mesma pessoa ("ana: Errado | vaca", não
// "ana: Errado | ana: vaca").
//
// A janela: o servidor guarda o que ainda não processou, e derruba quem
// deixa esperando mais que um tanto (o "RecvQ exceeded" do InspIRCd, o
// "Excess Flood" do Solanum). O orçamento adivinha o ritmo dele; a janela
// confere: nunca saem mais que três quartos desse tanto, em bytes e em
// linhas, sem que o servidor tenha mostrado que processou. Quem mostra é o
// PONG: a agenda põe um "PING :ponte-irc-N" na frente quando o que está
// sem confirmação chega perto desses três quartos (a duas linhas cheias
// deles, ou a um terço numa janela pequena; um de cada vez), e o PONG com aquela marca
// confirma tudo o que saiu antes dele. O PING entra no orçamento quando o
// servidor o cobra. Com a janela cheia nenhuma linha sai (espera() diz -1:
// quem acorda é o PONG); quem chama desiste da conexão se o PONG não vier
// (pingPendente(), pingDesde()).
//
// Invariantes: nenhuma linha montada passa de 512 bytes com CR LF, contando
// o prefixo ":apelido!usuario@host " que o servidor põe na frente ao
// repassá-la (a reserva dada a defineReserva); para cada alvo os textos
// saem na ordem em que entraram, e um texto que deixou de caber (a reserva
// cresceu) sai em pedaços, nunca cortado além da linha; a fila tem capacidade fixa e acrescenta
// recusa (sem perder o que já está nela) quando ela está cheia. Quem chama
// freia a entrada do robô enquanto atrasada() for verdade; como o robô só
// fala quando recebe, a fila não passa muito do freio.

#include <cstdint>

#include "ferramentas/ponte-irc/nomes_irc.h"

// Para quem fala a linha que proxima montou, na ordem dela: o alvo de um
// PRIVMSG, ou cada um dos que a linha junta ("PRIVMSG ana,bia"), apontando
// para dentro da linha; nenhum num NOTICE, num PING ou numa resposta CTCP.
struct TAlvosFala {
  static const int maximo = 32;  // a linha não junta mais alvos que isto
  int quantos;
  const char* alvo[maximo];
  int tamanho[maximo];
};

const int tamanhoLinhaIrc = 512;    // com o CR LF
const int maximoAlvoIrc = 64;
const char separadorJuntos[] = " | ";
// Apelido, usuário e máquina de verdade somam bem menos; com este teto sobram
// pelo menos 136 bytes de texto para qualquer alvo.
const int maximoReserva = 300;
// As respostas CTCP que esperam, uma por alvo.
const int maximoCtcp = 4;
// A parte do ritmo que elas podem gastar: um décimo.
const int divisorCtcp = 10;

struct TRitmo {
  int rajada;              // linhas que podem sair de uma vez
  int milesimosLinhas;     // linhas por segundo, em milésimos
  int bytesPorSegundo;
  bool semRitmo;           // redes que isentam o robô: só a fila, sem orçamento
  // O tempo dos bytes soma ao da linha (uma linha de n bytes custa 1/linhas
  // mais n/bytes segundos, como no ircu e no UnrealIRCd), em vez de um
  // balde de bytes à parte. bytesPorSegundo 0: o servidor não conta bytes.
  bool bytesSomados;
  // O servidor lê aos lotes (o ngIRCd: até 3 comandos por leitura, e
  // duas leituras por segundo de relógio dele): em vez de voltar aos
  // poucos, o balde de linhas ganha uma rajada inteira de uma vez, a cada
  // msLote milissegundos contados do começo do lote anterior, e as linhas
  // de um lote saem juntas, num envio só (no mesmo instante; o que sobra
  // de um lote não sai depois); bytesPorSegundo, aí, são os
  // bytes de um lote (o que cabe na leitura do servidor). 0: o balde volta
  // aos poucos, a milesimosLinhas por segundo (que no modo de lotes só
  // descreve a média).
  int msLote;
};

struct TJanelaIrc {
  int bytes;               // o que o servidor deixa esperar; 0: sem janela
  int linhas;              // 0: ele não conta linhas
  bool pingCobrado;        // um PING custa como um comando
};

const char marcaPing[] = "ponte-irc-";

struct TTextoAgendado {
  bool vivo;
  bool aviso;              // NOTICE em vez de PRIVMSG
  int tamanhoPrefixo;      // os primeiros bytes do texto são o "ana: " de quem é
  int tamanhoAlvo;
  int tamanho;
  char alvo[maximoAlvoIrc];
  char texto[tamanhoLinhaIrc];
};

class TAgendaIrc {
 public:
  TAgendaIrc();
  ~TAgendaIrc();
  bool cria(int capacidade, const TRitmo& ritmo, uint32_t agora);
  // Outro ritmo no meio da conexão (o servidor disse quem é): as fichas
  // de agora ficam, até o teto novo.
  void defineRitmo(const TRitmo& ritmo, uint32_t agora);
  void defineJanela(const TJanelaIrc& janela);

  // Quantos alvos uma PRIVMSG só pode levar pagando um comando: o do
  // modelo da família (1 onde cada alvo a mais custa, ou não se mediu) e o
  // que o servidor diz no 005 (TARGMAX, MAXTARGETS; até ele dizer, 1). O
  // mesmo texto para várias pessoas (os cumprimentos de uma multidão) sai
  // então numa linha só, "PRIVMSG ana,bia :...". Uma conexão nova volta
  // a 1 do servidor.
  void defineAlvos(int doModelo);
  void defineAlvosServidor(int doServidor);

  // Bytes de ":apelido!usuario@host " que o servidor põe na frente, entre 0
  // e maximoReserva: um prefixo maior não é de servidor de verdade, e com
  // ele não sobraria linha (o que passar disso o servidor corta).
  void defineReserva(int bytes);
  // Quanto texto cabe numa mensagem só para este alvo.
  int limiteTexto(int tamanhoAlvo) const;

  // O texto (UTF-8, no máximo limiteTexto) entra no fim da fila. false se a
  // fila está cheia, o texto não cabe numa linha ou traz CR, LF ou NUL, ou o
  // alvo não é um nome (branco, controle, vírgula).
  bool acrescenta(const char* alvo, int tamanhoAlvo, bool aviso, const char* texto, int tamanho);

  // Um texto UTF-8 de qualquer tamanho, com um prefixo ("ana: ") em cada
  // pedaço: cortado nos brancos, nunca dentro de um caractere, em tantos
  // textos quantos precisar. false se a fila encheu no meio (os pedaços que
  // já entraram ficam).
  bool acrescentaCortado(const char* alvo, int tamanhoAlvo, bool aviso, const char* prefixo,
                         const char* texto, int tamanho);

  // Uma resposta CTCP (NOTICE, numa linha só sua: com " | " deixaria de
  // ser CTCP), na fila dela. false se já há uma para o alvo, se a fila dela
  // está cheia ou se o texto não caberia com qualquer reserva.
  bool acrescentaCtcp(const char* alvo, int tamanhoAlvo, const char* texto, int tamanho);
  int ctcpPendentes() const { return quantosCtcp; }

  // Os textos que esperam para este alvo (comparado pelo mapa de caixa da
  // rede): somem, quando quem tinha o nome saiu (o nome vago pode ser de
  // outra pessoa logo depois), ou passam ao nome novo, na mesma ordem e no
  // mesmo lugar da fila. Devolvem quantos.
  int descartaAlvo(TMapaCaixa mapa, const char* alvo, int tamanho);
  int renomeiaAlvo(TMapaCaixa mapa, const char* velho, int tamanhoVelho, const char* novo, int tamanhoNovo);

  // A próxima linha, com CR LF, se o orçamento e a janela deixam ela sair
  // agora (o PING da janela vem na frente dos textos); 0 se não. Em alvos,
  // para quem ela fala, já sabido ao montá-la.
  int proxima(uint32_t agora, char* linha, TAlvosFala* alvos = nullptr);
  // Milissegundos até a próxima linha poder sair; -1 com a fila vazia ou a
  // janela cheia.
  int espera(uint32_t agora);
  // Uma linha que saiu por fora da fila (PONG, JOIN...) também gasta, e
  // conta na janela.
  void cobra(uint32_t agora, int bytes);
  // O PING do silêncio, por fora do orçamento como as linhas de controle;
  // 0 se já há um esperando o PONG.
  int pingAgora(uint32_t agora, char* linha);
  // O PONG chegou com esta marca (o último parâmetro); true se era a do
  // PING que esperava, e então tudo o que saiu antes dele está confirmado.
  bool confirma(const char* marca, int tamanho);
  // O servidor respondeu a tudo (o 001 vem depois do registro inteiro).
  void confirmaTudo();
  bool pingPendente() const { return marcaPendente != 0; }
  uint32_t pingDesde() const { return pingEnviado; }
  int bytesSemConfirmacao() const { return static_cast<int>(bytesEnviados - bytesConfirmados); }
  // Milissegundos até o orçamento deixar sair uma linha de controle de tantos
  // bytes sem dívida; 0 já.
  int esperaControle(uint32_t agora, int bytes);

  bool atrasada() const;
  int pendentes() const { return vivos; }
  int bytesPendentes() const { return bytesNaFila; }
  void limpa();
  // Uma conexão nova com a fila de textos de antes: a janela e o que
  // esperava confirmação recomeçam, as respostas CTCP somem.
  void recomecaConexao();

 private:
  void recompoe(uint32_t agora);
  // Monta a linha do primeiro texto vivo com os que se juntam a ele; marca
  // em juntos quais foram (índices da fila). Devolve o tamanho. Se a reserva
  // cresceu depois que o primeiro entrou e ele não cabe mais, só o pedaço
  // que cabe vai, e *resto diz onde o que fica começa (0: foi inteiro).
  int monta(char* linha, int* juntos, int* quantosJuntos, int* resto) const;
  // Os outros alvos que esperam o mesmo texto que os juntos da linha, como
  // primeiros textos deles: entram na linha (depois do primeiro alvo) e em
  // juntos. Devolve o tamanho novo.
  int juntaAlvos(char* linha, int n, int* juntos, int* quantosJuntos) const;
  int esperaFichas(int bytes) const;
  bool temFichas(int bytes) const;
  void cobraOrcamento(uint32_t agora, int bytes);
  void tiraFichas(uint32_t agora, int64_t custo);
  int64_t tetoBytesLote() const;  // em milésimos de byte; 0 sem bytes
  bool loteFechado() const;       // o lote de agora já saiu (num instante anterior)
  int64_t milesimosCtcp() const;  // o balde das respostas CTCP, por segundo
  void avancaInicio();
  int64_t custoLinha(int bytes) const;   // em milésimos de linha
  bool contaBytes() const { return !ritmo.bytesSomados && ritmo.bytesPorSegundo > 0; }
  bool querPing() const;
  int64_t limiteBytes() const;   // o que pode ficar sem confirmação
  int64_t limiteLinhas() const;
  bool precisaPing(int proximaLinha) const;
  void anotaAlvos(const char* linha, int quantosJuntos, TAlvosFala* alvos) const;
  bool cabeNaJanela(int bytes) const;
  void contaNaJanela(int bytes);
  int montaPing(uint32_t agora, char* linha);
  int montaCtcp(char* linha) const;
  bool ctcpPodeSair(int bytes) const;
  int esperaCtcp(int bytes) const;
  void tiraCtcp(int i);  // a resposta i sai da fila dela

  TTextoAgendado* fila;
  int* juntosTemporario;
  int capacidade;
  int inicio;              // o mais antigo (pode estar morto: já saiu junto)
  int ocupados;            // posições de inicio em diante, vivas ou não
  int vivos;
  int bytesNaFila;
  int reserva;
  TRitmo ritmo;
  int64_t fichasLinhas;    // em milésimos de linha
  int64_t restoLinhas;     // milionésimos que ainda não deram um milésimo
  int64_t fichasBytes;     // em milésimos de byte
  uint32_t ultimaRecomposicao;
  uint32_t inicioLote;     // quando saiu a primeira linha do lote de agora (com msLote)

  TTextoAgendado ctcp[maximoCtcp];  // na ordem, do 0
  int quantosCtcp;
  int64_t fichasCtcp;      // em milésimos de linha, como fichasLinhas
  int64_t restoCtcp;

  TJanelaIrc janela;
  int alvosModelo;
  int alvosServidor;
  int64_t bytesEnviados;     // nesta conexão (limpa() zera)
  int64_t linhasEnviadas;
  int64_t bytesConfirmados;  // até o último PONG
  int64_t linhasConfirmadas;
  int marcaPendente;         // 0: nenhum PING esperando o PONG
  int ultimaMarca;
  int64_t bytesNaMarca;      // o que terá saído quando o PING pendente chegar lá
  int64_t linhasNaMarca;
  uint32_t pingEnviado;
};

#endif
