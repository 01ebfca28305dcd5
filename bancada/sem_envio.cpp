// As medidas que não passam pelo protocolo cumprem a costura do jogo com
// nada: os jogadores delas vivem numa sala fechada e não mandam texto.

#include "bot/envio.h"

void enviaSala(TSala*, const char*) {}
void enviaJogador(TJogador*, const char*) {}
char* abreLinha(TJogador*, int) {
  static char descarte[1024];
  return descarte;
}
void fechaLinha(char*) {}
