// TBot: a montagem das linhas do servidor, os sete códigos e a única forma de
// linha que o robô manda.

#include "bot/tbot.h"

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

void enviaLinha(const char* nome, const char* texto) {
  // 397 caracteres e o NUL, que vira CR, mais o LF: o buffer tem folga para
  // o LF mesmo quando o texto foi cortado.
  char saida[398 + 1];
  char* fim = formata(saida, 398, "%t %s", nome, texto);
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
  for (int i = 0; i < n; i++) {
    char b = dados[i];
    if (b != '\r' && b != '\n') {
      if (tamanho == 0 && b == ' ') continue;
      if (tamanho > 1021) continue;
      linha[tamanho++] = b;
      continue;
    }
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
