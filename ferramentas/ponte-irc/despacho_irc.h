#ifndef FERRAMENTAS_PONTE_IRC_DESPACHO_IRC_H
#define FERRAMENTAS_PONTE_IRC_DESPACHO_IRC_H

// Da ponte IRC: o despacho das linhas do servidor por tabela. Cada dono (a
// sessão, os canais e as pessoas, a cola com o robô) tem a sua: o comando
// (ou o numérico, em três algarismos), o mínimo de parâmetros sem o qual a
// linha não diz nada ao dono, e a função com nome que a trata.
//
// Invariantes: uma linha cujo comando está na tabela é desse dono, mesmo com
// parâmetros de menos (e então ninguém a trata); a função só vê linhas com o
// mínimo, e o que passa dele ela lê com parametroOuVazio.

#include <cstdint>

#include "ferramentas/ponte-irc/mensagem_irc.h"

template <typename T>
struct TComandoIrc {
  const char* nome;
  int minimo;
  void (T::*trata)(const TMensagemIrc& m, uint32_t agora);
};

// true quando o comando é da tabela, tratado ou não.
template <typename T, int N>
bool despachaIrc(T* dono, const TComandoIrc<T> (&tabela)[N], const TMensagemIrc& m, uint32_t agora) {
  for (const TComandoIrc<T>& c : tabela) {
    if (!trechoIgual(m.comando, c.nome)) continue;
    if (m.quantidade >= c.minimo) (dono->*c.trata)(m, agora);
    return true;
  }
  return false;
}

// O parâmetro i, ou o trecho vazio quando a linha não o traz.
inline TTrecho parametroOuVazio(const TMensagemIrc& m, int i) {
  return i < m.quantidade ? m.parametros[i] : TTrecho{m.comando.p, 0};
}

#endif
