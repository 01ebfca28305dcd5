#ifndef JOGO_RECORDES_H
#define JOGO_RECORDES_H

// A tabela dos casasRecordes melhores pontos dos últimos diasRecordes dias.
//
// Invariantes: as casas usadas (pontos != 0) são 0..k-1, sem buraco; os pontos
// não crescem de uma casa para a seguinte; de dois pontos iguais, o que entrou
// primeiro fica na frente. Nome e carimbo de uma casa vazia nada significam.
//
// O arquivo é regravado inteiro num temporário ao lado (<arquivo>.tmp) e só
// então posto no lugar do antigo: uma gravação interrompida nunca deixa o
// arquivo de recordes pela metade; depois da troca a pasta é sincronizada,
// para que uma queda de energia não traga de volta a tabela antiga.

#include <cstdint>

// As casas da tabela e a idade, em dias, depois da qual um recorde sai dela.
const int casasRecordes = 10;
const int diasRecordes = 15;

class TRecordes {
public:
  explicit TRecordes(const char* nomeArquivo);
  ~TRecordes();

  bool insere(const char* nome, uint32_t pontuacao, uint32_t minuto);
  void grava();

  static uint32_t minutoAtual();

  char nomes[casasRecordes][40];
  uint32_t pontos[casasRecordes];
  uint32_t minutos[casasRecordes];
  bool alterado;
  char* arquivo;

private:
  TRecordes(const TRecordes&) = delete;
  TRecordes& operator=(const TRecordes&) = delete;

  void carrega(const char* nomeArquivo);
  void leLinha(const char* linha);

  char* temporario;   // <arquivo>.tmp, feito junto com a cópia do nome
};

extern TRecordes* recordes;

// Minutos de 1601-01-01 00:00 até a data dada (calendário gregoriano), em
// aritmética de 32 bits sem sinal. diaDoAno é 0 para 1º de janeiro.
uint32_t carimboMinuto(int ano, int diaDoAno, int hora, int minuto);

// De onde minutoAtual tira o agora; por omissão o relógio de parede local.
// Os testes trocam para um agora fixo.
extern uint32_t (*fonteMinutoAtual)();
uint32_t minutoRelogioLocal();

#endif
