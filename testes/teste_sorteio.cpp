// O gerador dos sorteios do jogo dá, para cada semente, a mesma sequência
// que srand e rand da biblioteca C: a ordem das palavras sorteadas não muda
// por ele não tomar a trava do rand.

#include "plataforma/sorteio.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(Sorteio, MesmaSequenciaQueORandDaBiblioteca) {
  // O zero (que a glibc troca por 1), sementes pequenas, uma de relógio, as
  // que passam de 2^31 (negativas na conta de 32 bits) e a maior.
  const unsigned sementes[] = {0u, 1u, 2u, 3u, 17u, 21u, 127773u, 1766100000u, 2147483647u,
                               2147483648u, 3000000000u, 4294967295u};
  for (unsigned semente : sementes) {
    std::srand(semente);
    semeiaSorteio(semente);
    for (int i = 0; i < 5000; ++i) ASSERT_EQ(sorteia(), std::rand()) << "semente " << semente << ", sorteio " << i;
  }
}

TEST(Sorteio, SemearDeNovoRecomecaASequencia) {
  semeiaSorteio(42);
  int primeiros[100];
  for (int& r : primeiros) r = sorteia();
  semeiaSorteio(42);
  for (int r : primeiros) EXPECT_EQ(sorteia(), r);
}

TEST(Sorteio, DitadoPassaNaFrenteSemAndarOGerador) {
  semeiaSorteio(9);
  const int esperado = sorteia();
  semeiaSorteio(9);
  sorteioDitado = [] { return 7; };
  EXPECT_EQ(sorteia(), 7);
  sorteioDitado = nullptr;
  EXPECT_EQ(sorteia(), esperado);
}

}  // namespace
