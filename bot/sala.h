#ifndef BOT_SALA_H
#define BOT_SALA_H

// Uma sala do servidor. Está no diretório de salas do construtor ao
// destrutor; possui seus jogadores (lista encabeçada por jogadores, o mais
// novo primeiro) e os destrói consigo. jogoAtivo, uma vez ligado, não desliga.

#include <cstdint>
#include "bot/texto.h"

class TJogador;

class TSala {
public:
  explicit TSala(const Nome16& nomeSala);
  ~TSala();
  void ativa();

  TSala* esquerdo;
  TSala* direito;
  TSala* pai;
  uint8_t cor;
  Nome16 nome;
  TJogador* jogadores;
  bool jogoAtivo;

private:
  TSala(const TSala&) = delete;
  TSala& operator=(const TSala&) = delete;
};

#endif
