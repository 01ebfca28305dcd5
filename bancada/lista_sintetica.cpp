// As palavras saem de i escrito em base 16 com as letras a..p (o que as faz
// distintas), fechado por uma letra de q..z e seguido de letras de enchimento, para que os tamanhos variem como num
// dicionário de verdade e as comparações não parem todas no primeiro byte.

#include "bancada/lista_sintetica.h"

#include <cstddef>
#include <new>

#include "jogo/palavras.h"

int palavraSintetica(int32_t i, char* destino) {
  uint32_t x = static_cast<uint32_t>(i);
  // Embaralha os dígitos para que a ordem do arquivo não seja a alfabética.
  uint32_t h = x * 2654435761u;
  int n = 0;
  destino[n++] = static_cast<char>('a' + h % 26);
  do {
    destino[n++] = static_cast<char>('a' + x % 16);
    x /= 16;
  } while (x != 0);
  // O fecho fica fora de a..p: a primeira letra assim depois da inicial marca
  // onde os dígitos acabam, e duas palavras iguais teriam o mesmo i.
  destino[n++] = static_cast<char>('q' + (h >> 4) % 10);
  int extra = static_cast<int>((h >> 8) % 6);
  for (int k = 0; k < extra && n < 15; k++) destino[n++] = static_cast<char>('a' + (h >> (12 + 3 * k)) % 26);
  while (n < 5) destino[n++] = 'a';
  destino[n] = 0;
  return n;
}

bool montaListaSintetica(int32_t n) {
  char** entradas = new (std::nothrow) char*[n];
  char* bloco = new (std::nothrow) char[static_cast<std::size_t>(n) * 16];
  if (entradas == nullptr || bloco == nullptr) {
    delete[] entradas;
    delete[] bloco;
    return false;
  }
  char* p = bloco;
  for (int32_t i = 0; i < n; i++) {
    entradas[i] = p;
    p += palavraSintetica(i, p) + 1;
  }
  ListaPalavras.quantidade = n;
  ListaPalavras.entradas = entradas;
  ListaPalavras.bloco = bloco;
  return true;
}
