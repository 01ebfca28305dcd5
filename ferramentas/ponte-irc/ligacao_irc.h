#ifndef FERRAMENTAS_PONTE_IRC_LIGACAO_IRC_H
#define FERRAMENTAS_PONTE_IRC_LIGACAO_IRC_H

// Da ponte IRC: a ponte ligada à rede como um servidor (modo = servico),
// pelo protocolo entre servidores da RFC 2813 (o do ngIRCd) ou pelo
// spanningtree 1205 do InspIRCd 3 (ligacao_inspircd.cpp). É um segundo
// transporte ao lado do de cliente: a sessão (sessao_irc.h) continua dona da
// conexão, do TLS, das quedas e da agenda, e esta máquina de estados traduz
// nos dois sentidos. O que a rede conta (o burst, JOIN, NJOIN, PART, QUIT,
// NICK, KICK, KILL, SQUIT, PRIVMSG) vira as linhas que um servidor mandaria
// a um cliente no canal (":ana!u@h JOIN #c"), e passa pela mesma lógica de
// pessoas; o que a ponte mandaria como cliente (PRIVMSG, JOIN, PING, QUIT)
// vira as linhas de servidor do pseudo-cliente do jogo. Assim as pessoas,
// o robô e a agenda não sabem de que jeito a ponte está na rede.
//
//   esperandoPass   --PASS com a senha certa-->  esperandoServidor
//   esperandoServidor --SERVER com o nome certo--> ligada: o pseudo-cliente
//                                                  entra (NICK) e a sessão
//                                                  recebe um 001
//   qualquer        --senha ou nome errados, SQUIT ou KILL da ponte-->
//                    recusada (a sessão derruba e tenta de novo)
//
// A queda da própria ligação (o par reinicia, ou desliga a ponte) não
// derruba as salas na hora: a ligação que funcionou segura a tabela por
// prazoSeguraMs (suspende), a sessão guarda as pessoas e a fila, e a ligação
// que volta nesse prazo recomeça com todos retidos. O burst da volta
// confere: quem ele mostra segue (o mesmo apelido, ou o mesmo UID com outro,
// que vira NICK); no fim dele (ENDBURST no InspIRCd; na RFC 2813, o PONG do
// PING mandado logo depois do SERVER do par, que o par só lê depois de ter
// escrito o burst inteiro) a sessão deixa sair o que esperava na fila. Quem
// o burst não mostrou continua retido até prazoSeguraMs contado da queda:
// os clientes de um servidor que reinicia se ligam de novo aos poucos, e
// quem a rede apresenta nesse tempo (pelas mesmas regras do burst) segue a
// mesma partida. No fim do prazo quem continua retido sai com um QUIT, e os
// canais de antes a que alguém não voltou saem com PART. Sem volta no
// prazo, a sessão derruba tudo como antes (venceuSegura).
//
// Invariantes:
//  - O par não é mais confiável que o servidor de um cliente: cada linha é
//    lida como lá; nomes que não servem, pessoas e servidores que não cabem,
//    origens que ninguém apresentou e comandos fora de hora são ignorados,
//    nunca viram trabalho sem fim. A tabela da rede (ligacao_rede.h) tem
//    teto fixo.
//  - Nada da rede chega à sessão antes da senha e do nome conferidos; a
//    senha errada e o nome errado derrubam a ligação com o motivo dito (sem
//    repetir senha nenhuma).
//  - As senhas da ligação só saem no PASS; o que -v mostra é filtrado por
//    escondeSegredos.
//  - Uma linha traduzida para o par nunca passa de 512 bytes: o prefixo que
//    a ponte põe é o do pseudo-cliente, que a reserva da agenda já conta.
//  - Enquanto emBurst(), nada da fila sai ao par: quem ainda não foi visto
//    pode não estar na rede, e o apelido vago pode ser de outro. O burst
//    acaba no fim dele ou em prazoBurstMs, o que vier antes: um par que
//    nunca o termina não prende a fila para sempre.
//  - Uma queda no meio do burst da volta, ou enquanto retidas esperam, não
//    renova o prazo: uma ligação que cai e volta sem parar não segura
//    ninguém para sempre.
//  - Uma retida não entra, não sai, não fala e não recebe: o que a ponte
//    manda a ela é descartado.

#include <cstdint>

#include "ferramentas/ponte-irc/configuracao_ponte.h"
#include "ferramentas/ponte-irc/ligacao_rede.h"
#include "ferramentas/ponte-irc/mensagem_irc.h"

class TDonoLigacao {
 public:
  // Uma linha para o par, sem CR LF.
  virtual void paraPar(const char* linha, int tamanho) = 0;
  // Uma linha como um servidor a mandaria a um cliente.
  virtual void comoCliente(const char* linha, int tamanho, uint32_t agora) = 0;
  // A ligação não serve: a sessão derruba a conexão.
  virtual void recusaLigacao(uint32_t agora, const char* motivo, const char* dica) = 0;

 protected:
  ~TDonoLigacao() {}
};

class TLigacaoIrc {
 public:
  TLigacaoIrc(const TConfiguracaoPonte& configuracao, TDonoLigacao* dono);
  bool cria();
  // A conexão está pronta para falar: PASS e SERVER.
  void comeca(uint32_t agora);
  // Uma linha do par, já lida.
  void trata(const TMensagemIrc& m, uint32_t agora);
  // Uma linha de cliente da ponte (sem CR LF), traduzida para o par.
  void traduz(const char* linha, int tamanho, uint32_t agora);
  bool ligada() const { return estado == estadoLigada; }
  bool emBurst() const { return estado == estadoLigada && burstAberto; }

  // A conexão caiu (ou foi recusada): true se as pessoas e as salas ficam,
  // à espera da volta; false se a ligação esqueceu tudo e a sessão derruba.
  bool suspende(uint32_t agora);
  bool segurando() const { return seguraAtiva; }
  // Fora do ar: true quando o prazo da volta venceu agora (a ligação já
  // esqueceu; a sessão derruba as salas).
  bool venceuSegura(uint32_t agora);
  // Ligada: o prazo do burst.
  void cuida(uint32_t agora);
  int pessoasNaRede() const { return rede.quantas(); }

  // O que -v mostra de uma linha do fio: as senhas da ligação viram ***.
  void escondeSegredos(char* visivel) const;

 private:
  enum TEstado { estadoParada, estadoEsperandoPass, estadoEsperandoServidor, estadoLigada, estadoRecusada };

  void recusa(uint32_t agora, const char* motivo, const char* dica);
  void trataPass(const TMensagemIrc& m, uint32_t agora);
  void trataServidor(const TMensagemIrc& m, uint32_t agora);
  void trataPing(const TMensagemIrc& m);
  void trataPong(const TMensagemIrc& m, uint32_t agora);
  void trataNick(const TMensagemIrc& m, uint32_t agora);
  void trataEntrada(const TMensagemIrc& m, uint32_t agora);   // JOIN
  void trataNjoin(const TMensagemIrc& m, uint32_t agora);
  void trataSaida(const TMensagemIrc& m, uint32_t agora);     // PART
  void trataQuit(const TMensagemIrc& m, uint32_t agora);
  void trataKick(const TMensagemIrc& m, uint32_t agora);
  void trataKill(const TMensagemIrc& m, uint32_t agora);
  void trataSquit(const TMensagemIrc& m, uint32_t agora);
  void trataFala(const TMensagemIrc& m, uint32_t agora);      // PRIVMSG

  // O spanningtree 1205 do InspIRCd (ligacao_inspircd.cpp): as mesmas
  // transições, pessoas pelo UID.
  void comecaInsp();
  void trataInsp(const TMensagemIrc& m, uint32_t agora);
  void traduzInsp(const TMensagemIrc& m, uint32_t agora);
  void trataServidorInsp(const TMensagemIrc& m, uint32_t agora);
  void trataUid(const TMensagemIrc& m, uint32_t agora);
  void trataNickInsp(const TMensagemIrc& m, uint32_t agora);
  void trataFjoin(const TMensagemIrc& m, uint32_t agora);
  void trataIjoin(const TMensagemIrc& m, uint32_t agora);
  void trataSaidaInsp(const TMensagemIrc& m, uint32_t agora);
  void trataQuitInsp(const TMensagemIrc& m, uint32_t agora);
  void trataKickInsp(const TMensagemIrc& m, uint32_t agora);
  void trataKillInsp(const TMensagemIrc& m, uint32_t agora);
  void trataSquitInsp(const TMensagemIrc& m, uint32_t agora);
  void trataFalaInsp(const TMensagemIrc& m, uint32_t agora);
  void trataPingInsp(const TMensagemIrc& m, uint32_t agora);
  void trataSave(const TMensagemIrc& m, uint32_t agora);
  bool ehPonteId(const TTrecho& id) const;

  // O que as duas famílias dividem.
  bool confereSenhaENome(const TTrecho& nome, const TTrecho& senha, uint32_t agora);
  void ligou(uint32_t agora);
  void fechaBurst(uint32_t agora);
  void fechaEspera(uint32_t agora);
  int motivoDaQueda(char* motivo, int capacidade) const;
  void saiDosCanaisQueFaltam(TPessoaRede* p, const char* motivo, uint32_t agora);
  void esquece();
  void confirmaRetida(TPessoaRede* p, const TTrecho& apelido, const TTrecho& usuario, const TTrecho& maquina,
                      const TTrecho& id, int servidor, uint32_t agora);
  void trataFimDoBurst(const TMensagemIrc& m, uint32_t agora);
  void confirmaPingInsp(const TMensagemIrc& m, uint32_t agora);
  void renomeia(TPessoaRede* p, const TTrecho& novo, uint32_t agora);
  void saiDosCanais(TPessoaRede* p, const TTrecho& lista, const TTrecho& motivo, uint32_t agora);
  void expulsa(const TMensagemIrc& m, const TTrecho& canal, TPessoaRede* vitima, bool ehAPonte, uint32_t agora);
  void derrubaServidor(int s, const TTrecho& nome, uint32_t agora);
  void confirmaPing(uint32_t agora);
  bool repassaErro(const TMensagemIrc& m, uint32_t agora);
  void guardaMarca(const TMensagemIrc& m);

  // Uma pessoa que esta conexão já mostrou: uma retida (de antes da queda,
  // ainda não vista no burst da volta) não entra, sai, fala nem recebe.
  static TPessoaRede* soVista(TPessoaRede* p) { return p != nullptr && !p->retida ? p : nullptr; }
  TPessoaRede* vista(const TTrecho& apelido) { return soVista(rede.pessoa(apelido)); }
  TPessoaRede* vistaDoId(const TTrecho& id) { return soVista(rede.pessoaDoId(id)); }
  // Quem mandou a linha, se é uma pessoa que a rede apresentou.
  TPessoaRede* origemPessoa(const TMensagemIrc& m);
  int canalDaConfiguracao(const TTrecho& nome) const;
  void entrou(TPessoaRede* p, int canal, uint32_t agora);
  void saiDeTudo(TPessoaRede* p, const char* motivo, int tamanho, uint32_t agora);
  void entraNoCanal(int canal, uint32_t agora);
  void mandaPar(const char* formato, ...) __attribute__((format(printf, 2, 3)));
  void mandaCliente(uint32_t agora, const char* formato, ...) __attribute__((format(printf, 3, 4)));
  bool ehPonte(const TTrecho& apelido) const;

  const TConfiguracaoPonte& configuracao;
  TDonoLigacao* dono;
  TRedeLigada rede;
  TEstado estado;
  uint32_t dentro;        // os canais em que o pseudo-cliente está, um bit cada
  bool pingPendente;
  char marcaDoPing[48];     // a marca do PING da janela, que o PONG do par confirma
  char meuId[maximoIdRede + 1];  // o UID do pseudo-cliente no InspIRCd
  bool funcionou;         // esta conexão chegou a ligada
  bool seguraAtiva;       // a tabela é de antes da queda, à espera da volta
  uint32_t fimSegura;
  bool burstAberto;       // ligada, e o burst do par ainda não acabou
  uint32_t fimBurst;
  bool esperaRetidas;     // o burst da volta acabou e há retidas até fimSegura
};

#endif
