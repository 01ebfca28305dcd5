#ifndef FERRAMENTAS_COMUM_LADO_ROBO_H
#define FERRAMENTAS_COMUM_LADO_ROBO_H

// Do servidor local e da ponte IRC.
//
// O lado do robô de um servidor de bate-papo: a porta onde o robô entra com
// "#bot SALA SENHA", o corte das linhas dele e a fila do que vai para ele.
// O servidor local e a ponte IRC são os donos; cada um só fala com o robô
// por aqui, e assim os dois dão as mesmas garantias.
//
// Como o dono usa:
//  - Cria com os parâmetros e a si mesmo como TDonoRobo, chama cria() e
//    entrega o socket de escuta já aberto (criaServidor) com escuta(); daí
//    em diante o módulo é dono dele (fecha-o no destrutor), aceita as
//    conexões (ferramentas/comum/escuta.h: não bloqueantes, TCP_NODELAY, sem girar
//    quando faltam descritores), é dono delas e as fecha.
//  - A cada volta do laço: preparaEspera() inclui na TEspera os sockets do
//    módulo, no máximo socketsDoLadoRobo (reserve lugar para eles), e já
//    manda o que puder da fila; prazo() diz em quantos
//    milissegundos o módulo precisa de uma volta mesmo sem eventos (junte
//    com os prazos do dono e espere o menor); depois da espera,
//    trataEspera() lê, escreve e cuida dos prazos. Tudo numa linha de
//    execução, sem bloquear nunca; `agora` é relogioMilissegundos().
//  - Os textos de TParametrosRobo têm de viver tanto quanto o módulo. O
//    registro (quem entrou, saiu, foi recusado ou derrubado) vai à saída
//    padrão, uma linha por vez em UTF-8, começando por "programa: ".
//  - O módulo avisa o dono só de dentro de trataEspera(), por TDonoRobo:
//    roboEntrou() quando um login confere e não há outro robô (o dono manda
//    então a sala e quem está nela); linhaDoRobo() a cada linha recebida;
//    roboSaiu() quando o robô fecha, falha ou é derrubado (o dono avisa as
//    pessoas). Dentro dos avisos o dono pode chamar enviaAoRobo().
//  - enviaAoRobo() põe uma linha na fila do robô, com CR LF no fim, e nunca
//    espera (as linhas de estado têm nome em protocolo_robo.h). atrasado()
//    diz que a fila passou da marca alta: o dono segura então as linhas
//    das pessoas (deixa de ler quem insiste) e só manda o que mantém a
//    visão do robô certa (entradas, saídas, trocas de nome), que cabem na
//    reserva acima da marca. atrasado() só volta a falso dentro
//    de trataEspera(); o dono olha de novo depois dela. O que o dono guarda
//    para mandar mais tarde ele decide antes de escrever a linha.
//
// Garantias (invariantes):
//  - No máximo um robô. Uma conexão só vira robô com a linha exata
//    "#bot SALA SENHA" (brancos do fim à parte); nenhuma linha dela chega ao
//    dono antes disso, e a senha nunca é mostrada nem registrada: com -v
//    (mostraProtocolo) o login de um candidato aparece como "#bot SALA ***",
//    uma linha do robô na forma do login ("#bot ...", em qualquer caixa, com
//    brancos antes; salvo se a sala se chama assim) aparece só até o "#bot",
//    e a senha, onde estiver numa linha de ou para o robô, vira "***". Um
//    robô já dentro que repete o login, ou manda algo na forma dele, não o
//    entrega ao dono: não é para ninguém, e iria a uma pessoa chamada
//    "#bot" (ou à sala).
//  - No máximo maximoCandidatos conexões esperam o login, cada uma por
//    prazoLoginMs. Quem chega com os lugares cheios toma o lugar do
//    candidato mais antigo que ainda não mandou linha nenhuma (lido antes:
//    o login pode já estar no socket); se todos mandaram, o de um candidato
//    cujo login espera a vez, e entre esses o que seria conferido mais tarde
//    (no empate, o mais novo). Quem cede o lugar sai sem veredito: nem o
//    robô de verdade fica de fora por logins que esperam, nem quem tenta
//    senhas aprende algo com isso. O robô de verdade, que manda o login logo
//    que se liga, entra na hora se o endereço dele não está errando.
//  - Logins errados seguidos do mesmo endereço são conferidos cada vez mais
//    devagar: depois de duas falhas livres, cada uma adia a conferência
//    seguinte desse endereço por um intervalo que começa em 250 ms e dobra
//    até intervaloMaximoMs. A linha espera a sua vez, não é descartada; um
//    login certo zera a conta, e um minuto sem erro também.
//  - Por cima disso, de todos os endereços juntos: no máximo folgaGeral
//    logins errados de uma vez, e depois um a cada intervaloGeralMs (a folga
//    volta no mesmo passo). Um endereço sozinho no seu ritmo mais rápido não
//    chega a gastá-la; muitos endereços juntos (todo 127/8 é local) não
//    passam dela, e a tabela dos endereços, que esquece os mais antigos,
//    não abre caminho. Os logins que esperam são conferidos na ordem em que
//    chegaram.
//  - Cada recusa (login errado, sala já com robô, prazo do login, lugares
//    cheios, lugar cedido) vai ao registro uma vez; do mesmo endereço, no máximo uma linha
//    a cada janelaRelatoMs, e as demais somadas numa linha depois; de todos
//    os endereços juntos, no máximo linhasPorJanela linhas por janela, e o
//    que passar disso somado numa só.
//  - Linhas do robô: CR, LF ou CR LF terminam; cada uma (salvo as na
//    forma do login) chega ao dono inteira, em Latin-1 como veio, sem o fim de
//    linha, com no máximo maximoLinhaRobo bytes (o resto de uma mais longa
//    some) e pode conter qualquer byte menos CR e LF (NUL inclusive: o dono
//    filtra o que o seu lado não aceita). O robô é lido sempre, qualquer que seja a fila.
//  - Linhas para o robô: cortadas em maximoLinhaRobo - 2 bytes; CR, LF e NUL
//    dentro delas viram '?', para que nada quebre o enquadramento. A fila
//    tem capacidadeFilaRobo bytes; uma linha que não cabe derruba o robô
//    (a visão dele estaria errada); atrasado() por mais de prazoAtrasoMs
//    seguidos também derruba. Um robô derrubado entra de novo e recebe a
//    sala inteira.

#include <cstdint>

#include "ferramentas/comum/escuta.h"
#include "ferramentas/comum/linhas.h"
#include "ferramentas/comum/saida.h"

class TEspera;

const int maximoLinhaRobo = 1024;
const int maximoCandidatos = 4;
const uint32_t prazoLoginMs = 5000;
const uint32_t prazoAtrasoMs = 10000;
const uint32_t intervaloMaximoMs = 4000;
const uint32_t janelaRelatoMs = 10000;
const int linhasPorJanela = 8;
const int folgaGeral = 32;
const uint32_t intervaloGeralMs = 1000;
const int capacidadeFilaRobo = 65536;
const int reservaFilaRobo = 8192;  // acima da marca alta
const int socketsDoLadoRobo = 1 + maximoCandidatos + 1;  // escuta, candidatos, robô

enum TSaidaRobo { roboFechou, roboDerrubado };

class TDonoRobo {
 public:
  virtual void roboEntrou() = 0;
  virtual void linhaDoRobo(const char* linha, int tamanho) = 0;
  virtual void roboSaiu(TSaidaRobo motivo) = 0;

 protected:
  ~TDonoRobo() {}
};

struct TParametrosRobo {
  const char* programa;   // começo das linhas do registro ("servidor-local")
  const char* sala;       // o que o login tem de trazer, Latin-1
  const char* senha;
  bool mostraProtocolo;   // cada linha de e para o robô vai à saída padrão
};

class TLadoRobo {
 public:
  TLadoRobo(const TParametrosRobo& parametros, TDonoRobo* dono);
  ~TLadoRobo();
  bool cria();  // aloca a fila do robô; false sem memória
  void escuta(int socketEscuta);

  void preparaEspera(TEspera* espera, uint32_t agora);
  int prazo(uint32_t agora) const;  // -1: nenhum
  void trataEspera(const TEspera& espera, uint32_t agora);

  bool temRobo() const { return robo != nullptr && !robo->caiu; }
  bool enviaAoRobo(const char* linha, int tamanho);  // false: sem robô (ou caiu agora)
  bool atrasado() const;

 private:
  TLadoRobo(const TLadoRobo&) = delete;
  TLadoRobo& operator=(const TLadoRobo&) = delete;

  // O que se sabe de um endereço que errou ou foi recusado.
  struct TPar {
    uint32_t endereco;
    bool usado;
    int falhas;              // logins errados seguidos
    uint32_t ultimaFalha;
    uint32_t liberado;       // antes disso, nenhum login dele é conferido
    bool relatou;
    uint32_t ultimoRelato;
    int naoContadas;         // recusas que ainda não foram ao registro
  };

  enum TPapelLigacao { ligacaoLivre, ligacaoCandidato, ligacaoRobo };

  struct TLigacao {
    int socket;
    TPapelLigacao papel;
    uint32_t par;
    uint32_t chegada;
    uint32_t ordem;          // de chegada: no mesmo milissegundo chegam muitas
    bool caiu;
    int tamanhoLogin;        // -1: ainda sem linha de login
    char login[maximoLinhaRobo];
    int indice;
    char bytesEntrada[2 * maximoLinhaRobo];
    TEntradaLinhas entrada;
    TLigacao();
  };

  void aceita(uint32_t agora);
  TLigacao* abreLugar(uint32_t agora);
  bool cedeAntes(const TLigacao& a, const TLigacao& b) const;
  void le(TLigacao* c, uint32_t agora);
  void processa(TLigacao* c, uint32_t agora);
  void confereNaOrdem(uint32_t agora);
  void confere(TLigacao* c, uint32_t agora);
  void entregaLinhas(TLigacao* c);
  void repoeFolga(uint32_t agora);
  uint32_t vez(const TLigacao& c, uint32_t agora) const;
  void cuidaPrazos(uint32_t agora);
  void recolhe();
  void fecha(TLigacao* c);
  TLigacao* lugarLivre();

  TPar* par(uint32_t endereco, uint32_t agora);
  const TPar* procura(uint32_t endereco) const;
  void recusa(TLigacao* c, uint32_t agora, const char* motivo);
  void relata(uint32_t endereco, uint32_t agora, const char* motivo);
  bool cabeNaJanela(uint32_t agora);
  void mostra(const char* prefixo, const char* linha, int tamanho);
  void mostraDoRobo(const char* linha, int tamanho);
  int formaDeLogin(const char* linha, int tamanho) const;

  TParametrosRobo parametros;
  TDonoRobo* dono;
  TEscuta escutaRobo;
  char* bytesFila;
  TSaida* fila;
  TLigacao* robo;
  bool atrasoMarcado;
  uint32_t inicioAtraso;
  const char* derrubada;     // por que o robô que caiu foi derrubado, ou nulo
  uint32_t chegadas;
  bool janelaIniciada;
  uint32_t inicioJanela;     // do registro de recusas, para todos os endereços
  int linhasNaJanela;
  int naoContadasGerais;
  int folga;                 // logins errados que ainda podem ser conferidos já
  uint32_t ultimaReposicao;  // de folga
  static const int maximoPares = 64;
  TPar pares[maximoPares];
  TLigacao ligacoes[maximoCandidatos + 1];
};

#endif
