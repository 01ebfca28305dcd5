#ifndef FUZZ_INVARIANTES_H
#define FUZZ_INVARIANTES_H

// Conferência dos cinco invariantes dos diretórios (ver bot/diretorio.h)
// sobre as duas árvores de verdade (com confereArvore, a mesma dos testes),
// e da ligação entre salas e jogadores.
// Devolve nulo quando tudo vale, ou o texto do primeiro que falhou.
//
// A ordem de inserção entre chaves iguais só se confere onde ela se deduz sem
// que os nós a guardem: jogadores da mesma sala, enquanto nenhum foi
// renomeado, entraram na ordem inversa da lista da sala (a mais nova na
// frente); confereIguaisNaSala cobre esse caso.

#include <cstring>
#include <map>

#include "testes/invariantes_arvore.h"
#include "bot/diretorio.h"
#include "bot/sala.h"
#include "jogo/jogador.h"

namespace invariantes {

// As duas árvores, as salas com nomes distintos e não vazios, cada jogador
// da lista de uma sala apontando essa sala, a lista bem encadeada, nome e
// chave iguais, e todo jogador do diretório dentro da lista de alguma sala
// (as contagens batem).
inline const char* confereDiretorios() {
  long salas = 0, jogadores = 0;
  const char* erro = confereArvore<TSala, &TSala::nome>(raizSalas, &salas);
  if (erro != nullptr) return erro;
  erro = confereArvore<TJogador, &TJogador::chave>(raizJogadores, &jogadores);
  if (erro != nullptr) return erro;

  long nasListas = 0;
  const TSala* anterior = nullptr;
  for (TSala* s = primeiraSala(); s != nullptr; s = salaSeguinte(s)) {
    if (s->nome[0] == ' ') return "sala com nome vazio";
    if (anterior != nullptr && std::memcmp(anterior->nome, s->nome, sizeof(Nome16)) == 0) return "duas salas com o mesmo nome";
    anterior = s;
    if (s->jogadores != nullptr && s->jogadores->anterior != nullptr) return "cabeca da lista com anterior";
    for (TJogador* j = s->jogadores; j != nullptr; j = j->proximo) {
      if (++nasListas > jogadores) return "lista de jogadores maior que o diretorio";
      if (j->sala != s) return "jogador na lista de outra sala";
      if (j->proximo != nullptr && j->proximo->anterior != j) return "lista de jogadores quebrada";
      if (std::memcmp(j->nome, j->chave, sizeof(Nome16)) != 0) return "nome e chave diferentes";
    }
  }
  if (nasListas != jogadores) return "jogador do diretorio fora de toda sala";
  return nullptr;
}

// Sem renomeação desde a criação dos jogadores: dentro de cada sala, dois de
// mesma chave aparecem no diretório na ordem em que foram criados, isto é, o
// que está mais atrás na lista da sala vem antes.
inline const char* confereIguaisNaSala() {
  std::map<const TJogador*, long> posicao;
  long i = 0;
  for (TJogador* j = primeiroJogador(); j != nullptr; j = jogadorSeguinte(j)) posicao[j] = i++;
  for (TSala* s = primeiraSala(); s != nullptr; s = salaSeguinte(s))
    for (TJogador* novo = s->jogadores; novo != nullptr; novo = novo->proximo)
      for (TJogador* velho = novo->proximo; velho != nullptr; velho = velho->proximo)
        if (std::memcmp(novo->chave, velho->chave, sizeof(Nome16)) == 0 && posicao[velho] > posicao[novo])
          return "iguais fora da ordem de insercao";
  return nullptr;
}

}  // namespace invariantes

#endif
