#ifndef FERRAMENTAS_PONTE_IRC_SESSAO_IRC_H
#define FERRAMENTAS_PONTE_IRC_SESSAO_IRC_H

// Da ponte IRC: a sessão com o servidor IRC, uma das partes da ponte. É dona
// da conexão (TCP e TLS), do registro (PASS, NICK, USER; o CAP e o SASL em
// sasl_irc.h, a nova tentativa de apelido em apelido_irc.h, cada um com a
// máquina de estados dele), do PING, das reconexões com espera crescente, do
// apelido da ponte e do ritmo do servidor (a agenda por onde sai tudo o que
// vai ao IRC). É uma
// peça do laço de espera como o lado do robô: o laço chama, a cada volta,
// cuida(), somaRelatos(), avancaAperto(), escoa(), preparaEspera() e
// prazo(), espera, e trataEspera().
//
// O que sai para o IRC e o que -v mostra ficam em sessao_saida.cpp. Os
// estados, e quem passa de um ao outro (tudo em sessao_irc.cpp, de cima
// para baixo, na ordem em que acontecem):
//
//   parado      --conecta-->     conectando, ou apertando se o connect já
//                                terminou
//   conectando  --conectou-->    apertando (o socket aceita escrita)
//   apertando   --apertou-->     registrando (TLS pronto, ou na hora em
//                                texto aberto): CAP LS, PASS, NICK, USER
//   registrando --registrou-->   pronta (001); o dono entra nos canais
//   qualquer    --perde-->       parado, com a próxima tentativa marcada
//
// Em registrando correm, ao lado, o SASL (TSaslIrc, que pode derrubar a
// conexão) e a troca de apelido (TTrocaApelido); a sessão manda as linhas
// deles.
//
// Invariantes:
//  - As linhas que chegam passam pela tabela da sessão; as que não são
//    dela vão ao dono inteiras, já lidas (TDonoSessao::linhaIrc).
//  - Nada que o servidor repete sem fim vira trabalho sem fim: uma troca de
//    apelido por NICK mandado, com espera crescente; credenciais SASL uma
//    vez por tentativa; 001 repetido ignorado; as linhas de registro que ele
//    provoca vão somadas (TRelatoRepetido).
//  - O apelido da ponte é sempre um que o servidor deu e que cabe (senão a
//    conexão recomeça); a reserva do prefixo de repasse é a do prefixo de
//    agora, nunca uma soma, e a agenda a limita.
//  - O ritmo é o do modelo da família do servidor (a 004, ou o 005 se ela
//    não bastou), com as chaves ritmo-* do arquivo por cima; até a 004, o
//    cauteloso. Cada conexão recomeça nele.
//  - Um PING da ponte de cada vez (o do silêncio ou o da janela da agenda),
//    e sem o PONG dele em "ping" segundos a conexão recomeça.
//  - O mapa de caixa (CASEMAPPING) é um só do primeiro que o servidor diz,
//    ou da primeira entrada num canal, até o fim da conexão.
//  - Segredos (a senha do servidor, AUTHENTICATE, chaves de canal e a senha
//    do robô) nunca aparecem no que -v mostra.
//  - Toda queda vai ao registro com o servidor, a porta, o arquivo a editar
//    e o que consertar; a primeira desde a partida sai marcada como ERRO, e
//    as que repetem o motivo da última saem somadas (quedas_irc.h).
//  - Em modo = servico a conexão é uma ligação de servidor (ligacao_irc.h):
//    o registro é o PASS e o SERVER dela, e tudo o que entra e sai passa
//    pela tradução dela; o resto (TLS, quedas, agenda, PING) é o mesmo. O
//    ritmo é o da janela só: um servidor não limita outro como limita um
//    cliente, e o que sai anda no passo em que o par lê. Quando a ligação
//    cai, as salas, as pessoas e a fila esperam a volta dela no prazo que
//    ela dá (TLigacaoIrc::suspende); a fila só anda depois do burst.
//  - Quando o SASL recua (recusas seguidas demais), a espera até a próxima
//    tentativa é de minutos: uma rede trava a conta que erra a senha sem
//    parar.

#include <cstdint>

#include "ferramentas/ponte-irc/agenda_irc.h"
#include "ferramentas/ponte-irc/apelido_irc.h"
#include "ferramentas/ponte-irc/configuracao_ponte.h"
#include "ferramentas/ponte-irc/ligacao_irc.h"
#include "ferramentas/ponte-irc/mensagem_irc.h"
#include "ferramentas/ponte-irc/modelos_irc.h"
#include "ferramentas/ponte-irc/nomes_irc.h"
#include "ferramentas/ponte-irc/quedas_irc.h"
#include "ferramentas/ponte-irc/relato.h"
#include "ferramentas/ponte-irc/sasl_irc.h"
#include "ferramentas/ponte-irc/transporte_irc.h"

class TEspera;

const int capacidadeAgenda = 1024;

class TDonoSessao {
 public:
  // 001: a ponte está registrada.
  virtual void sessaoPronta() = 0;
  // Uma linha que não é da sessão.
  virtual void linhaIrc(const TMensagemIrc& m, uint32_t agora) = 0;
  // A conexão acabou: canais, pessoas e o que esperava vão embora.
  virtual void sessaoCaiu() = 0;
  // Uma linha PRIVMSG a este alvo acabou de sair para o servidor.
  virtual void falaSaiu(const char* alvo, int tamanho, uint32_t agora) = 0;

 protected:
  ~TDonoSessao() {}
};

class TSessaoIrc final : private TDonoSasl, private TDonoLigacao {
 public:
  TSessaoIrc(const TConfiguracaoPonte& configuracao, bool mostra, TDonoSessao* dono);
  // A agenda e a primeira tentativa (já); false sem memória.
  bool cria(uint32_t agora, uint32_t semente);
  // O TLS; false com o motivo.
  bool prepara(char* motivo, int capacidade);

  // O laço, nesta ordem.
  void cuida(uint32_t agora);        // tentativas, prazos, trocas de apelido, PING
  void somaRelatos(uint32_t agora);
  void avancaAperto(uint32_t agora);  // o aperto de mão anda também sem evento
  void escoa(uint32_t agora);         // da agenda para o socket
  void preparaEspera(TEspera* espera);
  int prazo(uint32_t agora);
  void trataEspera(const TEspera& espera, uint32_t agora);

  // O fim: o QUIT, e depois true quando ele saiu (ou o prazo passou).
  void despede(uint32_t agora);
  bool despedida(uint32_t agora);

  bool pronta() const { return estado == estadoPronta; }
  bool atrasada() const { return agendaIrc.atrasada(); }
  bool ehEla(const TTrecho& apelido) const;
  bool mesmoNome(const char* a, int na, const TTrecho& b) const;
  const char* prefixosDeModo() const { return prefixosModo; }

  void enviaControle(const char* formato, ...) override __attribute__((format(printf, 2, 3)));
  // Uma fala para o IRC, pelo ritmo; nada sem sessão pronta.
  void agenda(const char* alvo, int tamanhoAlvo, bool aviso, const char* prefixo, const char* texto,
              int tamanho);
  // Uma resposta CTCP, na fila dela (agenda_irc.h); a que não cabe, e a
  // pergunta que o dono decidiu não responder (naoRespondeCtcp), vão ao
  // registro somadas.
  void agendaCtcp(const char* alvo, int tamanhoAlvo, const char* texto, int tamanho);
  void naoRespondeCtcp(const TTrecho& apelido, uint32_t agora);
  // Quem tinha o apelido saiu (ou a ponte deixou de vê-lo): o que esperava
  // para ele some, que o nome vago pode ser de outro logo depois. Numa troca
  // de nome o que esperava segue o nome novo.
  void esqueceAlvo(const TTrecho& apelido);
  void trocaAlvo(const TTrecho& velho, const TTrecho& novo);
  // O eco do próprio JOIN traz o prefixo que o servidor põe nas linhas da
  // ponte: dele sai a reserva exata.
  void notaEcoDoJoin(const TMensagemIrc& m);
  // O servidor trocou o apelido da ponte (NICK dela).
  void adotaTrocado(const TTrecho& novo, uint32_t agora);

 private:
  enum TEstado { estadoParado, estadoConectando, estadoApertando, estadoRegistrando, estadoPronta };

  // As transições.
  void conecta(uint32_t agora);
  void conectou(uint32_t agora);
  void apertou();
  void registrou(const TMensagemIrc& m, uint32_t agora);
  void perde(uint32_t agora, const char* motivo, const char* dica = nullptr);
  void saslRecusado(uint32_t agora, const char* motivo, const char* dica) override { perde(agora, motivo, dica); }
  // A ligação como servidor (modo = servico): a sessão manda ao par o que
  // ela traduz e trata como do servidor o que ela conta.
  void paraPar(const char* linha, int tamanho) override;
  void comoCliente(const char* linha, int tamanho, uint32_t agora) override;
  void recusaLigacao(uint32_t agora, const char* motivo, const char* dica) override { perde(agora, motivo, dica); }
  bool servico() const { return configuracao.modo == modoServico; }
  // Ligada como servidor, a fila espera o fim do burst: só então se sabe
  // quem ainda está na rede.
  bool retendoFila() const { return servico() && ligacao.emBurst(); }
  // Uma linha de cliente pronta (com CR LF) para o fio: direto, ou traduzida
  // pela ligação.
  void poeNoFio(const char* linha, int tamanho, uint32_t agora);
  void trataMensagem(const TMensagemIrc& m, uint32_t agora);

  // O que chega.
  void le(uint32_t agora);
  void trataLinha(const char* linha, int tamanho, uint32_t agora);
  void trataPing(const TMensagemIrc& m, uint32_t agora);
  void trataPong(const TMensagemIrc& m, uint32_t agora);
  void trataErro(const TMensagemIrc& m, uint32_t agora);
  void trataBoasVindas(const TMensagemIrc& m, uint32_t agora);
  void trataIsupport(const TMensagemIrc& m, uint32_t agora);
  void pedeMarcaDeRobo(const TMensagemIrc& m);
  void trataVersao(const TMensagemIrc& m, uint32_t agora);
  // O ritmo e a janela da família; com pista, o registro diz qual e por
  // quê ("servidor ngircd-26.1 (004): ritmo do ngIRCd...").
  void aplicaModelo(TFamiliaIrc f, uint32_t agora, const char* antes, int numerico, const TTrecho* pista);
  void trataApelidoRecusado(const TMensagemIrc& m, uint32_t agora);
  void trataAlvoDepressa(const TMensagemIrc& m, uint32_t agora);
  void trataOper(const TMensagemIrc& m, uint32_t agora);

  void cuidaPing(uint32_t agora);
  void tentaProximoApelido(uint32_t agora);
  void mandaProximoApelido(uint32_t agora);
  bool adotaApelido(const TTrecho& novo);  // false: não é apelido que sirva
  void atualizaReserva();
  void mostraIrc(const char* seta, const char* linha, int tamanho);
  uint32_t sorteia();

  const TConfiguracaoPonte& configuracao;
  bool mostra;
  TDonoSessao* dono;
  TTransporteIrc transporte;
  TAgendaIrc agendaIrc;
  TLeitorIrc leitor;
  int indiceEspera;

  TEstado estado;
  uint32_t desde;            // quando a tentativa começou
  uint32_t proximaTentativa;
  int falhasSeguidas;
  uint32_t ultimoRecebido;
  TFamiliaIrc familia;       // a desta conexão, desconhecida até a 004
  bool versaoVista;          // a 004 desta conexão já chegou
  bool marcaDeRoboPedida;    // o MODE +B (ou a letra do BOT=) desta conexão já saiu
  uint32_t semente;
  TSaslIrc sasl;
  TTrocaApelido troca;
  TLigacaoIrc ligacao;
  bool operPedido;           // nesta conexão, à espera do 381 ou da recusa
  uint32_t inicioAperto;
  uint32_t fimQuit;
  char apelido[maximoApelidoIrc + 1];
  int restoPrefixo;          // "!usuario@host" do eco do JOIN; -1 sem eco ainda
  TMapaCaixa mapaCaixa;
  bool mapaFixo;             // o servidor já disse o mapa, ou a ponte já entrou num canal
  char prefixosModo[16];

  // As linhas do registro que o servidor pode fazer repetir.
  enum { relatoFilaCheia, relatoApelido, relatoErro, relatoAlvoDepressa, relatoCtcp, quantosRelatos };
  TRelatoRepetido relatos[quantosRelatos];
  TQuedasIrc quedas;
};

#endif
