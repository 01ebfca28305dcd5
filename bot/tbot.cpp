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
#include "bot/leitura.h"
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
