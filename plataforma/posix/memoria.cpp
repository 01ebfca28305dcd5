// Blocos de páginas grandes no POSIX: memória do heap alinhada a 2 MiB, com
// o pedido de páginas grandes ao núcleo no intervalo inteiro do bloco.

#include "plataforma/memoria.h"

#include <sys/mman.h>

#include <cstdlib>

#include "plataforma/costura.h"

void* alocaPaginasSistema(size_t tamanho) {
  if (tamanho == 0 || tamanho % tamanhoPagina != 0) return nullptr;
  void* endereco = nullptr;
  if (posix_memalign(&endereco, tamanhoPagina, tamanho) != 0) return nullptr;
#ifdef MADV_HUGEPAGE
  // Só um conselho: com as páginas grandes desligadas, ou num núcleo que
  // não as conhece, o bloco fica em páginas comuns e serve do mesmo jeito.
  // O intervalo é todo do bloco (alinhado e múltiplo de 2 MiB), então o
  // conselho não alcança memória vizinha do heap.
  (void)madvise(endereco, tamanho, MADV_HUGEPAGE);
#endif
  return endereco;
}

void liberaPaginasSistema(void* endereco, size_t) { free(endereco); }
