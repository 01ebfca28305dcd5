// Blocos alinhados a 2 MiB no Windows: do heap da biblioteca C. Páginas
// grandes de fato pedem um privilégio que o robô não tem nem pede; o
// alinhamento fica, e a vizinhança dos registros já poupa páginas comuns.

#include "plataforma/memoria.h"

#include <malloc.h>

#include "plataforma/costura.h"

void* alocaPaginasSistema(size_t tamanho) {
  if (tamanho == 0 || tamanho % tamanhoPagina != 0) return nullptr;
  return _aligned_malloc(tamanho, tamanhoPagina);
}

void liberaPaginasSistema(void* endereco, size_t) { _aligned_free(endereco); }
