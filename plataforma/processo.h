#ifndef PLATAFORMA_PROCESSO_H
#define PLATAFORMA_PROCESSO_H

// O que um companheiro de longa duração (a ponte IRC) pede ao sistema além
// dos sockets de rede.h: o pedido de término, a conexão que não prende o
// laço e a permissão de um arquivo de segredos.

#include <cstdint>

// SIGTERM e SIGINT passam a só marcar o pedido (a espera em curso volta
// cedo); escrever num socket fechado pelo par não mata mais o processo.
void preparaTermino();
bool terminoPedido();

// Começa a conexão de um socket não bloqueante: 1 já conectado, 0 em
// andamento (espere o socket ficar pronto para escrita e pergunte
// resultadoConexao), -1 falhou (errno).
int iniciaConexao(int s, uint32_t endereco, uint16_t porta);
// Depois da espera: 0 conectado; senão o errno da falha.
int resultadoConexao(int s);

// Verdadeiro se o arquivo existe e outros usuários além do dono (grupo ou
// resto) podem lê-lo.
bool outrosLeemArquivo(const char* nome);

#endif
