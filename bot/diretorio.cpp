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

// O atalho da busca de jogadores: uma tabela associativa pelo espalhamento
// da chave, que só guarda jogadores cuja chave é única na árvore. Para uma
// chave única a descida acha sempre aquele nó, seja qual for a forma da
// árvore; o atalho nunca devolve outro. Três regras mantêm isso:
//  - só entra um nó que a descida achou e cujos vizinhos em ordem (onde
//    ficariam as iguais) têm outra chave;
//  - a inserção de uma chave que está no atalho a tira (ficou repetida);
//  - a retirada de um nó que está no atalho o tira.
// A renomeação é retirada e inserção, e cai nas duas últimas.
//
// Cada casa é uma linha de cache com cinco lugares: a marca (32 bits do
// espalhamento) e o jogador. A busca compara as marcas sem sair da linha e
// só lê o registro do lugar cuja marca bate, que é o registro que ela
// devolve. Numa casa cheia, quem chega fica de fora e vai sempre à árvore:
// trocar um pelo outro faria as chaves da casa se expulsarem em rodízio. Com
// 2^15 casas (2 MiB), 30.000 jogadores deixam de fora uns 0,2 % deles.
const int bitsAtalho = 15;
const int lugaresCasa = 5;

struct alignas(64) TCasaAtalho {
  uint32_t marca[lugaresCasa];
  TJogador* jogador[lugaresCasa];
};
static_assert(sizeof(TCasaAtalho) == 64, "uma casa do atalho é uma linha de cache");

TCasaAtalho atalho[1 << bitsAtalho];

bool mesmaChave(const Nome16& a, const Nome16& b) { return std::memcmp(a, b, sizeof(Nome16)) == 0; }

TCasaAtalho& casaDe(uint64_t h) { return atalho[h >> (64 - bitsAtalho)]; }
uint32_t marcaDe(uint64_t h) { return static_cast<uint32_t>(h >> 8); }

// O jogador do atalho com essa chave, ou nulo.
TJogador* achaNoAtalho(uint64_t h, const Nome16& chave) {
  TCasaAtalho& casa = casaDe(h);
  const uint32_t marca = marcaDe(h);
  for (int i = 0; i < lugaresCasa; ++i)
    if (casa.marca[i] == marca && casa.jogador[i] != nullptr && mesmaChave(casa.jogador[i]->chave, chave))
      return casa.jogador[i];
  return nullptr;
}

void guardaNoAtalho(uint64_t h, TJogador* jogador) {
  TCasaAtalho& casa = casaDe(h);
  for (int i = 0; i < lugaresCasa; ++i) {
    if (casa.jogador[i] == nullptr) {
      casa.marca[i] = marcaDe(h);
      casa.jogador[i] = jogador;
      return;
    }
  }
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
  return buscaJogador(chave, espalhaChave(chave));
}
TJogador* buscaJogador(const Nome16& chave, uint64_t h) {
  if (nomeVazio(chave)) return nullptr;
  TJogador* achado = achaNoAtalho(h, chave);
  if (achado != nullptr) return achado;
  achado = TArvoreJogadores::busca(raizJogadores, chave);
  if (achado != nullptr && chaveUnica(achado)) guardaNoAtalho(h, achado);
  return achado;
}
void insereJogador(TJogador* jogador) {
  const uint64_t h = espalhaChave(jogador->chave);
  TCasaAtalho& casa = casaDe(h);
  for (int i = 0; i < lugaresCasa; ++i)
    if (casa.jogador[i] != nullptr && mesmaChave(casa.jogador[i]->chave, jogador->chave)) casa.jogador[i] = nullptr;
  TArvoreJogadores::insere(raizJogadores, jogador);
}
void retiraJogador(TJogador* jogador) {
  TCasaAtalho& casa = casaDe(espalhaChave(jogador->chave));
  for (int i = 0; i < lugaresCasa; ++i)
    if (casa.jogador[i] == jogador) casa.jogador[i] = nullptr;
  TArvoreJogadores::retira(raizJogadores, jogador);
}

uint64_t espalhaChave(const Nome16& chave) {
  uint64_t alto, baixo;
  std::memcpy(&alto, chave, 8);
  std::memcpy(&baixo, chave + 8, 8);
  return (alto ^ (baixo * 0x9e3779b97f4a7c15ull)) * 0xff51afd7ed558ccdull;
}

void antecipaCasa(uint64_t espalhamento) { __builtin_prefetch(&casaDe(espalhamento)); }

TJogador* candidatoNaCasa(uint64_t espalhamento) {
  const TCasaAtalho& casa = casaDe(espalhamento);
  const uint32_t marca = marcaDe(espalhamento);
  for (int i = 0; i < lugaresCasa; ++i)
    if (casa.marca[i] == marca && casa.jogador[i] != nullptr) return casa.jogador[i];
  return nullptr;
}
TJogador* primeiroJogador() { return TArvoreJogadores::primeiro(raizJogadores); }
TJogador* ultimoJogador() { return TArvoreJogadores::ultimo(raizJogadores); }
TJogador* jogadorSeguinte(TJogador* jogador) { return TArvoreJogadores::seguinte(jogador); }
TJogador* jogadorAnterior(TJogador* jogador) { return TArvoreJogadores::anterior(jogador); }
