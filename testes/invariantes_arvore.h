#ifndef TESTES_INVARIANTES_ARVORE_H
#define TESTES_INVARIANTES_ARVORE_H

// A conferência dos cinco invariantes dos diretórios (bot/diretorio.h) numa
// árvore de qualquer tipo de nó de bot/arvore.h: a mesma para os testes da
// árvore e para os alvos de fuzzing.

#include <cstring>

#include "bot/arvore.h"

namespace invariantes {

// Altura preta da subárvore, ou -1 com o motivo em *erro.
template <class No>
int alturaPreta(const No* n, const char** erro, long* nos, long limite) {
  if (n == nullptr) return 1;
  if (++*nos > limite) return *erro = "ciclo na arvore", -1;
  if (n->esquerdo != nullptr && n->esquerdo->pai != n) return *erro = "pai errado a esquerda", -1;
  if (n->direito != nullptr && n->direito->pai != n) return *erro = "pai errado a direita", -1;
  bool vermelho = (n->cor & 1) == 0;
  if (vermelho && ((n->esquerdo != nullptr && (n->esquerdo->cor & 1) == 0) ||
                   (n->direito != nullptr && (n->direito->cor & 1) == 0)))
    return *erro = "vermelho com filho vermelho", -1;
  int e = alturaPreta(n->esquerdo, erro, nos, limite);
  if (e < 0) return -1;
  int d = alturaPreta(n->direito, erro, nos, limite);
  if (d < 0) return -1;
  if (e != d) return *erro = "alturas pretas diferentes", -1;
  return e + (vermelho ? 0 : 1);
}

// A árvore inteira: raiz preta e sem pai, os invariantes 2 a 5 em cada nó,
// e a travessia em ordem passando uma vez por nó com as chaves sem
// decrescer. Com ordemDe, que diz a ordem de inserção de um nó, confere
// também que as chaves iguais estão nessa ordem. Devolve nulo quando tudo
// vale, ou o motivo da primeira falha; *total recebe o número de nós.
template <class No, Nome16 No::*Chave>
const char* confereArvore(No* raiz, long* total, long (*ordemDe)(const No*) = nullptr) {
  typedef TArvore<No, Chave> Arvore;
  const long limite = 100000000;
  *total = 0;
  if (raiz == nullptr) return nullptr;
  if (raiz->pai != nullptr) return "raiz com pai";
  if ((raiz->cor & 1) == 0) return "raiz vermelha";
  const char* erro = nullptr;
  long nos = 0;
  if (alturaPreta(raiz, &erro, &nos, limite) < 0) return erro;
  long vistos = 0;
  const No* antes = nullptr;
  for (No* n = Arvore::primeiro(raiz); n != nullptr; n = Arvore::seguinte(n)) {
    if (++vistos > nos) return "travessia visita nos demais";
    if (antes != nullptr) {
      int r = std::memcmp(antes->*Chave, n->*Chave, sizeof(Nome16));
      if (r > 0) return "chaves fora de ordem";
      if (r == 0 && ordemDe != nullptr && ordemDe(antes) >= ordemDe(n)) return "iguais fora da ordem de insercao";
    }
    antes = n;
  }
  if (vistos != nos) return "travessia nao visita todos os nos";
  *total = nos;
  return nullptr;
}

}  // namespace invariantes

#endif
