#ifndef BOT_TEXTO_H
#define BOT_TEXTO_H

// Serviços de texto sobre cadeias de bytes Latin-1.
//
// Nenhuma operação aloca memória nem falha: todas escrevem em buffers do
// chamador e nunca passam do tamanho dado; o que não cabe é cortado e o texto
// gravado fica sempre terminado (quando há ao menos um byte de espaço).
// "O fim" de um texto escrito é o endereço do NUL gravado depois dele, onde o
// chamador pode continuar escrevendo.
//
// tabelaCaixa é montada uma vez no início, antes de qualquer comparação, e só
// é lida depois.

#include <cstdint>

// Campo de nome de 16 bytes: o nome seguido de brancos, sem terminador;
// 16 brancos é o nome vazio. Comparado como 16 bytes sem sinal.
typedef char Nome16[16];

extern unsigned char tabelaCaixa[256];

// Varredura de textos 8 bytes por vez, numa palavra de 64 bits em que o
// primeiro byte do texto é o byte baixo. Onde o compilador não dá a ordem dos
// bytes nem uma leitura solta de 8 bytes sem chamada, TEXTO_OITO_BYTES é 0 e
// quem varre fica só no laço byte a byte.
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define TEXTO_OITO_BYTES 1
#else
#define TEXTO_OITO_BYTES 0
#endif

#if TEXTO_OITO_BYTES
#if defined(__SANITIZE_ADDRESS__)
#define TEXTO_FORA_DO_ASAN __attribute__((no_sanitize_address))
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TEXTO_FORA_DO_ASAN __attribute__((no_sanitize_address))
#endif
#endif
#ifndef TEXTO_FORA_DO_ASAN
#define TEXTO_FORA_DO_ASAN
#endif

// Os 8 bytes a partir de p em v, quando eles não cruzam uma fronteira de
// 4 KiB; false, sem ler nada, quando cruzariam. Os textos varridos não dizem
// quantos bytes há depois do NUL: os 8 lidos podem passar do fim do texto e
// do objeto que o guarda. Não falham porque o sistema protege a memória por
// página, de 4 KiB ou de um múltiplo disso: se o byte p se lê, a página
// inteira se lê, e um trecho que não sai dela também. Quem chama só usa os
// bytes até o primeiro NUL que achar; os de depois são de outro objeto, ou
// nem foram escritos. O AddressSanitizer acusaria a leitura além do objeto:
// esta leitura, e só ela, fica fora dele.
TEXTO_FORA_DO_ASAN inline bool leOito(const char* p, uint64_t& v) {
  typedef uint64_t __attribute__((may_alias, aligned(1))) TSolto;
  if ((reinterpret_cast<uintptr_t>(p) & 4095u) > 4096u - 8u) return false;
  v = *reinterpret_cast<const TSolto*>(p);
  return true;
}

// Bit 7 aceso nos bytes de v iguais ao byte que repetido tem em cada byte.
// Só o bit aceso mais baixo é garantido: acima dele pode haver falsos (o
// empréstimo da subtração passa de um byte ao seguinte), por isso quem usa
// toma sempre o primeiro achado, com __builtin_ctzll.
inline uint64_t bytesIguais(uint64_t v, uint64_t repetido) {
  const uint64_t uns = 0x0101010101010101ull, altos = 0x8080808080808080ull;
  const uint64_t x = v ^ repetido;
  return (x - uns) & ~x & altos;
}

const uint64_t oitoNuls = 0;
const uint64_t oitoBrancos = 0x2020202020202020ull;
const uint64_t oitoIguais = 0x3d3d3d3d3d3d3d3dull;
#endif

void montaTabelaCaixa();

// Compara só a primeira palavra de cada texto, com caixa dobrada; o branco
// termina a palavra como o NUL. Resultado -1, 0 ou 1.
int comparaPalavra(const char* a, const char* b);

// Diretivas: %% %c %d %s %t (nome até o primeiro branco, no máximo 16 bytes).
char* formata(char* buffer, int capacidade, const char* formato, ...);

// Os caracteres de valor em decimal, como os de "%d" em formata (o '-' e os
// dígitos, sem zeros à esquerda), a partir de destino, sem NUL; devolve o
// fim. Nunca mais de tamanhoMaximoInteiro ("-2147483648").
const int tamanhoMaximoInteiro = 11;
char* escreveInteiro(char* destino, int valor);

char* copiaLimite(char* destino, const char* origem, int tamanho);
void preencheNome(char* campo, const char* origem, unsigned n);
// O mesmo campo que preencheNome(campo, origem, 16), montado em duas
// palavras de 64 bits em vez de byte a byte: quem em seguida lê o campo em
// palavras (o espalhamento do atalho) não espera a memória juntar os bytes.
// Lê sempre os 16 bytes de origem, haja NUL ou branco antes: quem chama
// garante que existem.
void preencheNome16(char* campo, const char* origem);
char* copiaTexto(char* destino, const char* origem);
char* copiaSemBrancos(char* destino, const char* origem, int tamanho);

#endif
