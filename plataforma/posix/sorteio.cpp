// Na glibc, rand é o gerador aditivo de random_r no seu tipo 3 (31 palavras
// de estado, separação 3), com uma trava do processo em volta de cada
// chamada. Aqui ele é refeito passo a passo, sem a trava: a semente enche o
// estado por x -> 16807 x mod (2^31 - 1) (na conta de Schrage, sem estourar
// 32 bits), as 310 primeiras saídas são jogadas fora, e cada saída soma a
// palavra de trás à da frente e tira o bit mais baixo. Fora da glibc, o
// próprio rand.

#include "plataforma/sorteio.h"

#include <cstdint>
#include <cstdlib>

int (*sorteioDitado)() = nullptr;

#if defined(__GLIBC__)

namespace {

const int grau = 31;
const int separacao = 3;

int32_t estado[grau];
int frente = separacao;  // a palavra que recebe a soma
int tras = 0;
bool semeado = false;

int32_t proximo() {
  const uint32_t valor = static_cast<uint32_t>(estado[frente]) + static_cast<uint32_t>(estado[tras]);
  estado[frente] = static_cast<int32_t>(valor);
  if (++frente >= grau) frente = 0;
  if (++tras >= grau) tras = 0;
  return static_cast<int32_t>(valor >> 1);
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
  frente = separacao;
  tras = 0;
  semeado = true;
  for (int i = 0; i < grau * 10; ++i) proximo();
}

int sorteia() {
  if (sorteioDitado != nullptr) return sorteioDitado();
  if (!semeado) semeiaSorteio(1);
  return proximo();
}

#else

void semeiaSorteio(unsigned semente) { std::srand(semente); }

int sorteia() { return sorteioDitado != nullptr ? sorteioDitado() : std::rand(); }

#endif
