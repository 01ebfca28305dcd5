/*
 * Replaces the game's sending functions with ones that append each formatted line to
 * linhasCapturadas, which keeps growing until limpaCaptura empties it.
 */
#include "testes/captura.h"

#include "bot/envio.h"
#include "bot/sala.h"
#include "bot/texto.h"
#include "jogo/jogador.h"

std::vector<std::string> linhasCapturadas;

void limpaCaptura() { linhasCapturadas.clear(); }

static void captura(const char* nome, const char* texto) {
  char linha[398];
  char* fim = formata(linha, sizeof linha, "%t %s", nome, texto);
  linhasCapturadas.emplace_back(linha, fim - linha);
}

void enviaSala(TSala* sala, const char* texto) { captura(sala->nome, texto); }

void enviaJogador(TJogador* jogador, const char* texto) { captura(jogador->nome, texto); }

namespace {
char textoAberto[1024];
TJogador* jogadorAberto = nullptr;
}  // namespace

// One buffer and one recipient serve every line, so a second abreLinha before fechaLinha
// overwrites the first.
char* abreLinha(TJogador* jogador, int) {
  jogadorAberto = jogador;
  return textoAberto;
}

void fechaLinha(char*) { enviaJogador(jogadorAberto, textoAberto); }
