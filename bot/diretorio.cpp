// Os dois diretórios sobre o mesmo algoritmo de bot/arvore.h: cada um só
// escolhe o tipo de nó, o campo da chave e a sua raiz.

#include "bot/diretorio.h"

#include <cstdint>
#include <cstring>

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

// O atalho da busca de jogadores: uma tabela de endereço direto, pelo hash
// da chave, que só guarda jogadores cuja chave é única na árvore. Para uma
// chave única a descida acha sempre aquele nó, seja qual for a forma da
// árvore; o atalho nunca devolve outro. Três regras mantêm isso:
//  - só entra um nó que a descida achou e cujos vizinhos em ordem (onde
//    ficariam as iguais) têm outra chave;
//  - a inserção de uma chave que está no atalho a tira (ficou repetida);
//  - a retirada de um nó que está no atalho o tira.
// A renomeação é retirada e inserção, e cai nas duas últimas.
const int bitsAtalho = 16;
TJogador* atalho[1 << bitsAtalho];

bool mesmaChave(const Nome16& a, const Nome16& b) { return std::memcmp(a, b, sizeof(Nome16)) == 0; }

TJogador*& casaAtalho(const Nome16& chave) {
  uint64_t alto, baixo;
  std::memcpy(&alto, chave, 8);
  std::memcpy(&baixo, chave + 8, 8);
  uint64_t h = (alto ^ (baixo * 0x9e3779b97f4a7c15ull)) * 0xff51afd7ed558ccdull;
  return atalho[h >> (64 - bitsAtalho)];
}

bool chaveUnica(TJogador* jogador) {
  TJogador* antes = TArvoreJogadores::anterior(jogador);
  TJogador* depois = TArvoreJogadores::seguinte(jogador);
  return (antes == nullptr || !mesmaChave(antes->chave, jogador->chave)) &&
         (depois == nullptr || !mesmaChave(depois->chave, jogador->chave));
}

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
  TJogador*& casa = casaAtalho(chave);
  if (casa != nullptr && mesmaChave(casa->chave, chave)) return casa;
  TJogador* achado = TArvoreJogadores::busca(raizJogadores, chave);
  if (achado != nullptr && chaveUnica(achado)) casa = achado;
  return achado;
}
void insereJogador(TJogador* jogador) {
  TJogador*& casa = casaAtalho(jogador->chave);
  if (casa != nullptr && mesmaChave(casa->chave, jogador->chave)) casa = nullptr;
  TArvoreJogadores::insere(raizJogadores, jogador);
}
void retiraJogador(TJogador* jogador) {
  TJogador*& casa = casaAtalho(jogador->chave);
  if (casa == jogador) casa = nullptr;
  TArvoreJogadores::retira(raizJogadores, jogador);
}
TJogador* primeiroJogador() { return TArvoreJogadores::primeiro(raizJogadores); }
TJogador* ultimoJogador() { return TArvoreJogadores::ultimo(raizJogadores); }
TJogador* jogadorSeguinte(TJogador* jogador) { return TArvoreJogadores::seguinte(jogador); }
TJogador* jogadorAnterior(TJogador* jogador) { return TArvoreJogadores::anterior(jogador); }
