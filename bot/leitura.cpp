// Os mapas de bits de uma leitura, 16 bytes por vez onde há SSE2.

#include "bot/leitura.h"

#include <cstring>

// Turns n bytes into three bitmaps, 64 bytes per word: bit j of word w stands for byte 64*w+j.
// Each map needs room for n/64 words rounded up; with n zero nothing is written.
void mapeia(const char* dados, int n, TMapas& m) {
  for (int w = 0; 64 * w < n; ++w) {
    const char* p = dados + 64 * w;
    char resto[64];
    // A short last block is read from a zero-filled copy, so the 16-byte loads stay inside valid
    // memory. The padding counts as NUL: with n = 70, separa[1] has bits 6 to 63 set, while fins
    // and brancos stay clear there.
    if (n - 64 * w < 64) {
      memset(resto, 0, sizeof resto);
      memcpy(resto, p, static_cast<size_t>(n - 64 * w));
      p = resto;
    }
    uint64_t fins = 0, brancos = 0, separa = 0;
#if defined(__SSE2__)
    for (int j = 0; j < 4; ++j) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * j));
      const __m128i fim = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\n')));
      const __m128i branco = _mm_cmpeq_epi8(v, _mm_set1_epi8(' '));
      const __m128i nulo = _mm_cmpeq_epi8(v, _mm_setzero_si128());
      // Each group yields 16 bits, shifted to its place: byte 3 of group 2 becomes bit 35.
      fins |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(fim))) << (16 * j);
      brancos |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(branco))) << (16 * j);
      separa |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(fim, _mm_or_si128(branco, nulo)))))
                << (16 * j);
    }
#else
    for (int j = 0; j < 64; ++j) {
      const uint64_t bit = 1ull << j;
      if (p[j] == '\r' || p[j] == '\n') fins |= bit;
      if (p[j] == ' ') brancos |= bit;
      if (p[j] == 0 || p[j] == ' ' || p[j] == '\r' || p[j] == '\n') separa |= bit;
    }
#endif
    m.fins[w] = fins;
    m.brancos[w] = brancos;
    m.separa[w] = separa;
  }
}
