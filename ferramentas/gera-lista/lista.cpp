#include "ferramentas/gera-lista/lista.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "bot/texto.h"

namespace {

// As minúsculas que o robô conhece são as imagens da sua tabela de caixa:
// a letra que alguma maiúscula vira. Assim Ñ/ñ, que a tabela não dobra, fica
// de fora: o robô não aceitaria "Ñ" por "ñ" como aceita "Á" por "á".
bool minuscula[256];
bool letrasProntas = false;

void preparaLetras() {
  if (letrasProntas) return;
  if (tabelaCaixa[0x41] != 0x61) montaTabelaCaixa();   // 'A' ainda não dobrada
  for (int b = 0; b < 256; b++)
    if (tabelaCaixa[b] != b) minuscula[tabelaCaixa[b]] = true;
  letrasProntas = true;
}

bool ehMaiuscula(unsigned char c) { return tabelaCaixa[c] != c; }
bool ehLetraRobo(unsigned char c) { return minuscula[c] || ehMaiuscula(c); }

// Letras do Latin-1 fora da tabela (ñ, ß, å, æ, ø, ÿ ...): de 0xC0 a 0xFF,
// menos os sinais × e ÷.
bool ehLetraLatin1(unsigned char c) { return c >= 0xC0 && c != 0xD7 && c != 0xF7; }

bool ehVogal(unsigned char c) {
  c = tabelaCaixa[c];
  if (c != 0 && std::strchr("aeiouy", c) != nullptr) return true;
  return (c >= 0xE0 && c <= 0xE6) || (c >= 0xE8 && c <= 0xEF) || (c >= 0xF2 && c <= 0xF6) ||
         (c >= 0xF9 && c <= 0xFC);
}

bool ehBrancoDePonta(unsigned char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Tamanho da sequência UTF-8 que começa em p (com fim em fim), ou 0 se ela
// não é válida: sem formas longas demais, sem substitutos, até U+10FFFF.
int sequenciaUtf8(const unsigned char* p, const unsigned char* fim, uint32_t* ponto) {
  unsigned char c = p[0];
  if (c < 0x80) {
    *ponto = c;
    return 1;
  }
  int n;
  uint32_t valor;
  unsigned char menor = 0x80, maior = 0xBF;   // limites do segundo byte
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    valor = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    valor = c & 0x0F;
    if (c == 0xE0) menor = 0xA0;
    if (c == 0xED) maior = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    valor = c & 0x07;
    if (c == 0xF0) menor = 0x90;
    if (c == 0xF4) maior = 0x8F;
  } else {
    return 0;
  }
  if (fim - p < n) return 0;
  for (int i = 1; i < n; i++) {
    unsigned char d = p[i];
    if (i == 1 ? (d < menor || d > maior) : (d < 0x80 || d > 0xBF)) return 0;
    valor = (valor << 6) | (d & 0x3F);
  }
  *ponto = valor;
  return n;
}

bool ehUtf8(const unsigned char* p, const unsigned char* fim, bool* temAlto) {
  *temAlto = false;
  while (p < fim) {
    uint32_t ponto;
    int n = sequenciaUtf8(p, fim, &ponto);
    if (n == 0) return false;
    if (n > 1) *temAlto = true;
    p += n;
  }
  return true;
}

// Abreviações de minúsculas que têm vogal e por isso passariam por palavra;
// as sem vogal (km, sr, d) a regra da vogal já tira.
const char* const abreviacoes[] = {"etc", "obs", "p\xe1g", "cia", "ltda", "dra", "sra", "prof", "profa"};

bool ehAbreviacao(const char* palavra) {
  for (const char* a : abreviacoes)
    if (std::strcmp(palavra, a) == 0) return true;
  return false;
}

// Os dígrafos de um som só, que não pesam como encontro de consoantes.
bool ehDigrafo(unsigned char a, unsigned char b) {
  return (b == 'h' && (a == 'c' || a == 'l' || a == 'n')) || (a == b && (a == 'r' || a == 's'));
}

}  // namespace

TVeredito avaliaLinha(const char* linha, int tamanho, char* destino, TCodificacao* codificacao) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(linha);
  const unsigned char* fim = p + tamanho;
  // A marca de ordem de bytes do UTF-8, que alguns editores põem no começo.
  if (fim - p >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) p += 3;
  while (p < fim && ehBrancoDePonta(*p)) p++;
  while (fim > p && ehBrancoDePonta(fim[-1])) fim--;
  *codificacao = codificacaoAscii;
  if (p == fim) return palavraVazia;
  // Em UTF-8 uma letra acentuada tem dois bytes: a linha pode ter o dobro.
  if (fim - p > 2 * maximoPalavra) return palavraLonga;

  bool temAlto = false;
  bool utf8 = ehUtf8(p, fim, &temAlto);
  if (utf8 && temAlto) *codificacao = codificacaoUtf8;
  else if (!utf8) *codificacao = codificacaoLatin1;

  int n = 0;
  bool foraDoLatin1 = false;
  while (p < fim) {
    uint32_t ponto = *p;
    int passo = 1;
    if (*codificacao == codificacaoUtf8) passo = sequenciaUtf8(p, fim, &ponto);
    p += passo;
    if (ponto == 0) return palavraSimbolo;   // um NUL cortaria a palavra
    if (ponto > 0xFF) {
      foraDoLatin1 = true;
      continue;
    }
    if (n == maximoPalavra) return palavraLonga;
    destino[n++] = static_cast<char>(ponto);
  }
  destino[n] = 0;
  if (foraDoLatin1) return palavraForaDoLatin1;
  return avaliaPalavra(destino);
}

TVeredito avaliaPalavra(const char* palavra) {
  preparaLetras();
  const unsigned char* p = reinterpret_cast<const unsigned char*>(palavra);
  int letras = 0, maiusculas = 0;
  bool simbolo = false, semCaixa = false, vogal = false;
  int n = 0;
  for (; p[n] != 0; n++) {
    unsigned char c = p[n];
    if (c == '-') {
      // Hífen só entre duas letras: bem-te-vi sim; -ismo, ex- e a--b não.
      bool antes = n > 0 && ehLetraRobo(p[n - 1]);
      bool depois = ehLetraRobo(p[n + 1]);
      if (!antes || !depois) simbolo = true;
    } else if (ehLetraRobo(c)) {
      letras++;
      if (ehMaiuscula(c)) maiusculas++;
      if (ehVogal(c)) vogal = true;
    } else if (ehLetraLatin1(c)) {
      semCaixa = true;
    } else {
      simbolo = true;
    }
  }
  if (n == 0) return palavraVazia;
  if (n > maximoPalavra) return palavraLonga;
  if (simbolo) return palavraSimbolo;
  if (semCaixa) return palavraLetraSemCaixa;
  if (maiusculas > 0) return maiusculas == letras ? palavraSigla : palavraNomeProprio;
  if (!vogal || ehAbreviacao(palavra)) return palavraAbreviacao;
  return palavraAceita;
}

int notaDificuldade(const char* palavra) {
  preparaLetras();
  const unsigned char* p = reinterpret_cast<const unsigned char*>(palavra);
  int nota = 0;
  for (int i = 0; p[i] != 0; i++) {
    unsigned char c = p[i];
    nota += 2;                                   // cada caractere digitado
    if (c >= 0xC0) nota += 3;                    // acento ou cedilha
    if (c == 'k' || c == 'w' || c == 'y') nota += 2;
    if (c == 'x' || c == 'z' || c == 'q') nota += 1;
    if (c == '-') nota += 2;
    // Encontro de consoantes: cada consoante colada à anterior.
    if (i > 0 && c != '-' && p[i - 1] != '-' && !ehVogal(c) && !ehVogal(p[i - 1]) &&
        !ehDigrafo(p[i - 1], c))
      nota += 2;
  }
  return nota;
}

TPalavras::TPalavras()
    : bloco(nullptr), usados(0), capacidadeBloco(0), inicios(nullptr), notas(nullptr), total(0),
      capacidadeInicios(0) {}

TPalavras::~TPalavras() {
  std::free(bloco);
  std::free(inicios);
  std::free(notas);
}

bool TPalavras::acrescenta(const char* palavra) {
  int64_t n = static_cast<int64_t>(std::strlen(palavra)) + 1;
  if (usados + n > capacidadeBloco) {
    int64_t nova = capacidadeBloco < 65536 ? 65536 : capacidadeBloco * 2;
    while (nova < usados + n) nova *= 2;
    char* maior = static_cast<char*>(std::realloc(bloco, static_cast<size_t>(nova)));
    if (maior == nullptr) return false;
    bloco = maior;
    capacidadeBloco = nova;
  }
  if (total == capacidadeInicios) {
    if (capacidadeInicios > INT32_MAX / 2) return false;
    int32_t nova = capacidadeInicios < 4096 ? 4096 : capacidadeInicios * 2;
    int64_t* maior =
        static_cast<int64_t*>(std::realloc(inicios, static_cast<size_t>(nova) * sizeof *inicios));
    if (maior == nullptr) return false;
    inicios = maior;
    capacidadeInicios = nova;
  }
  std::memcpy(bloco + usados, palavra, static_cast<size_t>(n));
  inicios[total++] = usados;
  usados += n;
  return true;
}

int TPalavras::ordena() {
  // Longa de propósito: as notas, a ordem e o corte das repetidas usam os
  // mesmos dois vetores temporários, que se liberam num lugar só.
  std::free(notas);
  notas = static_cast<int*>(std::malloc(static_cast<size_t>(total > 0 ? total : 1) * sizeof *notas));
  int64_t* ordem = static_cast<int64_t*>(
      std::malloc(static_cast<size_t>(total > 0 ? total : 1) * sizeof *ordem));
  if (notas == nullptr || ordem == nullptr) {
    std::free(ordem);
    return -1;
  }
  const char* b = bloco;
  // Primeiro pela comparação do robô, a ordem de leitura desempatando: das
  // que ele toma pela mesma palavra fica a primeira lida.
  // Num dicionário sem nenhuma palavra inicios ainda é nulo.
  if (total > 0) std::memcpy(ordem, inicios, static_cast<size_t>(total) * sizeof *ordem);
  std::sort(ordem, ordem + total, [b](int64_t x, int64_t y) {
    int c = comparaPalavra(b + x, b + y);
    return c != 0 ? c < 0 : x < y;
  });
  int32_t unicas = 0;
  for (int32_t i = 0; i < total; i++)
    if (unicas == 0 || comparaPalavra(b + ordem[unicas - 1], b + ordem[i]) != 0)
      ordem[unicas++] = ordem[i];
  int repetidas = total - unicas;
  total = unicas;

  // Depois pela nota; na mesma nota, pela ordem do robô, que entre palavras
  // distintas nunca empata.
  for (int32_t i = 0; i < total; i++) {
    inicios[i] = ordem[i];
    ordem[i] = i;
    notas[i] = notaDificuldade(b + inicios[i]);
  }
  const int64_t* pos = inicios;
  const int* nt = notas;
  std::sort(ordem, ordem + total, [b, pos, nt](int64_t x, int64_t y) {
    if (nt[x] != nt[y]) return nt[x] < nt[y];
    return comparaPalavra(b + pos[x], b + pos[y]) < 0;
  });
  // Aplica a permutação: inicios e notas passam à ordem final.
  int64_t* novosInicios = static_cast<int64_t*>(
      std::malloc(static_cast<size_t>(total > 0 ? total : 1) * sizeof *novosInicios));
  int* novasNotas =
      static_cast<int*>(std::malloc(static_cast<size_t>(total > 0 ? total : 1) * sizeof *novasNotas));
  if (novosInicios == nullptr || novasNotas == nullptr) {
    std::free(ordem);
    std::free(novosInicios);
    std::free(novasNotas);
    return -1;
  }
  for (int32_t i = 0; i < total; i++) {
    novosInicios[i] = inicios[ordem[i]];
    novasNotas[i] = notas[ordem[i]];
  }
  std::free(ordem);
  std::free(inicios);
  std::free(notas);
  inicios = novosInicios;
  notas = novasNotas;
  capacidadeInicios = total;
  return repetidas;
}

void escolhePosicoes(int32_t de, int32_t ate, int32_t n, uint64_t semente, int32_t* posicoes) {
  // splitmix64: pequeno, com a sequência fixada aqui, igual em todo
  // compilador (as distribuições da biblioteca padrão não são).
  uint64_t estado = semente;
  int64_t largura = static_cast<int64_t>(ate) - de;
  for (int32_t k = 0; k < n; k++) {
    estado += 0x9E3779B97F4A7C15ull;
    uint64_t z = estado;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    int64_t baixo = de + largura * k / n;
    int64_t alto = de + largura * (k + 1) / n;
    posicoes[k] = static_cast<int32_t>(baixo + static_cast<int64_t>(z % static_cast<uint64_t>(alto - baixo)));
  }
}

namespace {

// As notas da faixa, cada uma com a primeira posição e quantas palavras tem.
struct TGrupo {
  int32_t inicio;
  int32_t quantas;
  int32_t levadas;
};

}  // namespace

int32_t contaNaFaixa(const TPalavras& palavras, int notaDe, int notaAte) {
  int32_t n = 0;
  for (int32_t i = 0; i < palavras.quantidade(); i++)
    if (palavras.nota(i) >= notaDe && palavras.nota(i) <= notaAte) n++;
  return n;
}

bool escolheEntradas(const TPalavras& palavras, int notaDe, int notaAte, int32_t n,
                     uint64_t semente, int32_t* posicoes) {
  // Longa de propósito: os grupos por nota e o sorteio dentro deles dividem
  // o vetor temporário dos grupos, que se libera num lugar só.
  // Uma nota por grupo; as notas ficam em [notaDe, notaAte], que é pequeno.
  int32_t m = 0;
  TGrupo* grupos = static_cast<TGrupo*>(
      std::malloc(static_cast<size_t>(notaAte - notaDe + 1) * sizeof(TGrupo)));
  if (grupos == nullptr) return false;
  for (int32_t i = 0; i < palavras.quantidade(); i++) {
    int nota = palavras.nota(i);
    if (nota < notaDe || nota > notaAte) continue;
    if (m == 0 || palavras.nota(grupos[m - 1].inicio) != nota) grupos[m++] = {i, 0, 0};
    grupos[m - 1].quantas++;
  }
  // Partes iguais; a nota que tem menos que a parte dá tudo, e a parte das
  // outras cresce, até nenhuma mais ficar curta.
  int32_t resta = n;
  int32_t ativos = m;
  bool mudou = true;
  while (mudou && ativos > 0) {
    mudou = false;
    int32_t parte = resta / ativos;
    for (int32_t g = 0; g < m; g++) {
      if (grupos[g].levadas == 0 && grupos[g].quantas <= parte) {
        grupos[g].levadas = grupos[g].quantas;
        resta -= grupos[g].quantas;
        ativos--;
        mudou = true;
      }
    }
  }
  // O que sobra da divisão vai espaçado pelos grupos ativos.
  int32_t j = 0;
  int32_t totalAtivos = ativos;
  for (int32_t g = 0; g < m && totalAtivos > 0; g++) {
    if (grupos[g].levadas != 0) continue;
    int64_t ate = static_cast<int64_t>(resta) * (j + 1) / totalAtivos;
    int64_t de = static_cast<int64_t>(resta) * j / totalAtivos;
    grupos[g].levadas = static_cast<int32_t>(ate - de);
    j++;
  }
  int32_t k = 0;
  for (int32_t g = 0; g < m; g++) {
    if (grupos[g].levadas == 0) continue;
    uint64_t sementeGrupo =
        semente ^ (static_cast<uint64_t>(palavras.nota(grupos[g].inicio)) * 0xD1B54A32D192ED03ull);
    escolhePosicoes(grupos[g].inicio, grupos[g].inicio + grupos[g].quantas, grupos[g].levadas,
                    sementeGrupo, posicoes + k);
    k += grupos[g].levadas;
  }
  std::free(grupos);
  return true;
}
