#ifndef COMUNICA_LACO_H
#define COMUNICA_LACO_H

// O laço de eventos: uma volta lê o relógio, avança a roda de temporizadores,
// lê toda conexão com dados e chama seu cEvento, envia as filas e espera em
// duas chamadas de espera sobre os sockets.

#include <cstdint>
#include "plataforma/rede.h"

extern uint32_t segundoAtual;   // segundos do relógio de milissegundos
extern int8_t nivelAtual;       // nível cujos eventos estão sendo despachados; 6 fora

void lacoEventos();
void pedeParada();
void despachaLeituras(const TConjuntoSockets* lidos, int8_t niveis);
void iniciaTabelas();

#endif
