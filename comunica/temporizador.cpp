// A roda de temporizadores de 300 casas de um segundo e a lista dos expirados.

#include "comunica/temporizador.h"

#include "comunica/laco.h"

TTemporizador* roda[301];
int16_t casaAtual = 0;

namespace {

const int16_t listaExpirados = 300;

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
  if (segundos > 300) segundos = 300;
  int16_t alvo = segundos == 0 ? -1 : static_cast<int16_t>((casaAtual + segundos) % 300);
  if (casa == alvo) return segundos;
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
  if (casa < 0 || casa >= 300) return 0;
  return (casa - casaAtual + 300) % 300;
}

void avancaRoda(int segundos) {
  // O fim da lista dos expirados, para acrescentar casas inteiras em ordem.
  TTemporizador* fim = roda[listaExpirados];
  while (fim != nullptr && fim->proximoRoda != nullptr) fim = fim->proximoRoda;

  for (int k = 0; k < segundos; ++k) {
    casaAtual = static_cast<int16_t>((casaAtual + 1) % 300);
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
    t->casa = -1;
    t->expira();
  }
}
