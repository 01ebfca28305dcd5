#ifndef COMUNICA_LACO_H
#define COMUNICA_LACO_H

// O laço de eventos: uma volta lê o relógio, avança a roda de temporizadores,
// lê toda conexão com dados e chama seu cEvento, envia as filas e espera em
// duas chamadas de espera sobre os sockets.
//
// segundoAtual conta segundos inteiros do relógio de milissegundos. Ele segue
// contando quando o relógio de 32 bits dá a volta (cerca de 49 dias): o laço
// soma as diferenças entre leituras, e uma diferença negativa é o relógio que
// recuou. nivelAtual é 6 fora de todo evento.

#include <cstdint>
#include "comunica/comunica.h"
#include "plataforma/rede.h"

extern uint32_t segundoAtual;   // segundos do relógio de milissegundos
// nivelAtual fora de todo evento: um além do último nível.
const int8_t nivelForaDeEvento = quantidadeNiveis;

extern int8_t nivelAtual;       // nível cujos eventos estão sendo despachados
extern bool faltaIniciar;       // as tabelas ainda não foram montadas

void lacoEventos();
void pedeParada();
void despachaLeituras(const TConjuntoSockets* lidos, int8_t niveis);
void iniciaTabelas();

// Só para testes: volta todo o estado global do arcabouço ao de um processo
// recém-iniciado (tabelas, roda, relógio, laço parado). Não pode haver
// conexão nem temporizador vivo quando é chamada.
void recomecaArcabouco();

#endif
