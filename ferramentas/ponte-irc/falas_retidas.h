#ifndef FERRAMENTAS_PONTE_IRC_FALAS_RETIDAS_H
#define FERRAMENTAS_PONTE_IRC_FALAS_RETIDAS_H

// Da ponte IRC: as falas das pessoas que esperam enquanto o robô ou a saída
// para o IRC atrasam.
//
// Invariantes: no máximo maximoFalasRetidas, na ordem em que chegaram; a
// fila segue as trocas de nome (renomeia) e as saídas (descarta: a fala
// fica, vazia, e é pulada ao soltar). Quando está cheia a mais nova some (o
// robô nunca a viu, então nenhuma resposta se perde) e o registro conta as
// que sumiram, no máximo uma linha a cada 10 s.

#include <cstdint>

#include "ferramentas/comum/lado_robo.h"
#include "ferramentas/comum/regras.h"

const int maximoFalasRetidas = 256;

struct TFalaRetida {
  int canal;
  int tamanhoNome;           // 0: a pessoa saiu enquanto a fala esperava
  char nome[maximoNome + 1];
  int tamanho;
  char texto[maximoLinhaRobo];
};

class TFalasRetidas {
 public:
  TFalasRetidas();
  ~TFalasRetidas();
  bool cria();  // false sem memória

  int quantas() const { return quantasRetidas; }
  void limpa() { quantasRetidas = 0; }
  // roboAtrasado diz a quem culpar, se a fila estiver cheia.
  void retem(int canal, const char* nome, int tamanhoNome, const char* texto, int tamanho, bool roboAtrasado);
  // A mais antiga, que sai da fila; vale até o próximo retem.
  const TFalaRetida* tira();
  void renomeia(const char* velho, int tamanhoVelho, const char* novo, int tamanhoNovo);
  void descarta(const char* nome, int tamanho);

 private:
  TFalasRetidas(const TFalasRetidas&) = delete;
  TFalasRetidas& operator=(const TFalasRetidas&) = delete;

  TFalaRetida* retidas;
  int inicioRetidas;
  int quantasRetidas;
  int descartadasSemRelato;
  uint32_t ultimoRelatoDescarte;
};

#endif
