/*
 * Formats printf-style messages into fixed buffers, cutting what does not fit, and writes each as
 * one flushed UTF-8 line; a formatting error writes nothing.
 */
#include "ferramentas/registro.h"

#include "ferramentas/conversao.h"

int formataCortado(char* texto, int capacidade, const char* formato, va_list argumentos) {
  int n = std::vsnprintf(texto, static_cast<size_t>(capacidade), formato, argumentos);
  if (n < 0) return -1;
  // vsnprintf returns the full length wanted, so 1500 for a capacity of 1200 becomes 1199.
  return n < capacidade ? n : capacidade - 1;
}

void conta(FILE* fluxo, const char* formato, ...) {
  char texto[1200];
  va_list argumentos;
  va_start(argumentos, formato);
  int n = formataCortado(texto, sizeof texto, formato, argumentos);
  va_end(argumentos);
  if (n < 0) return;
  // Latin-1 at worst doubles in UTF-8: 1199 bytes become 2398, leaving room for newline and NUL.
  char utf8[2 * sizeof texto + 2];
  int m = latin1ParaUtf8(texto, n, utf8, sizeof utf8 - 1);
  utf8[m] = '\n';
  utf8[m + 1] = 0;
  std::fputs(utf8, fluxo);
  std::fflush(fluxo);
}

void contaUtf8(FILE* fluxo, const char* formato, ...) {
  char texto[1200];
  va_list argumentos;
  va_start(argumentos, formato);
  // One byte is held back: n stops at 1198, so the NUL still fits at 1199.
  int n = formataCortado(texto, sizeof texto - 1, formato, argumentos);
  va_end(argumentos);
  if (n < 0) return;
  for (int i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(texto[i]);
    if (c < 0x20 || c == 0x7F) texto[i] = '?';
  }
  texto[n] = '\n';
  texto[n + 1] = 0;
  std::fputs(texto, fluxo);
  std::fflush(fluxo);
}
