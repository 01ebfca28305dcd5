#include "bot/texto.h"

#include <cstdarg>
#include <cstdint>
#include <cstring>


unsigned char tabelaCaixa[256];

// Pares maiúscula/minúscula das letras acentuadas do Latin-1 que a tabela
// dobra. Ñ, Ý, Å, Æ, Ø e as demais ficam como estão.
static const char paresAcentuados[] =
    "\xc1\xe1\xc9\xe9\xcd\xed\xd3\xf3\xda\xfa"   // ÁáÉéÍíÓóÚú
    "\xc0\xe0\xc8\xe8\xcc\xec\xd2\xf2\xd9\xf9"   // ÀàÈèÌìÒòÙù
    "\xc3\xe3\xd5\xf5\xc7\xe7"                   // ÃãÕõÇç
    "\xc2\xe2\xca\xea\xce\xee\xd4\xf4\xdb\xfb"   // ÂâÊêÎîÔôÛû
    "\xc4\xe4\xcb\xeb\xcf\xef\xd6\xf6\xdc\xfc";  // ÄäËëÏïÖöÜü

void montaTabelaCaixa() {
  for (int i = 0; i < 256; i++) tabelaCaixa[i] = static_cast<unsigned char>(i);
  for (int k = 0; k < 26; k++) tabelaCaixa['A' + k] = static_cast<unsigned char>('a' + k);
  for (const char* p = paresAcentuados; p[0] != 0; p += 2)
    tabelaCaixa[static_cast<unsigned char>(p[0])] = static_cast<unsigned char>(p[1]);
}

int comparaPalavra(const char* a, const char* b) {
#if TEXTO_OITO_BYTES
  // Enquanto os bytes crus são iguais e nenhum é fim (NUL ou branco), a
  // caixa dobrada também é igual e não acaba: passa 8 de uma vez. A parada é
  // no primeiro byte diferente ou abaixo de 0x21 (os fins e os bytes de
  // controle, que o laço de sempre trata como qualquer outro); dali segue o
  // laço de sempre, com o mesmo resultado, salvo quando o byte da parada é o
  // mesmo fim nos dois textos: as palavras acabam juntas, iguais. Os 8 de b
  // só valem até onde são iguais aos de a, que não acabam antes: nenhum byte
  // depois do NUL de b entra na conta.
  const uint64_t uns = 0x0101010101010101ull, altos = 0x8080808080808080ull;
  uint64_t u, w;
  while (leOito(a, u) && leOito(b, w)) {
    const uint64_t diferentes = u ^ w;
    const uint64_t parada = diferentes | ((u - uns * 0x21) & ~u & altos);
    if (parada != 0) {
      const int bit = __builtin_ctzll(parada) & ~7;
      const unsigned char byte = static_cast<unsigned char>(u >> bit);
      if (((diferentes >> bit) & 0xff) == 0 && (byte == 0 || byte == ' ')) return 0;
      a += bit / 8;
      b += bit / 8;
      break;
    }
    a += 8;
    b += 8;
  }
#endif
  const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
  const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
  unsigned char ca, cb;
  for (;;) {
    ca = tabelaCaixa[*x];
    cb = tabelaCaixa[*y];
    if (ca == ' ') ca = 0;
    if (cb == ' ') cb = 0;
    if (ca == 0 || ca != cb) break;
    x++;
    y++;
  }
  if (ca == cb) return 0;
  return ca < cb ? -1 : 1;
}

char* escreveInteiro(char* destino, int valor) {
  // Magnitude em sem sinal: -2147483648 não cabe em int positivo.
  unsigned magnitude = static_cast<unsigned>(valor);
  if (valor < 0) {
    *destino++ = '-';
    magnitude = 0u - magnitude;
  }
  char digitos[10];
  int n = 0;
  do {
    digitos[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  while (n > 0) *destino++ = digitos[--n];
  return destino;
}

namespace {

// O destino de formata: guarda enquanto há lugar, mas consome tudo, para que
// o formato seja sempre processado até o fim.
struct TSaida {
  char* posicao;
  int restante;   // caracteres que ainda cabem, sem contar o terminador
  void poe(char c) {
    if (restante > 0) {
      *posicao++ = c;
      restante--;
    }
  }
  // Um trecho de uma vez: cada linha enviada passa por aqui, e byte a byte,
  // com o teste de lugar em cada um, o formata pesava na conta de cada linha.
  void poeTrecho(const char* trecho, size_t tamanho) {
    size_t cabe = static_cast<size_t>(restante);
    if (tamanho > cabe) tamanho = cabe;
    memcpy(posicao, trecho, tamanho);
    posicao += tamanho;
    restante -= static_cast<int>(tamanho);
  }
};

void poeInteiro(TSaida& saida, int valor) {
  char digitos[tamanhoMaximoInteiro];
  saida.poeTrecho(digitos, static_cast<size_t>(escreveInteiro(digitos, valor) - digitos));
}

}  // namespace

char* formata(char* buffer, int capacidade, const char* formato, ...) {
  if (capacidade <= 0) return buffer;
  TSaida saida{buffer, capacidade - 1};
  va_list argumentos;
  va_start(argumentos, formato);
  for (const char* f = formato; *f != 0; f++) {
    if (*f != '%') {
      const char* corrida = f;
      while (f[1] != 0 && f[1] != '%') f++;
      saida.poeTrecho(corrida, static_cast<size_t>(f + 1 - corrida));
      continue;
    }
    f++;
    switch (*f) {
      case 0:
        f--;   // '%' final: nada, e o laço termina no NUL
        break;
      case 'c':
        saida.poe(static_cast<char>(va_arg(argumentos, int)));
        break;
      case 'd':
        poeInteiro(saida, va_arg(argumentos, int));
        break;
      case 's': {
        const char* s = va_arg(argumentos, const char*);
        saida.poeTrecho(s, strlen(s));
        break;
      }
      case 't': {
        const char* nome = va_arg(argumentos, const char*);
        size_t n = 0;
        while (n < 16 && nome[n] != 0 && nome[n] != ' ') n++;
        saida.poeTrecho(nome, n);
        break;
      }
      default:   // "%%" e '%' seguido de outro byte: o byte vale como texto
        saida.poe(*f);
        break;
    }
  }
  va_end(argumentos);
  *saida.posicao = 0;
  return saida.posicao;
}

char* copiaLimite(char* destino, const char* origem, int tamanho) {
  if (tamanho <= 0) return destino;
  char* d = destino;
  for (int i = 0; i < tamanho - 1 && origem[i] != 0; i++) *d++ = origem[i];
  *d = 0;
  return d;
}

void preencheNome(char* campo, const char* origem, unsigned n) {
  unsigned i = 0;
  while (i < n && origem[i] != 0 && origem[i] != ' ') i++;
  memmove(campo, origem, i);
  memset(campo + i, ' ', n - i);
}

void preencheNome16(char* campo, const char* origem) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  const uint64_t uns = 0x0101010101010101ull, altos = 0x8080808080808080ull, brancos = uns * ' ';
  uint64_t palavra[2];
  memcpy(palavra, origem, 16);
  // Onde o nome acaba: o primeiro NUL ou branco. Em (x - 0x01..) & ~x &
  // 0x80.. o empréstimo de um byte nulo pode acender o bit alto de bytes mais
  // significativos, nunca de menos: lida com o primeiro byte no menos
  // significativo, o bit aceso mais baixo é sempre um achado de verdade. Os
  // bytes abaixo dele são do nome, ele e os de cima viram brancos.
  for (int k = 0; k < 2; ++k) {
    const uint64_t v = palavra[k], b = v ^ brancos;
    const uint64_t achados = (((v - uns) & ~v) | ((b - uns) & ~b)) & altos;
    if (achados == 0) continue;
    const uint64_t ficam = ((achados & (0 - achados)) >> 7) - 1;
    palavra[k] = (v & ficam) | (brancos & ~ficam);
    if (k == 0) palavra[1] = brancos;
    break;
  }
  memcpy(campo, palavra, 16);
#else
  preencheNome(campo, origem, 16);
#endif
}

char* copiaTexto(char* destino, const char* origem) {
  size_t n = strlen(origem);
  memcpy(destino, origem, n + 1);
  return destino + n;
}

char* copiaSemBrancos(char* destino, const char* origem, int tamanho) {
  if (tamanho <= 0) return destino;
  char* d = destino;
  for (int i = 0; i < tamanho - 1 && origem[i] != 0; i++)
    if (origem[i] != ' ') *d++ = origem[i];
  *d = 0;
  return d;
}
