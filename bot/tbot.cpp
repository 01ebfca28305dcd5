// TBot: a montagem das linhas do servidor, os sete códigos e a única forma de
// linha que o robô manda.

#include "bot/tbot.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "bot/diretorio.h"
#include "bot/envio.h"
#include "bot/processo.h"
#include "bot/sala.h"
#include "bot/texto.h"
#include "jogo/jogador.h"
#include "jogo/palavras.h"

TBot* bot = nullptr;

namespace {

// Pula a palavra que começa em p e os brancos depois dela: o resultado é o
// começo da palavra seguinte, ou o NUL.
const char* palavraSeguinte(const char* p) {
  while (*p != 0 && *p != ' ') p++;
  while (*p == ' ') p++;
  return p;
}

// O maior pedaço que se monta de uma vez: a leitura do laço. Um pedaço
// maior é montado em partes deste tamanho, o que dá o mesmo, já que a
// montagem anda byte a byte.
const int tamanhoLeitura = 2048;

// Os mapas de uma leitura, achados numa passada só: o bit j da palavra w
// fala do byte 64w + j. Depois do fim da leitura, até o fim da última
// palavra, os bytes contam como NUL.
struct TMapas {
  uint64_t fins[tamanhoLeitura / 64];     // CR ou LF
  uint64_t brancos[tamanhoLeitura / 64];  // o branco
  uint64_t separa[tamanhoLeitura / 64];   // o que acaba um nome: branco, NUL, CR ou LF
};

void mapeia(const char* dados, int n, TMapas& m) {
  for (int w = 0; 64 * w < n; ++w) {
    const char* p = dados + 64 * w;
    char resto[64];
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

// A primeira posição de [i, ate) cujo bit está aceso no mapa (apagado, com
// apagado), ou ate. ate não passa do fim da leitura. A busca quase sempre
// acaba na palavra de i; a que passa dela fica fora da linha.
template <bool apagado>
__attribute__((noinline)) int proximoAdiante(const uint64_t* mapa, int i, int ate) {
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
inline int proximo(const uint64_t* mapa, int i, int ate) {
  if (i >= ate) return ate;
  const uint64_t b = (apagado ? ~mapa[i >> 6] : mapa[i >> 6]) >> (i & 63);
  if (b == 0) return proximoAdiante<apagado>(mapa, i, ate);
  const int r = i + __builtin_ctzll(b);
  return r < ate ? r : ate;
}

// O campo do nome de largura caracteres (1 a 16) em origem, completado com
// brancos; com cabem16, os 16 bytes de origem existem.
void montaNome(char* nome, const char* origem, int largura, bool cabem16) {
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

// O tamanho do nome de um campo: até o primeiro branco ou NUL, no máximo 16.
int tamanhoDoNome(const char* nome) {
#if defined(__SSE2__)
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(nome));
  const __m128i fim = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(v, _mm_setzero_si128()));
  return __builtin_ctz(static_cast<unsigned>(_mm_movemask_epi8(fim)) | 0x10000u);
#else
  int n = 0;
  while (n < 16 && nome[n] != 0 && nome[n] != ' ') n++;
  return n;
#endif
}

// A única forma de linha que sai: o nome até o primeiro branco (no máximo
// 16), um branco, o texto, tudo cortado em limiteLinhaEnviada caracteres, e
// CR LF. Os pedaços vão direto para a fila, sem passar por um buffer.
void enviaLinha(const char* nome, const char* texto) {
  const int tamanhoNome = tamanhoDoNome(nome);
  const int tamanhoTexto = static_cast<int>(strnlen(texto, static_cast<size_t>(limiteLinhaEnviada - tamanhoNome - 1)));
  const int tamanhoLinha = tamanhoNome + 1 + tamanhoTexto + 2;
  // Montada no anel quando cabe ali em seguida (o que vale o mesmo que
  // mandá-la aos pedaços); senão, os pedaços, que podem esvaziar a fila.
  if (char* destino = bot->lugarNaFila(tamanhoLinha)) {
    memcpy(destino, nome, static_cast<size_t>(tamanhoNome));
    destino[tamanhoNome] = ' ';
    memcpy(destino + tamanhoNome + 1, texto, static_cast<size_t>(tamanhoTexto));
    destino[tamanhoLinha - 2] = '\r';
    destino[tamanhoLinha - 1] = '\n';
    bot->confirmaNaFila(tamanhoLinha);
    return;
  }
  const TPedaco pedacos[] = {
      {nome, tamanhoNome},
      {" ", 1},
      {texto, tamanhoTexto},
      {"\r\n", 2},
  };
  bot->cEnviaPedacos(pedacos, 4);
}

// A linha aberta por abreLinha: onde começa (no anel ou na reserva), e o
// tamanho do nome que vem antes do branco.
char reservaLinha[16 + 1 + 1024 + 2];
char* linhaAberta = nullptr;
int nomeAberto = 0;
bool abertaNoAnel = false;

// Os sete códigos do servidor. Cada um recebe a linha inteira (terminada em
// NUL); sala é o nome logo depois do código, e as palavras seguintes, os
// usuários e o texto. Quem não acha o que procura descarta a linha calado.

// "S+sala": cria a sala, se o nome não é vazio e ainda não existe.
void criaSala(const char* linha) {
  Nome16 nome;
  preencheNome(nome, linha + 2, 16);
  // Sem memória para a sala, a linha se perde e nada fica criado.
  if (nome[0] != ' ' && buscaSala(nome) == nullptr) (void)new (std::nothrow) TSala(nome);
}

// "S-sala": destrói a sala e seus jogadores.
void destroiSala(const char* linha) {
  Nome16 nome;
  preencheNome(nome, linha + 2, 16);
  TSala* sala = buscaSala(nome);
  if (sala != nullptr) delete sala;
}

// "S=sala": abre o jogo na sala.
void ativaSala(const char* linha) {
  Nome16 nome;
  preencheNome(nome, linha + 2, 16);
  TSala* sala = buscaSala(nome);
  if (sala != nullptr) sala->ativa();
}

// "U+sala usuario": cria o jogador, se a sala existe e o nome não é vazio.
void criaJogador(const char* linha) {
  Nome16 nomeSala;
  preencheNome(nomeSala, linha + 2, 16);
  TSala* sala = buscaSala(nomeSala);
  if (sala == nullptr) return;
  Nome16 usuario;
  preencheNome(usuario, palavraSeguinte(linha), 16);
  if (usuario[0] == ' ') return;
  // cria devolve nulo sem memória: a linha se perde como a da sala.
  (void)TJogador::cria(usuario, sala);
}

// O fim do buffer da linha que se cumpre (linha, ou a leitura): até ali se
// pode ler o nome em palavras, mesmo depois do NUL.
const char* limiteLinha = nullptr;

// O jogador cujo nome começa em usuario (a segunda palavra da linha), ou
// nulo. A sala da linha não conta.
TJogador* jogadorChamado(const char* usuario) {
  Nome16 nome;
  if (limiteLinha - usuario >= 16)
    preencheNome16(nome, usuario);
  else
    preencheNome(nome, usuario, 16);
  return buscaJogador(nome);
}

// "U-... usuario": destrói o jogador.
void destroiJogador(const char* linha) {
  TJogador* jogador = jogadorChamado(palavraSeguinte(linha));
  if (jogador != nullptr) delete jogador;
}

// "Ua... antigo novo": renomeia; um novo vazio deixa o jogador sem nome.
void renomeiaJogador(const char* linha) {
  const char* antigo = palavraSeguinte(linha);
  TJogador* jogador = jogadorChamado(antigo);
  if (jogador == nullptr) return;
  Nome16 novo;
  preencheNome(novo, palavraSeguinte(antigo), 16);
  jogador->renomeia(novo);
}

// "Um... usuario texto": a jogada, se a sala do jogador está com o jogo aberto.
void jogaJogador(const char* linha) {
  const char* usuario = palavraSeguinte(linha);
  TJogador* jogador = jogadorChamado(usuario);
  if (jogador == nullptr || !jogador->sala->jogoAtivo) return;
  jogador->joga(palavraSeguinte(usuario));
}

// O código são os dois primeiros caracteres, com a caixa como vem.
constexpr int codigo(char a, char b) { return static_cast<unsigned char>(a) << 8 | static_cast<unsigned char>(b); }

// Um código novo entra aqui, com a sua função acima.
void cumpreLinha(const char* linha) {
  switch (codigo(linha[0], linha[1])) {
    case codigo('S', '+'): criaSala(linha); break;
    case codigo('S', '-'): destroiSala(linha); break;
    case codigo('S', '='): ativaSala(linha); break;
    case codigo('U', '+'): criaJogador(linha); break;
    case codigo('U', '-'): destroiJogador(linha); break;
    case codigo('U', 'a'): renomeiaJogador(linha); break;
    case codigo('U', 'm'): jogaJogador(linha); break;
    default: break;  // qualquer outro começo: a linha é ignorada
  }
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
    const int q = proximo<false>(mapas.fins, cursor, n);
    t.fim = q;
    t.inicio = cursor < q && dados[cursor] != ' ' ? cursor : proximo<true>(mapas.brancos, cursor, q);
    t.jogada = false;
    ++achados;
    if (q == n) {
      t.seguinte = n;
      acabou = true;
      return;
    }
    analisaJogada(t);
    if (t.jogada) antecipaCasa(t.espalhamento);
    const int s = proximo<true>(mapas.fins, q + 1, n);
    t.seguinte = s;
    if (s == n) acabou = true;
    else cursor = s;
  }

  // "Um<sala> <usuario> <texto>": o usuário é a segunda palavra, e o texto
  // começa na terceira (ou é vazio, no fim da linha ou num NUL).
  void analisaJogada(TTrecho& t) const {
    const int a = t.inicio, q = t.fim;
    if (q - a < 3 || q - a > maximoLinhaRecebida || dados[a] != 'U' || dados[a + 1] != 'm') return;
    const int fimSala = proximo<false>(mapas.separa, a + 2, q);
    if (fimSala == q || dados[fimSala] != ' ') return;
    const int usuario = dados[fimSala + 1] != ' ' ? fimSala + 1 : proximo<true>(mapas.brancos, fimSala, q);
    if (usuario == q || dados[usuario] == 0) return;
    const int fimUsuario = proximo<false>(mapas.separa, usuario, q);
    montaNome(t.nome, dados + usuario, fimUsuario - usuario < 16 ? fimUsuario - usuario : 16, n - usuario >= 16);
    t.espalhamento = espalhaChave(t.nome);
    if (fimUsuario == q || dados[fimUsuario] != ' ')
      t.texto = fimUsuario;
    else
      t.texto = dados[fimUsuario + 1] != ' ' ? fimUsuario + 1 : proximo<true>(mapas.brancos, fimUsuario, q);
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

}  // namespace

TBot::TBot(int socket) : TComunica(), tamanho(0) {
  socketLeitura = static_cast<int16_t>(socket);
  socketEscrita = static_cast<int16_t>(socket);
  linha[0] = 0;
}

TBot::~TBot() { fecha(true); }

void TBot::cEvento(char* dados, int n) {
  if (dados == nullptr) {
    if (n == 0) encerra(0);
    return;
  }
  while (n > 0) {
    const int parte = n < tamanhoLeitura ? n : tamanhoLeitura;
    montaLeitura(dados, parte);
    dados += parte;
    n -= parte;
  }
}

// Por trechos, não byte a byte. A linha que começa e acaba nesta leitura é
// cumprida onde está, com o NUL no lugar do CR ou LF (ou do primeiro
// caractere além das maximoLinhaRecebida primeiras posições, que caem): os
// bytes da leitura já lidos não servem para mais nada. A que continua uma
// linha em curso, ou fica pela metade no fim, entra em linha com uma cópia
// só. Os brancos iniciais caem.
void TBot::montaLeitura(char* dados, int n) {
  TMapas mapas;
  mapeia(dados, n, mapas);
  TAdiante adiante(dados, n, mapas);
  int p = 0;
  for (int k = 0; p < n; ++k) {
    const TAdiante::TTrecho& t = adiante.trecho(k);
    const int q = t.fim;
    if (tamanho == 0 && q < n) {
      p = t.seguinte;
      const int largura = q - t.inicio;
      // Linha de um caractere não é cumprida nem descartada: ele fica e a
      // próxima linha se junta atrás dele.
      if (largura < 2) {
        if (largura == 1) {
          linha[0] = dados[t.inicio];
          tamanho = 1;
        }
        continue;
      }
      if (t.jogada) {
        dados[q] = 0;
        TJogador* jogador = buscaJogador(t.nome, t.espalhamento);
        if (jogador != nullptr && jogador->sala->jogoAtivo) jogador->joga(dados + t.texto);
        continue;
      }
      dados[largura > maximoLinhaRecebida ? t.inicio + maximoLinhaRecebida : q] = 0;
      limiteLinha = dados + n;
      cumpreLinha(dados + t.inicio);
      continue;
    }
    const int inicio = tamanho == 0 ? t.inicio : p;
    int copia = q - inicio;
    if (copia > maximoLinhaRecebida - tamanho) copia = maximoLinhaRecebida - tamanho;
    memcpy(linha + tamanho, dados + inicio, static_cast<size_t>(copia));
    tamanho += copia;
    if (q == n) break;
    p = t.seguinte;
    if (tamanho < 2) continue;
    linha[tamanho] = 0;
    tamanho = 0;
    limiteLinha = linha + sizeof linha;
    cumpreLinha(linha);
  }
}

void TBot::normalizaLinha() {
  // Só as maximoLinhaRecebida primeiras posições contam, haja NUL ou não.
  int origem = 0;
  while (origem < maximoLinhaRecebida && linha[origem] != 0 && linha[origem] != ' ') origem++;
  while (origem < maximoLinhaRecebida && linha[origem] == ' ') origem++;
  int destino = origem;
  char anterior = 0;
  while (origem < maximoLinhaRecebida && linha[origem] != 0) {
    char c = linha[origem++];
    if (c == ' ' && anterior == ' ') continue;
    anterior = c;
    linha[destino++] = static_cast<char>(tabelaCaixa[static_cast<unsigned char>(c)]);
  }
  linha[destino] = 0;
}

void enviaSala(TSala* sala, const char* texto) { enviaLinha(sala->nome, texto); }

// A chave guarda sempre o mesmo nome que nome, e está na linha do registro
// que a resposta já trouxe ao cache.
void enviaJogador(TJogador* jogador, const char* texto) { enviaLinha(jogador->chave, texto); }

char* abreLinha(TJogador* jogador, int capacidade) {
  if (capacidade > 1024) capacidade = 1024;
  const char* nome = jogador->chave;
  const int tamanhoNome = tamanhoDoNome(nome);
  // O nome, o branco, o texto e o CR LF, que toma o lugar do NUL e mais um.
  char* destino = bot->lugarNaFila(tamanhoNome + 1 + capacidade + 1);
  abertaNoAnel = destino != nullptr;
  if (!abertaNoAnel) destino = reservaLinha;
  memcpy(destino, nome, static_cast<size_t>(tamanhoNome));
  destino[tamanhoNome] = ' ';
  linhaAberta = destino;
  nomeAberto = tamanhoNome;
  return destino + tamanhoNome + 1;
}

void fechaLinha(char* fim) {
  char* texto = linhaAberta + nomeAberto + 1;
  // O corte de enviaLinha. O texto não tem NUL antes de fim: o tamanho já
  // se sabe, sem procurá-lo.
  const ptrdiff_t cabe = limiteLinhaEnviada - nomeAberto - 1;
  char* fimTexto = fim - texto < cabe ? fim : texto + cabe;
  fimTexto[0] = '\r';
  fimTexto[1] = '\n';
  const int tamanhoLinha = static_cast<int>(fimTexto + 2 - linhaAberta);
  if (abertaNoAnel)
    bot->confirmaNaFila(tamanhoLinha);
  else
    bot->cEnvia(linhaAberta, tamanhoLinha);
  linhaAberta = nullptr;
}

void enviaTodasSalas(const char* texto) {
  for (TSala* sala = primeiraSala(); sala != nullptr; sala = salaSeguinte(sala)) enviaSala(sala, texto);
}
