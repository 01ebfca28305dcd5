// Relógio monotônico do POSIX, em milissegundos truncados a 32 bits.

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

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

bool tempoProcessador(long processo, uint64_t* microssegundos) {
  if (processo == 0) {
    rusage uso;
    if (getrusage(RUSAGE_SELF, &uso) != 0) return false;
    *microssegundos = static_cast<uint64_t>(uso.ru_utime.tv_sec + uso.ru_stime.tv_sec) * 1000000u +
                      static_cast<uint64_t>(uso.ru_utime.tv_usec + uso.ru_stime.tv_usec);
    return true;
  }
  // De outro processo, só o /proc diz: os campos 14 e 15 de stat, em tiques.
  // O nome (campo 2) vem entre parênteses e pode ter brancos: conta-se a
  // partir do último ')'.
  char caminho[64], texto[1024];
  snprintf(caminho, sizeof caminho, "/proc/%ld/stat", processo);
  FILE* arquivo = fopen(caminho, "r");
  if (arquivo == nullptr) return false;
  size_t n = fread(texto, 1, sizeof texto - 1, arquivo);
  fclose(arquivo);
  texto[n] = 0;
  const char* p = strrchr(texto, ')');
  if (p == nullptr) return false;
  unsigned long long usuario = 0, sistema = 0;
  // Depois do ')': estado (3), e os campos 4 a 13, e então utime e stime.
  if (sscanf(p + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &usuario, &sistema) != 2)
    return false;
  long tiques = sysconf(_SC_CLK_TCK);
  if (tiques <= 0) return false;
  *microssegundos = (usuario + sistema) * 1000000ull / static_cast<unsigned long long>(tiques);
  return true;
}
