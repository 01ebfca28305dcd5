#ifndef COMUNICA_TEMPORIZADOR_H
#define COMUNICA_TEMPORIZADOR_H

// Roda de temporizadores: casasRoda (300) casas de um segundo e a lista
// casasRoda dos que acabaram de expirar e esperam seu expira. casa de um
// temporizador nomeia a lista que o guarda (-1: desarmado; 0 a 299: armado;
// 300: expirado), de modo que armar, desarmar e destruir custam tempo
// constante. O alcance de um temporizador é casasRoda segundos.

#include <cstdint>

const int casasRoda = 300;

class TTemporizador {
public:
  TTemporizador();
  virtual ~TTemporizador();
  virtual void expira();

  int arma(int segundos);     // devolve os segundos usados (0 a casasRoda)
  int restante() const;

  TTemporizador* anteriorRoda;
  TTemporizador* proximoRoda;
  int16_t casa;

private:
  TTemporizador(const TTemporizador&) = delete;
  TTemporizador& operator=(const TTemporizador&) = delete;
};

extern TTemporizador* roda[casasRoda + 1];
extern int16_t casaAtual;

void avancaRoda(int segundos);

#endif
