// A roda de temporizadores de casasRoda casas de um segundo e a lista dos expirados.

#include "comunica/temporizador.h"

#include "comunica/laco.h"

// Holds timers in a circular array of lists, one per second, plus a final list for those that have
// expired. arma places a timer ahead of casaAtual; avancaRoda moves the slots it passes to the
// expired list and then calls expira on each timer still there. A timer's casa names its current
// list, or is -1 when it is in none.
TTemporizador* roda[casasRoda + 1];
int16_t casaAtual = 0;

namespace {

const int16_t listaExpirados = casasRoda;

void desliga(TTemporizador* t) {
  if (t->anteriorRoda != nullptr) t->anteriorRoda->proximoRoda = t->proximoRoda;
  else roda[t->casa] = t->proximoRoda;
  if (t->proximoRoda != nullptr) t->proximoRoda->anteriorRoda = t->anteriorRoda;
  t->anteriorRoda = nullptr;
  t->proximoRoda = nullptr;
}

}  // namespace

TTemporizador::TTemporizador() : anteriorRoda(nullptr), proximoRoda(nullptr), casa(-1) {
  if (faltaIniciar) iniciaTabelas();
}

TTemporizador::~TTemporizador() {
  if (casa >= 0) desliga(this);
}

void TTemporizador::expira() {}

int TTemporizador::arma(int segundos) {
  if (segundos < 0) segundos = 0;
  if (segundos > casasRoda) segundos = casasRoda;
  // Arming for casasRoda seconds lands on casaAtual itself, which comes up again only after a full
  // turn.
  int16_t alvo = segundos == 0 ? -1 : static_cast<int16_t>((casaAtual + segundos) % casasRoda);
  if (casa == alvo) return segundos;
  // Must run before casa changes, since desliga uses it to find the list head. This also withdraws
  // a timer waiting in the expired list.
  if (casa >= 0) desliga(this);
  casa = alvo;
  if (alvo >= 0) {
    anteriorRoda = nullptr;
    proximoRoda = roda[alvo];
    if (proximoRoda != nullptr) proximoRoda->anteriorRoda = this;
    roda[alvo] = this;
  }
  return segundos;
}

int TTemporizador::restante() const {
  if (casa < 0 || casa >= casasRoda) return 0;
  // Adding casasRoda keeps the result non-negative: casa 2 with casaAtual 5 gives casasRoda - 3.
  return (casa - casaAtual + casasRoda) % casasRoda;
}

void avancaRoda(int segundos) {
  // O fim da lista dos expirados, para acrescentar casas inteiras em ordem.
  TTemporizador* fim = roda[listaExpirados];
  while (fim != nullptr && fim->proximoRoda != nullptr) fim = fim->proximoRoda;

  for (int k = 0; k < segundos; ++k) {
    casaAtual = static_cast<int16_t>((casaAtual + 1) % casasRoda);
    TTemporizador* primeiro = roda[casaAtual];
    if (primeiro == nullptr) continue;
    roda[casaAtual] = nullptr;
    primeiro->anteriorRoda = fim;
    if (fim != nullptr) fim->proximoRoda = primeiro;
    else roda[listaExpirados] = primeiro;
    for (TTemporizador* t = primeiro; t != nullptr; t = t->proximoRoda) {
      t->casa = listaExpirados;
      fim = t;
    }
  }

  // Sempre o primeiro de novo: um expira pode ter tirado outros da lista.
  while (roda[listaExpirados] != nullptr) {
    TTemporizador* t = roda[listaExpirados];
    desliga(t);
    // Unlinked and marked idle before the call, so expira can arm this timer again or destroy it.
    t->casa = -1;
    t->expira();
  }
}
