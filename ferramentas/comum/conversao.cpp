#include "ferramentas/comum/conversao.h"

namespace {

bool continuacao(unsigned char c) { return (c & 0xC0) == 0x80; }

// Lê um caractere a partir de origem[i]; devolve o código ou -1 se inválido.
// *usados recebe os bytes consumidos: num trecho inválido, o byte inicial e as
// continuações válidas que o seguiam, de modo que o trecho inteiro vire um só
// '?' e a leitura recomece no byte seguinte.
long leCaractere(const unsigned char* s, int tamanho, int i, int* usados) {
  unsigned char c = s[i];
  *usados = 1;
  if (c < 0x80) return c;
  int n;
  long codigo;
  long minimo;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2; codigo = c & 0x1F; minimo = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3; codigo = c & 0x0F; minimo = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4; codigo = c & 0x07; minimo = 0x10000;
  } else {
    return -1;
  }
  for (int k = 1; k < n; ++k) {
    if (i + k >= tamanho || !continuacao(s[i + k])) return -1;
    codigo = (codigo << 6) | (s[i + k] & 0x3F);
    *usados = k + 1;
  }
  // Formas longas demais, metades de pares substitutos e códigos além de
  // U+10FFFF não são UTF-8.
  if (codigo < minimo || (codigo >= 0xD800 && codigo <= 0xDFFF) || codigo > 0x10FFFF) return -1;
  return codigo;
}

}  // namespace

int utf8ParaLatin1(const char* origem, int tamanho, char* destino, int capacidade) {
  if (capacidade <= 0) return 0;
  const unsigned char* s = reinterpret_cast<const unsigned char*>(origem);
  int escritos = 0;
  int i = 0;
  while (i < tamanho && escritos < capacidade - 1) {
    int usados;
    long c = leCaractere(s, tamanho, i, &usados);
    i += usados;
    if (c == '\t') c = ' ';
    if (c >= 0 && (c < 0x20 || c == 0x7F)) continue;
    if (c < 0 || (c >= 0x80 && c <= 0x9F) || c > 0xFF) c = '?';
    destino[escritos++] = static_cast<char>(c);
  }
  destino[escritos] = 0;
  return escritos;
}

bool utf8Valido(const char* origem, int tamanho) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(origem);
  int i = 0;
  while (i < tamanho) {
    int usados;
    if (leCaractere(s, tamanho, i, &usados) < 0) return false;
    i += usados;
  }
  return true;
}

int latin1ParaUtf8(const char* origem, int tamanho, char* destino, int capacidade) {
  if (capacidade <= 0) return 0;
  int escritos = 0;
  for (int i = 0; i < tamanho; ++i) {
    unsigned char c = static_cast<unsigned char>(origem[i]);
    if ((c < 0x20 && c != '\t') || (c >= 0x7F && c <= 0x9F)) c = '?';
    if (c < 0x80) {
      if (escritos + 1 > capacidade - 1) break;
      destino[escritos++] = static_cast<char>(c);
    } else {
      if (escritos + 2 > capacidade - 1) break;
      destino[escritos++] = static_cast<char>(0xC0 | (c >> 6));
      destino[escritos++] = static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  destino[escritos] = 0;
  return escritos;
}
