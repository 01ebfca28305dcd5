#ifndef FERRAMENTAS_PONTE_IRC_ENTREGA_ROBO_H
#define FERRAMENTAS_PONTE_IRC_ENTREGA_ROBO_H

// Da ponte IRC: a saída única das linhas ao robô. Toda linha que vai a ele
// (as de estado que os canais e as pessoas contam, as falas, a sonda) sai
// daqui, e cada uma entra no voo (voo_robo.h) com o pior caso das respostas
// já ao ser escrita, pelo que se sabe dela: a sala, o nome, o texto.
//
// Invariantes:
//  - O que está em voo cabe, no pior caso, no anel do robô: o que ele
//    responde (S=, U+ numa sala aberta, as falas) e não cabe espera na fila
//    (TFalasRetidas), na ordem; as linhas sem resposta passam na hora.
//  - Nada passa na frente do que espera: uma linha que tem resposta só vai
//    direto com a fila vazia (podeMandar).
//  - A saída, ou a troca de nome, de quem tem a entrada ainda na fila não
//    vai ao robô (ele não o conhece): a fila descarta ou renomeia.
//  - Sem robô nada sai e nada se conta.
//  - Quando o que espera não cabe, a sonda diz quando o robô terminou o que
//    tinha; um robô que nem a ela responde em prazoSondaMs é esquecido.

#include <cstdint>

#include "ferramentas/comum/lado_robo.h"
#include "ferramentas/ponte-irc/configuracao_ponte.h"
#include "ferramentas/ponte-irc/falas_retidas.h"
#include "ferramentas/ponte-irc/sessao_irc.h"
#include "ferramentas/ponte-irc/voo_robo.h"

// As linhas de estado vêm dos canais e das pessoas (pessoas_irc.h, pela
// cola), por canal da configuração.
class TEntregaRobo {
 public:
  // Da sessão só se pergunta se a saída para o IRC atrasa: o que o robô
  // responder esperaria ali também.
  TEntregaRobo(const TConfiguracaoPonte& configuracao, TLadoRobo* robo, const TSessaoIrc* sessao);
  bool cria();  // false sem memória

  void salaExiste(int canal);
  void salaInteira(int canal);
  void salaAcabou(int canal);
  void jogadorEntrou(int canal, const char* nome, int tamanho);
  void jogadorSaiu(int canal, const char* nome, int tamanho);
  void jogadorTrocouNome(int canal, const char* velho, int tamanhoVelho, const char* novo,
                         int tamanhoNovo);
  void esqueceFalas(const char* nome, int tamanho);

  // A fala de uma pessoa, agora ou na fila.
  void fala(int canal, const char* nome, int tamanhoNome, const char* texto, int tamanho);
  // A cada volta do laço: o que espera e cabe vai; a sonda, se preciso.
  void solta(uint32_t agora);
  // Milissegundos até o prazo da sonda; -1 sem sonda.
  int prazo(uint32_t agora) const;
  // Uma linha do robô: sai do voo o que ela responde.
  void chegou(const char* linha, int tamanho) { voo.chegou(linha, tamanho); }
  // O robô entrou ou saiu: nada do de antes está em voo nem espera.
  void esqueceRobo();
  // A sessão IRC caiu: as falas que esperavam vão embora.
  void esqueceFilas() { retidas.limpa(); }

 private:
  TEntregaRobo(const TEntregaRobo&) = delete;
  TEntregaRobo& operator=(const TEntregaRobo&) = delete;

  // O caminho até o robô e de volta ao IRC não atrasa.
  bool caminhoLivre() const;
  bool podeMandar(int custo) const;
  // Uma linha com resposta que não vai agora: false, e o chamador a retém.
  bool saiComResposta(int custo) const;
  void soltaUma(const TFalaRetida& r);
  void mandaSonda(uint32_t agora);
  const char* sala(int canal) const { return configuracao.canais[canal].sala; }

  const TConfiguracaoPonte& configuracao;
  TLadoRobo* robo;
  const TSessaoIrc* sessao;
  TFalasRetidas retidas;
  TVooRobo voo;
  bool soltando;                  // o que sai da fila não volta para ela
  bool aberta[maximoCanais];      // a sala abre no robô com o S= que já saiu ou espera
  bool sondaCriada;               // o robô de agora já tem a sala da sonda
  uint32_t sondaDesde;
};

#endif
