#ifndef FERRAMENTAS_PONTE_IRC_APELIDO_IRC_H
#define FERRAMENTAS_PONTE_IRC_APELIDO_IRC_H

// Da ponte IRC: a nova tentativa de apelido durante o registro, ao lado da
// sessão (sessao_irc.h), que manda o NICK e guarda o apelido. Uma máquina de
// estados só:
//
//   livre    --recusado (432, 433, 436)-->  pendente, até quando()
//   pendente --vence-->                     livre, com o próximo apelido
//   qualquer --recomeca (nova conexão)-->   livre, do principal
//   qualquer --para (001)-->                livre
//
// Invariantes:
//  - Uma troca por NICK mandado: as recusas que chegam com uma pendente não
//    pedem outra.
//  - As reservas vão na hora; depois delas, apelidos sorteados, e cada troca
//    espera o dobro da anterior, de 1 s até esperaMaximaMs; sempre depois do
//    orçamento que o chamador diz.

#include <cstdint>

#include "ferramentas/ponte-irc/configuracao_ponte.h"

class TTrocaApelido {
 public:
  explicit TTrocaApelido(const TConfiguracaoPonte& configuracao);

  void recomeca();
  void para() { pendente = false; }
  // Uma recusa; orcamento: ms até o NICK caber no ritmo. false se uma troca
  // já estava pendente.
  bool recusado(uint32_t agora, uint32_t orcamento);
  bool temPendente() const { return pendente; }
  uint32_t quando() const { return proximaEm; }
  bool vence(uint32_t agora) const;
  // O próximo apelido pede um sorteio (as reservas acabaram).
  bool precisaSorteio() const { return tentado + 1 >= configuracao.quantasReservas; }
  // Passa ao próximo apelido, em apelido (maximoApelidoIrc + 1 bytes).
  void proximo(char* apelido, uint32_t sorteio);

 private:
  static const uint32_t esperaMaximaMs = 30000;

  const TConfiguracaoPonte& configuracao;
  int tentado;          // -1: o principal; depois, as reservas; depois, sorteados
  bool pendente;        // uma recusa pediu troca, que sai em proximaEm
  uint32_t proximaEm;
  uint32_t espera;      // a última espera entre trocas, que dobra
};

#endif
