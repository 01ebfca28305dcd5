#ifndef PLATAFORMA_PROCESSO_H
#define PLATAFORMA_PROCESSO_H

// O que um companheiro de longa duração (a ponte IRC) pede ao sistema além
// dos sockets de rede.h: o pedido de término e a permissão de um arquivo de
// segredos.

// SIGTERM e SIGINT passam a só marcar o pedido (a espera em curso volta
// cedo); escrever num socket fechado pelo par não mata mais o processo.
void preparaTermino();
bool terminoPedido();

// Verdadeiro se o arquivo existe e outros usuários além do dono (grupo ou
// resto) podem lê-lo.
bool outrosLeemArquivo(const char* nome);

#endif
