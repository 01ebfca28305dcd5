#ifndef JOGO_RECORDES_H
#define JOGO_RECORDES_H

// A tabela dos dez melhores pontos dos últimos 15 dias (21600 minutos).
//
// Invariantes: as casas usadas (pontos != 0) são 0..k-1, sem buraco; os pontos
// não crescem de uma casa para a seguinte; de dois pontos iguais, o que entrou
// primeiro fica na frente. Nome e carimbo de uma casa vazia nada significam.

#include <cstdint>

class TRecordes {
public:
  explicit TRecordes(const char* nomeArquivo);
  ~TRecordes();

  bool insere(const char* nome, uint32_t pontuacao, uint32_t minuto);
  void grava();

  static uint32_t minutoAtual();

  char nomes[10][40];
  uint32_t pontos[10];
  uint32_t minutos[10];
  bool alterado;
  char* arquivo;

private:
  TRecordes(const TRecordes&) = delete;
  TRecordes& operator=(const TRecordes&) = delete;
};

extern TRecordes* recordes;

#endif
