/*
 * Decides which nickname follows a refused one and when it may go out: recusado sets the time,
 * vence tests it, and proximo picks the name and frees the state for another refusal.
 */
#include "ferramentas/ponte-irc/apelido_irc.h"

#include <cstring>

#include "ferramentas/ponte-irc/passos_sessao.h"
#include "plataforma/relogio.h"

TTrocaApelido::TTrocaApelido(const TConfiguracaoPonte& configuracao_)
    : configuracao(configuracao_), tentado(-1), pendente(false), proximaEm(0), espera(0) {}

void TTrocaApelido::recomeca() {
  tentado = -1;
  pendente = false;
  espera = 0;
}

bool TTrocaApelido::recusado(uint32_t agora, uint32_t orcamento) {
  if (pendente) return false;
  pendente = true;
  uint32_t esta = 0;
  // With two reserves, refusals at tentado -1 and 0 add no wait; from 1 on it is 1000, 2000 and so
  // on to 16000, then 30000 ms.
  if (tentado + 1 >= configuracao.quantasReservas) {
    espera = espera == 0 ? 1000 : espera * 2;
    if (espera > esperaMaximaMs) espera = esperaMaximaMs;
    esta = espera;
  }
  proximaEm = agora + (orcamento > esta ? orcamento : esta);
  return true;
}

bool TTrocaApelido::vence(uint32_t agora) const { return pendente && instanteChegou(agora, proximaEm); }

void TTrocaApelido::proximo(char* apelido, uint32_t sorteio) {
  pendente = false;
  ++tentado;
  if (tentado < configuracao.quantasReservas) std::strcpy(apelido, configuracao.reservas[tentado]);
  else apelidoSorteado(configuracao.apelido, sorteio, apelido);
}
