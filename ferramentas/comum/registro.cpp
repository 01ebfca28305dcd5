#include "ferramentas/comum/registro.h"

#include <cstring>

#include "ferramentas/comum/conversao.h"

int formataCortado(char* texto, int capacidade, const char* formato, va_list argumentos) {
  int n = std::vsnprintf(texto, static_cast<size_t>(capacidade), formato, argumentos);
  if (n < 0) return -1;
  return n < capacidade ? n : capacidade - 1;
}

namespace {

// Os controles C0, o DEL e os C1 (U+0080 a U+009F, que em UTF-8 são C2 80 a
// C2 9F: o U+009B é o CSI de oito bits) viram '?', assim como os bytes que
// não formam UTF-8 (soltos, um terminal de oito bits os leria como C1).
void limpaControles(char* texto, int n) {
  int i = 0;
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(texto[i]);
    if (c < 0x80) {
      if (c < 0x20 || c == 0x7F) texto[i] = '?';
      ++i;
      continue;
    }
    int tamanho = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    bool valido = tamanho > 0 && i + tamanho <= n;
    for (int k = 1; valido && k < tamanho; ++k)
      valido = (static_cast<unsigned char>(texto[i + k]) & 0xC0) == 0x80;
    bool c1 = valido && c == 0xC2 && static_cast<unsigned char>(texto[i + 1]) < 0xA0;
    if (!valido || c1) {
      int quantos = valido ? tamanho : 1;
      for (int k = 0; k < quantos; ++k) texto[i + k] = '?';
      i += quantos;
      continue;
    }
    i += tamanho;
  }
}

// O prólogo de conta e contaUtf8: formata, corta e escreve a linha inteira.
void contaLista(FILE* fluxo, bool jaUtf8, const char* formato, va_list argumentos) {
  char texto[1200];
  // O texto já em UTF-8 ganha o fim de linha no próprio buffer.
  int n = formataCortado(texto, jaUtf8 ? sizeof texto - 1 : sizeof texto, formato, argumentos);
  if (n < 0) return;
  char utf8[2 * sizeof texto + 2];
  int m = n;
  if (jaUtf8) {
    limpaControles(texto, n);
    std::memcpy(utf8, texto, static_cast<size_t>(n));
  } else {
    m = latin1ParaUtf8(texto, n, utf8, sizeof utf8 - 1);
  }
  utf8[m] = '\n';
  utf8[m + 1] = 0;
  std::fputs(utf8, fluxo);
  std::fflush(fluxo);
}

}  // namespace

void conta(FILE* fluxo, const char* formato, ...) {
  va_list argumentos;
  va_start(argumentos, formato);
  contaLista(fluxo, false, formato, argumentos);
  va_end(argumentos);
}

void contaUtf8(FILE* fluxo, const char* formato, ...) {
  va_list argumentos;
  va_start(argumentos, formato);
  contaLista(fluxo, true, formato, argumentos);
  va_end(argumentos);
}
