// Os dois diretórios sobre o mesmo algoritmo de bot/arvore.h: cada um só
// escolhe o tipo de nó, o campo da chave e a sua raiz.

#include "bot/diretorio.h"

#include "bot/arvore.h"
#include "bot/sala.h"
#include "jogo/jogador.h"

TSala* raizSalas = nullptr;
TJogador* raizJogadores = nullptr;

namespace {

typedef TArvore<TSala, &TSala::nome> TArvoreSalas;
typedef TArvore<TJogador, &TJogador::chave> TArvoreJogadores;

// Um nome nunca tem branco: o campo é vazio exatamente quando o primeiro
// byte é branco.
bool nomeVazio(const Nome16& nome) { return nome[0] == ' '; }

}  // namespace

TSala* buscaSala(const Nome16& nome) { return TArvoreSalas::busca(raizSalas, nome); }
void insereSala(TSala* sala) { TArvoreSalas::insere(raizSalas, sala); }
void retiraSala(TSala* sala) { TArvoreSalas::retira(raizSalas, sala); }
TSala* primeiraSala() { return TArvoreSalas::primeiro(raizSalas); }
TSala* ultimaSala() { return TArvoreSalas::ultimo(raizSalas); }
TSala* salaSeguinte(TSala* sala) { return TArvoreSalas::seguinte(sala); }
TSala* salaAnterior(TSala* sala) { return TArvoreSalas::anterior(sala); }

// Um jogador renomeado para o nome vazio continua na árvore, mas não deve ser
// achado por nenhuma linha: o vazio é recusado antes de descer.
TJogador* buscaJogador(const Nome16& chave) {
  if (nomeVazio(chave)) return nullptr;
  return TArvoreJogadores::busca(raizJogadores, chave);
}
void insereJogador(TJogador* jogador) { TArvoreJogadores::insere(raizJogadores, jogador); }
void retiraJogador(TJogador* jogador) { TArvoreJogadores::retira(raizJogadores, jogador); }
TJogador* primeiroJogador() { return TArvoreJogadores::primeiro(raizJogadores); }
TJogador* ultimoJogador() { return TArvoreJogadores::ultimo(raizJogadores); }
TJogador* jogadorSeguinte(TJogador* jogador) { return TArvoreJogadores::seguinte(jogador); }
TJogador* jogadorAnterior(TJogador* jogador) { return TArvoreJogadores::anterior(jogador); }
