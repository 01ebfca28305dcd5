// No Windows o rand do msvcrt guarda o estado por linha de execução, sem
// trava do processo: o gerador é ele mesmo, e a sequência é a dele.

#include "plataforma/sorteio.h"

#include <cstdlib>

int (*sorteioDitado)() = nullptr;

void semeiaSorteio(unsigned semente) { std::srand(semente); }

int sorteia() { return sorteioDitado != nullptr ? sorteioDitado() : std::rand(); }
