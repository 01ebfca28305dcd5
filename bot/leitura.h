#ifndef BOT_LEITURA_H
#define BOT_LEITURA_H

// Uma leitura do servidor vista de uma vez: os mapas de bits dos seus bytes
// (mapeia, em leitura.cpp) e os trechos até cada CR ou LF achados adiante da
// linha que se cumpre (TAdiante), com o jogador das jogadas pedido ao cache.
//
// Invariantes: os mapas cobrem a leitura inteira, e depois do seu fim, até o
// fim da última palavra de 64 bits, os bytes contam como NUL; proximoNoMapa nunca
// devolve uma posição além de ate; os trechos de TAdiante são achados uma
// vez, em ordem, e o de k vale até o pedido do trecho k + 1; o que TAdiante
// pede ao cache é só dica: ele não escreve nada fora de si.

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "bot/diretorio.h"
#include "bot/tbot.h"
#include "bot/texto.h"
#include "comunica/comunica.h"
#include "jogo/jogador.h"
#include "jogo/palavras.h"

// O maior pedaço que se monta de uma vez: a leitura do laço. Um pedaço
// maior é montado em partes deste tamanho, o que dá o mesmo, já que a
// montagem anda byte a byte.
constexpr int tamanhoLeitura = 2048;

// Os mapas de uma leitura, achados numa passada só: o bit j da palavra w
// fala do byte 64w + j. Depois do fim da leitura, até o fim da última
// palavra, os bytes contam como NUL.
struct TMapas {
  uint64_t fins[tamanhoLeitura / 64];     // CR ou LF
  uint64_t brancos[tamanhoLeitura / 64];  // o branco
  uint64_t separa[tamanhoLeitura / 64];   // o que acaba um nome: branco, NUL, CR ou LF
};

// Acha os três mapas dos n bytes (1 a tamanhoLeitura) de dados.
void mapeia(const char* dados, int n, TMapas& m);

// A primeira posição de [i, ate) cujo bit está aceso no mapa (apagado, com
// apagado), ou ate. ate não passa do fim da leitura. A busca quase sempre
// acaba na palavra de i; a que passa dela fica fora da linha.
template <bool apagado>
ROBO_FORA_DE_LINHA int proximoNoMapaAdiante(const uint64_t* mapa, int i, int ate) {
  for (int w = (i >> 6) + 1; w << 6 < ate; ++w) {
    const uint64_t b = apagado ? ~mapa[w] : mapa[w];
    if (b != 0) {
      const int r = (w << 6) + __builtin_ctzll(b);
      return r < ate ? r : ate;
    }
  }
  return ate;
}

template <bool apagado>
inline int proximoNoMapa(const uint64_t* mapa, int i, int ate) {
  if (i >= ate) return ate;
  const uint64_t b = (apagado ? ~mapa[i >> 6] : mapa[i >> 6]) >> (i & 63);
  if (b == 0) return proximoNoMapaAdiante<apagado>(mapa, i, ate);
  const int r = i + __builtin_ctzll(b);
  return r < ate ? r : ate;
}

// O campo do nome de largura caracteres (1 a 16) em origem, completado com
// brancos; com cabem16, os 16 bytes de origem existem.
inline void montaNome(char* nome, const char* origem, int largura, bool cabem16) {
#if defined(__SSE2__)
  if (cabem16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(origem));
    const __m128i posicoes = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m128i fica = _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(largura)), posicoes);
    const __m128i campo = _mm_or_si128(_mm_and_si128(fica, v), _mm_andnot_si128(fica, _mm_set1_epi8(' ')));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(nome), campo);
    return;
  }
#else
  (void)cabem16;
#endif
  for (int i = 0; i < 16; ++i) nome[i] = i < largura ? origem[i] : ' ';
}

// As linhas de uma leitura, vistas adiante da que se cumpre: cada trecho até
// um CR ou LF é achado uma vez só, aqui, nos mapas da leitura, e o jogador
// de uma linha "Um" é pedido ao cache em três passos, enquanto as linhas de
// antes se cumprem: a casa do atalho seis linhas antes, o registro do
// candidato dessa casa quatro antes, a janela da ordem dele (a posição e as
// 30 seguintes, que a escolha da palavra troca) duas antes. Os pedidos são
// dica: nada muda. Um candidato é lido só na hora do seu passo, do atalho de
// então, e por isso é sempre um jogador vivo, mesmo que uma linha do meio
// tenha tirado outro.
//
// Do trecho que começa uma linha (nenhuma em curso quando ele começa) e
// acaba nesta leitura, o que o cumprimento leria já sai daqui: onde a linha
// começa depois dos brancos e, numa "Um" de até maximoLinhaRecebida
// caracteres com usuário, o campo do nome, o seu espalhamento e onde começa
// o texto. Tudo isso só depende dos bytes do próprio trecho, que o
// cumprimento das linhas de antes não toca (ele só escreve NUL nos trechos
// dele).
class TAdiante {
public:
  struct TTrecho {
    int fim;        // o CR ou LF que acaba o trecho, ou o fim da leitura
    int inicio;     // o primeiro byte do trecho que não é branco, ou fim
    // Onde começa o trecho seguinte que não é vazio: os CR e LF logo depois
    // de fim não mudam nada, porque depois de um fim de linha nenhuma linha
    // de dois ou mais caracteres está em curso.
    int seguinte;
    bool jogada;    // nome, espalhamento e texto valem
    int texto;
    uint64_t espalhamento;
    Nome16 nome;
  };

  TAdiante(const char* dados, int n, const TMapas& mapas)
      : dados(dados), n(n), mapas(mapas), cursor(0), achados(0), acabou(false) {}

  // O trecho k (contado desde o começo da leitura; o trecho k começa no
  // seguinte do k - 1). Chamado com k = 0, 1, 2, ..., uma vez cada; o
  // trecho vale até a chamada seguinte.
  const TTrecho& trecho(int k) {
    while (achados <= k + distanciaCasa && !acabou) acha();
    if (k + distanciaRegistro < achados) antecipaRegistro(trechos[(k + distanciaRegistro) % tamanho]);
    if (k + distanciaOrdem < achados) antecipaOrdem(trechos[(k + distanciaOrdem) % tamanho]);
    return trechos[k % tamanho];
  }

private:
  enum { distanciaCasa = 6, distanciaRegistro = 4, distanciaOrdem = 2, tamanho = 8 };
  // O trecho que se cumpre e os achados adiante dele cabem juntos no anel.
  static_assert(tamanho > distanciaCasa, "o anel dos trechos sobrescreveria o de agora");

  void acha() {
    TTrecho& t = trechos[achados % tamanho];
    const int q = proximoNoMapa<false>(mapas.fins, cursor, n);
    t.fim = q;
    t.inicio = cursor < q && dados[cursor] != ' ' ? cursor : proximoNoMapa<true>(mapas.brancos, cursor, q);
    t.jogada = false;
    ++achados;
    if (q == n) {
      t.seguinte = n;
      acabou = true;
      return;
    }
    analisaJogada(t);
    if (t.jogada) antecipaCasa(t.espalhamento);
    const int s = proximoNoMapa<true>(mapas.fins, q + 1, n);
    t.seguinte = s;
    if (s == n) acabou = true;
    else cursor = s;
  }

  // "Um<sala> <usuario> <texto>": o usuário é a segunda palavra, e o texto
  // começa na terceira (ou é vazio, no fim da linha ou num NUL).
  void analisaJogada(TTrecho& t) const {
    const int a = t.inicio, q = t.fim;
    if (q - a < 3 || q - a > maximoLinhaRecebida || dados[a] != 'U' || dados[a + 1] != 'm') return;
    const int fimSala = proximoNoMapa<false>(mapas.separa, a + 2, q);
    if (fimSala == q || dados[fimSala] != ' ') return;
    const int usuario = dados[fimSala + 1] != ' ' ? fimSala + 1 : proximoNoMapa<true>(mapas.brancos, fimSala, q);
    if (usuario == q || dados[usuario] == 0) return;
    const int fimUsuario = proximoNoMapa<false>(mapas.separa, usuario, q);
    montaNome(t.nome, dados + usuario, fimUsuario - usuario < 16 ? fimUsuario - usuario : 16, n - usuario >= 16);
    t.espalhamento = espalhaChave(t.nome);
    if (fimUsuario == q || dados[fimUsuario] != ' ')
      t.texto = fimUsuario;
    else
      t.texto = dados[fimUsuario + 1] != ' ' ? fimUsuario + 1 : proximoNoMapa<true>(mapas.brancos, fimUsuario, q);
    t.jogada = true;
  }

  static void antecipaRegistro(const TTrecho& t) {
    if (!t.jogada) return;
    // A linha do registro que a resposta toca (a parte do temporizador fica
    // na linha de antes).
    if (TJogador* j = candidatoNaCasa(t.espalhamento)) __builtin_prefetch(&j->ordem);
  }

  // A troca da escolha da palavra toca a janela à frente da posição (até 30
  // posições, três linhas), não só a da posição.
  static void antecipaOrdem(const TTrecho& t) {
    if (!t.jogada) return;
    TJogador* j = candidatoNaCasa(t.espalhamento);
    if (j == nullptr) return;
    const int32_t ultima = ListaPalavras.quantidade - 1;
    const int32_t p = j->posicao;
    __builtin_prefetch(j->ordem + p);
    __builtin_prefetch(j->ordem + (p + 15 < ultima ? p + 15 : ultima));
    __builtin_prefetch(j->ordem + (p + 30 < ultima ? p + 30 : ultima));
  }

  const char* dados;
  int n;
  const TMapas& mapas;
  int cursor;   // onde começa o trecho seguinte aos achados
  int achados;  // trechos achados até agora
  bool acabou;  // o último trecho, que vai até o fim da leitura, já foi achado
  TTrecho trechos[tamanho];
};

#endif
