#ifndef FERRAMENTAS_PONTE_IRC_PONTE_H
#define FERRAMENTAS_PONTE_IRC_PONTE_H

// Da ponte IRC: a cola entre o robô e o IRC, e o laço. Para o robô, a ponte
// é o servidor de bate-papo (pelo lado do robô, o mesmo do servidor local);
// para a rede IRC, um cliente só, com um apelido e os canais da
// configuração. Uma linha de execução, nada bloqueia.
//
// As partes têm um dono cada: a sessão com o servidor (TSessaoIrc), os
// canais e as pessoas (TPessoasIrc), a entrega ao robô (TEntregaRobo, a
// saída única das linhas a ele, com o voo e as falas que esperam) e esta
// cola, que decide que fala vai ao robô e leva o que ele responde ao IRC.
//
// Invariantes:
//  - Quem está em outro canal de jogo só conversa lá, e é avisado uma vez.
//  - Nada do IRC chega ao robô com CR, LF, NUL ou outro controle, nem passa
//    dos limites de linha dele; nada sai para o IRC com mais de 512 bytes
//    contando o prefixo que o servidor põe ao repassar.
//  - O robô é lido sempre. Quando a saída para o IRC atrasa (ou o robô), as
//    falas das pessoas esperam numa fila limitada (que segue as trocas de
//    nome e as saídas); entradas, saídas e trocas de nome passam na hora.
//    O que o robô responde nunca é descartado em silêncio.
//  - O que está em voo no robô (mandado e ainda não respondido) cabe, no
//    pior caso, no anel de envio dele (entrega_robo.h): o que não cabe espera
//    na mesma fila, as falas e as linhas de estado que ele responde (S=,
//    U+ numa sala aberta), na ordem; as outras linhas de estado não têm
//    resposta e passam na hora. Quando o que espera não cabe, a sonda diz
//    quando o robô terminou o que tinha.

#include <cstdint>

#include "ferramentas/comum/lado_robo.h"
#include "ferramentas/ponte-irc/configuracao_ponte.h"
#include "ferramentas/ponte-irc/entrega_robo.h"
#include "ferramentas/ponte-irc/pessoas_irc.h"
#include "ferramentas/ponte-irc/sessao_irc.h"
#include "plataforma/espera.h"

class TPonte final : public TDonoRobo, public TDonoSessao, public TDonoPessoas {
 public:
  TPonte(const TConfiguracaoPonte& configuracao, bool mostra);
  // Prepara o TLS e a porta do robô. false com o motivo já contado.
  bool abre(uint32_t enderecoRobo);
  // O laço; volta com o status de saída (0 depois de um pedido de término).
  int roda();

 private:
  // O lado do robô.
  void roboEntrou() override;
  void linhaDoRobo(const char* linha, int tamanho) override;
  void roboSaiu(TSaidaRobo motivo) override;
  // A sessão.
  void sessaoPronta() override;
  void linhaIrc(const TMensagemIrc& m, uint32_t agora) override;
  void sessaoCaiu() override;
  void falaSaiu(const char* alvo, int tamanho, uint32_t agora) override;
  // Os canais e as pessoas: ao robô pela entrega, ao IRC pela sessão.
  void salaExiste(int canal) override { entrega.salaExiste(canal); }
  void salaInteira(int canal) override { entrega.salaInteira(canal); }
  void salaAcabou(int canal) override { entrega.salaAcabou(canal); }
  void jogadorEntrou(int canal, const char* nome, int tamanho) override { entrega.jogadorEntrou(canal, nome, tamanho); }
  void jogadorSaiu(int canal, const char* nome, int tamanho) override { entrega.jogadorSaiu(canal, nome, tamanho); }
  void jogadorTrocouNome(int canal, const char* velho, int tamanhoVelho, const char* novo, int tamanhoNovo) override {
    entrega.jogadorTrocouNome(canal, velho, tamanhoVelho, novo, tamanhoNovo);
  }
  void esqueceFalas(const char* nome, int tamanho) override { entrega.esqueceFalas(nome, tamanho); }
  void pedeEntrada(int canal) override;
  void ecoDoJoin(const TMensagemIrc& m) override { sessao.notaEcoDoJoin(m); }
  void apelidoTrocado(const TTrecho& novo, uint32_t agora) override { sessao.adotaTrocado(novo, agora); }
  void alvoSumiu(const TTrecho& apelido) override { sessao.esqueceAlvo(apelido); }
  void alvoTrocou(const TTrecho& velho, const TTrecho& novo) override { sessao.trocaAlvo(velho, novo); }
  void avisa(const char* apelido, int tamanho, const char* texto) override;

  void trataPrivmsg(const TMensagemIrc& m, uint32_t agora);
  // O que a ponte diz por conta própria (ninguém a faz gastar o orçamento do
  // jogo): a resposta a um CTCP, só a quem está num canal dela, uma a cada
  // 30 s por pessoa e pela fila própria (agenda_irc.h); e a quem fala em
  // privado sem estar em canal nenhum, onde se joga (uma vez, no máximo uma
  // por segundo).
  void respondeCtcp(const TTrecho& apelido, const TTrecho& texto, uint32_t agora);
  void indicaCanal(const TTrecho& apelido, uint32_t agora);

  // Nesta ordem: o lado do robô, a sessão e as pessoas guardam ponteiros
  // para a cópia da configuração, que tem de existir antes deles.
  TConfiguracaoPonte configuracao;
  TLadoRobo ladoRobo;
  TSessaoIrc sessao;
  TEntregaRobo entrega;
  TPessoasIrc pessoas;
  TEspera espera;

  uint32_t ultimaIndicacao;
  static const int maximoIndicados = 64;
  char indicados[maximoIndicados][maximoAlvoIrc + 1];  // a quem já se disse onde jogar
  int proximoIndicado;
};

#endif
