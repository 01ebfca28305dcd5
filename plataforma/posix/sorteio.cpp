// Na glibc, rand é o gerador aditivo de random_r no seu tipo 3 (31 palavras
// de estado, separação 3), com uma trava do processo em volta de cada
// chamada. Aqui ele é refeito sem a trava: a semente enche o estado por
// x -> 16807 x mod (2^31 - 1) (na conta de Schrage, sem estourar 32 bits), as
// 310 primeiras saídas são jogadas fora, e cada saída soma a palavra de trás
// à da frente e tira o bit mais baixo. Fora da glibc, o próprio rand.

#include "plataforma/sorteio.h"

#include <cstdint>
#include <cstdlib>

int (*sorteioDitado)() = nullptr;

#if defined(__GLIBC__)

namespace {

const int grau = 31;
const int separacao = 3;

// O estado como a glibc o guarda: a palavra i recebe a soma dela com a
// palavra separacao antes (em volta do anel). As saídas saem de grau em grau
// de uma vez: depois de grau passos as duas posições voltam a ser as do
// começo, então cada lote é o mesmo percurso fixo do anel, sem as contas de
// volta por passo, e cada sorteio só tira a saída seguinte do lote.
int32_t estado[grau];
int32_t saidas[grau];
// Saídas do lote já tiradas; o lote acabado (grau) pede outro. Antes da
// primeira semente é grau + 1, e o sorteio semeia com 1 primeiro.
int usadas = grau + 1;

void geraLote() {
  // Passos a partir da palavra separacao (onde a glibc começa, e aonde cada
  // lote a devolve), na ordem do anel.
  for (int i = separacao; i < grau; ++i) {
    const uint32_t valor = static_cast<uint32_t>(estado[i]) + static_cast<uint32_t>(estado[i - separacao]);
    estado[i] = static_cast<int32_t>(valor);
    saidas[i - separacao] = static_cast<int32_t>(valor >> 1);
  }
  for (int i = 0; i < separacao; ++i) {
    const uint32_t valor = static_cast<uint32_t>(estado[i]) + static_cast<uint32_t>(estado[i + grau - separacao]);
    estado[i] = static_cast<int32_t>(valor);
    saidas[grau - separacao + i] = static_cast<int32_t>(valor >> 1);
  }
  usadas = 0;
}

}  // namespace

void semeiaSorteio(unsigned semente) {
  if (semente == 0) semente = 1;
  estado[0] = static_cast<int32_t>(semente);
  int32_t palavra = static_cast<int32_t>(semente);
  for (int i = 1; i < grau; ++i) {
    const long alto = palavra / 127773;
    const long baixo = palavra % 127773;
    long novo = 16807 * baixo - 2836 * alto;
    if (novo < 0) novo += 2147483647;
    palavra = static_cast<int32_t>(novo);
    estado[i] = palavra;
  }
  // As 310 primeiras saídas, que a glibc joga fora, são dez lotes inteiros.
  for (int i = 0; i < 10; ++i) geraLote();
  usadas = grau;
}

int sorteia() {
  if (sorteioDitado != nullptr) return sorteioDitado();
  if (usadas >= grau) {
    if (usadas > grau) semeiaSorteio(1);
    geraLote();
  }
  return saidas[usadas++];
}

#else

void semeiaSorteio(unsigned semente) { std::srand(semente); }

int sorteia() { return sorteioDitado != nullptr ? sorteioDitado() : std::rand(); }

#endif
