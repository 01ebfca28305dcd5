#ifndef TESTES_INVARIANTES_ARVORE_H
#define TESTES_INVARIANTES_ARVORE_H

// A conferência dos cinco invariantes dos diretórios (bot/diretorio.h) numa
// árvore de qualquer tipo de nó de bot/arvore.h: a mesma para os testes da
// árvore e para os alvos de fuzzing.

#include <algorithm>
#include <cstring>
#include <vector>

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

// A sequência em ordem, tirada pelos filhos (esquerda, nó, direita), sem
// passar pelos percursos da árvore que a conferência confere.
template <class No>
void emOrdem(No* n, std::vector<No*>& saida) {
  if (n == nullptr) return;
  emOrdem(n->esquerdo, saida);
  saida.push_back(n);
  emOrdem(n->direito, saida);
}

// A árvore inteira: raiz preta e sem pai, os invariantes 2 a 5 em cada nó,
// as chaves da sequência em ordem sem decrescer, e os percursos
// primeiro/seguinte e ultimo/anterior dando essa sequência, de ida e de
// volta. Com ordemDe, que diz a ordem de inserção de um nó, confere também
// que as chaves iguais estão nessa ordem. Devolve nulo quando tudo vale, ou
// o motivo da primeira falha; *total recebe o número de nós.
template <class No, Nome16 No::*Chave>
const char* confereArvore(No* raiz, long* total, long (*ordemDe)(const No*) = nullptr) {
  typedef TArvore<No, Chave> Arvore;
  *total = 0;
  if (raiz == nullptr) {
    if (Arvore::primeiro(raiz) != nullptr || Arvore::ultimo(raiz) != nullptr) return "arvore vazia com primeiro";
    return nullptr;
  }
  if (raiz->pai != nullptr) return "raiz com pai";
  if ((raiz->cor & 1) == 0) return "raiz vermelha";
  const char* erro = nullptr;
  long nos = 0;
  // alturaPreta vem antes de tudo: com um ciclo, ela para no limite.
  if (alturaPreta(raiz, &erro, &nos, 100000000) < 0) return erro;
  std::vector<No*> sequencia;
  emOrdem(raiz, sequencia);
  for (size_t i = 1; i < sequencia.size(); i++) {
    int r = std::memcmp(sequencia[i - 1]->*Chave, sequencia[i]->*Chave, sizeof(Nome16));
    if (r > 0) return "chaves fora de ordem";
    if (r == 0 && ordemDe != nullptr && ordemDe(sequencia[i - 1]) >= ordemDe(sequencia[i]))
      return "iguais fora da ordem de insercao";
  }
  std::vector<No*> ida, volta;
  for (No* n = Arvore::primeiro(raiz); n != nullptr && ida.size() <= sequencia.size(); n = Arvore::seguinte(n))
    ida.push_back(n);
  if (ida != sequencia) return "primeiro/seguinte fora da sequencia em ordem";
  for (No* n = Arvore::ultimo(raiz); n != nullptr && volta.size() <= sequencia.size(); n = Arvore::anterior(n))
    volta.push_back(n);
  if (!std::equal(volta.rbegin(), volta.rend(), sequencia.begin(), sequencia.end()))
    return "ultimo/anterior fora da sequencia em ordem";
  *total = nos;
  return nullptr;
}

}  // namespace invariantes

#endif
