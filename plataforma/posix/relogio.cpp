// Relógio monotônico do POSIX, em milissegundos truncados a 32 bits.

#include <time.h>

#include "plataforma/costura.h"
#include "plataforma/relogio.h"

uint32_t relogioSistema() {
  timespec agora;
  if (clock_gettime(CLOCK_MONOTONIC, &agora) != 0) return 0;
  // A conta em 64 bits e o corte para 32 dão a volta de 2^32 ms que o
  // laço espera; a diferença entre duas leituras continua certa na volta.
  uint64_t ms = static_cast<uint64_t>(agora.tv_sec) * 1000u +
                static_cast<uint64_t>(agora.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);
}
