#ifndef FERRAMENTAS_PONTE_IRC_FALAS_RETIDAS_H
#define FERRAMENTAS_PONTE_IRC_FALAS_RETIDAS_H

// Da ponte IRC: o que espera para ir ao robô enquanto ele ainda não
// respondeu ao que tem (voo_robo.h), ele ou a saída para o IRC atrasam: as
// falas das pessoas e as linhas de estado que ele responde (S= de uma sala,
// U+ numa sala aberta).
//
// Invariantes: no máximo maximoFalasRetidas, na ordem em que chegaram; a
// fila segue as trocas de nome (renomeia) e as saídas (descarta, e
// descartaSala quando a sala acaba: a linha fica, descartada, e é pulada ao
// soltar). Quando está cheia a mais nova some (o robô nunca a viu, então
// nenhuma resposta se perde) e o registro conta as que sumiram, no máximo
// uma linha a cada 10 s. Cabe uma rajada de 2048 falas numa leitura: cerca
// de 2 MiB, reservados na partida.

#include <cstdint>

#include "ferramentas/comum/lado_robo.h"
#include "ferramentas/comum/regras.h"

const int maximoFalasRetidas = 2048;

enum TTipoRetida { retidaFala, retidaEntrada, retidaSala, retidaDescartada };

struct TFalaRetida {
  TTipoRetida tipo;
  int canal;
  int tamanhoNome;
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
  bool cheia() const { return quantasRetidas == maximoFalasRetidas; }
  void limpa() { quantasRetidas = 0; }
  // porque diz a quem culpar, se a fila estiver cheia.
  void retem(int canal, const char* nome, int tamanhoNome, const char* texto, int tamanho, const char* porque);
  void retemEntrada(int canal, const char* nome, int tamanhoNome);
  void retemSala(int canal);
  // A mais antiga: primeira() só olha, tira() a tira da fila; vale até o
  // próximo retem.
  const TFalaRetida* primeira() const { return quantasRetidas > 0 ? &retidas[inicioRetidas] : nullptr; }
  const TFalaRetida* tira();
  void renomeia(const char* velho, int tamanhoVelho, const char* novo, int tamanhoNovo);
  void descarta(const char* nome, int tamanho);
  void descartaSala(int canal);
  // Se a entrada de quem tem esse nome espera (o robô ainda não o conhece).
  bool esperaEntrada(const char* nome, int tamanho) const;

 private:
  TFalasRetidas(const TFalasRetidas&) = delete;
  TFalasRetidas& operator=(const TFalasRetidas&) = delete;

  TFalaRetida* poe(TTipoRetida tipo, int canal, const char* nome, int tamanhoNome, const char* porque);

  TFalaRetida* retidas;
  int inicioRetidas;
  int quantasRetidas;
  int descartadasSemRelato;
  uint32_t ultimoRelatoDescarte;
};

#endif
