#ifndef TESTES_INVARIANTES_ARVORE_H
#define TESTES_INVARIANTES_ARVORE_H

// A conferência dos invariantes 2 a 5 dos diretórios (bot/diretorio.h) numa
// subárvore de qualquer tipo de nó com esquerdo, direito, pai e cor: a
// mesma para os testes da árvore e para os alvos de fuzzing. A ordem das
// chaves, que depende do campo da chave, fica com quem chama.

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

}  // namespace invariantes

#endif
