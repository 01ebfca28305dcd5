// TBot: a montagem das linhas do servidor, os sete códigos e a única forma de
// linha que o robô manda.

#include "bot/tbot.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "bot/diretorio.h"
#include "bot/envio.h"
#include "bot/processo.h"
#include "bot/sala.h"
#include "bot/texto.h"
#include "jogo/jogador.h"

TBot* bot = nullptr;

namespace {

// Pula a palavra que começa em p e os brancos depois dela: o resultado é o
// começo da palavra seguinte, ou o NUL.
const char* palavraSeguinte(const char* p) {
  while (*p != 0 && *p != ' ') p++;
  while (*p == ' ') p++;
  return p;
}

// O primeiro CR ou LF em [p, fim), ou fim. Oito bytes por vez enquanto
// cabem: numa palavra x, (x - 0x01..) & ~x & 0x80.. acende o bit alto de
// cada byte nulo e, por empréstimo, talvez o de bytes mais significativos;
// lida com o primeiro byte no menos significativo, o bit aceso mais baixo é
// sempre o primeiro nulo de verdade. x é a palavra com CR ou LF virados zero.
const char* fimDeLinha(const char* p, const char* fim) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  const uint64_t uns = 0x0101010101010101ull, altos = 0x8080808080808080ull;
  while (fim - p >= 8) {
    uint64_t v;
    memcpy(&v, p, sizeof v);
    uint64_t cr = v ^ (uns * '\r'), lf = v ^ (uns * '\n');
    uint64_t achados = (((cr - uns) & ~cr) | ((lf - uns) & ~lf)) & altos;
    if (achados != 0) return p + __builtin_ctzll(achados) / 8;
    p += 8;
  }
#endif
  while (p < fim && *p != '\r' && *p != '\n') p++;
  return p;
}

void enviaLinha(const char* nome, const char* texto) {
  // 397 caracteres e o NUL, que vira CR, mais o LF: o buffer tem folga para
  // o LF mesmo quando o texto foi cortado.
  // É o formata("%t %s") numa capacidade de 398, escrito por extenso porque
  // toda linha enviada passa aqui: o nome até o primeiro branco (16 no
  // máximo), um branco e o texto, tudo cortado em 397 caracteres.
  char saida[398 + 1];
  size_t usado = 0;
  while (usado < 16 && nome[usado] != 0 && nome[usado] != ' ') usado++;
  memcpy(saida, nome, usado);
  saida[usado++] = ' ';
  size_t resto = strlen(texto);
  if (resto > 397 - usado) resto = 397 - usado;
  memcpy(saida + usado, texto, resto);
  char* fim = saida + usado + resto;
  fim[0] = '\r';
  fim[1] = '\n';
  bot->cEnvia(saida, static_cast<int>(fim + 2 - saida));
}

void cumpreLinha(char* linha) {
  if (linha[0] != 'S' && linha[0] != 'U') return;
  char codigo = linha[1];
  if (linha[0] == 'S') {
    if (codigo != '+' && codigo != '-' && codigo != '=') return;
    Nome16 nomeSala;
    preencheNome(nomeSala, linha + 2, 16);
    if (codigo == '+') {
      // Sem memória para a sala, a linha se perde e nada fica criado.
      if (nomeSala[0] != ' ' && buscaSala(nomeSala) == nullptr) (void)new (std::nothrow) TSala(nomeSala);
      return;
    }
    TSala* sala = buscaSala(nomeSala);
    if (sala != nullptr) {
      if (codigo == '-')
        delete sala;
      else
        sala->ativa();
    }
    return;
  }

  const char* segunda = palavraSeguinte(linha);
  const char* terceira = palavraSeguinte(segunda);
  if (codigo == '+') {
    Nome16 nomeSala;
    preencheNome(nomeSala, linha + 2, 16);
    TSala* sala = buscaSala(nomeSala);
    if (sala == nullptr) return;
    Nome16 usuario;
    preencheNome(usuario, segunda, 16);
    if (usuario[0] == ' ') return;
    // cria devolve nulo sem memória: a linha se perde como a da sala.
    (void)TJogador::cria(usuario, sala);
    return;
  }
  if (codigo != '-' && codigo != 'a' && codigo != 'm') return;

  Nome16 usuario;
  preencheNome(usuario, segunda, 16);
  TJogador* jogador = buscaJogador(usuario);
  if (jogador == nullptr) return;
  if (codigo == '-') {
    delete jogador;
  } else if (codigo == 'a') {
    Nome16 novo;
    preencheNome(novo, terceira, 16);
    jogador->renomeia(novo);
  } else if (jogador->sala->jogoAtivo) {
    // A descida deixou no cache a primeira linha do jogador; as duas outras
    // que a resposta lê (a segunda linha e a ordem na posição pedida) são
    // pedidas juntas aqui, em vez de uma faltar só depois da outra.
    __builtin_prefetch(jogador->ordem + jogador->posicao);
    __builtin_prefetch(jogador->nome);
    jogador->joga(terceira);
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
  // Por trechos, não byte a byte: o trecho até o próximo CR ou LF entra na
  // linha com uma cópia só. Os brancos iniciais caem, e de cada linha só as
  // 1022 primeiras posições ficam.
  const char* p = dados;
  const char* fim = dados + n;
  while (p < fim) {
    const char* q = fimDeLinha(p, fim);
    if (tamanho == 0)
      while (p < q && *p == ' ') p++;
    int copia = static_cast<int>(q - p);
    if (copia > 1022 - tamanho) copia = 1022 - tamanho;
    memcpy(linha + tamanho, p, static_cast<size_t>(copia));
    tamanho += copia;
    if (q == fim) break;
    p = q + 1;
    // Linha de um caractere não é cumprida nem descartada: ele fica e a
    // próxima linha se junta atrás dele.
    if (tamanho < 2) continue;
    linha[tamanho] = 0;
    tamanho = 0;
    cumpreLinha(linha);
  }
}

void TBot::normalizaLinha() {
  // Só as 1022 primeiras posições contam, haja NUL ou não.
  int origem = 0;
  while (origem < 1022 && linha[origem] != 0 && linha[origem] != ' ') origem++;
  while (origem < 1022 && linha[origem] == ' ') origem++;
  int destino = origem;
  char anterior = 0;
  while (origem < 1022 && linha[origem] != 0) {
    char c = linha[origem++];
    if (c == ' ' && anterior == ' ') continue;
    anterior = c;
    linha[destino++] = static_cast<char>(tabelaCaixa[static_cast<unsigned char>(c)]);
  }
  linha[destino] = 0;
}

void enviaSala(TSala* sala, const char* texto) { enviaLinha(sala->nome, texto); }

void enviaJogador(TJogador* jogador, const char* texto) { enviaLinha(jogador->nome, texto); }

void enviaTodasSalas(const char* texto) {
  for (TSala* sala = primeiraSala(); sala != nullptr; sala = salaSeguinte(sala)) enviaSala(sala, texto);
}
