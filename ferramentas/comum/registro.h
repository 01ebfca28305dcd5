#ifndef FERRAMENTAS_COMUM_REGISTRO_H
#define FERRAMENTAS_COMUM_REGISTRO_H

// Do servidor local e da ponte IRC.
//
// O que os companheiros contam a quem os roda: uma linha por vez, já no
// terminal (o texto é Latin-1 como todo o resto, e o terminal é UTF-8), sem
// esperar o fim do processo. Uma linha longa demais sai cortada.

#include <cstdarg>
#include <cstdio>

// vsnprintf cortado ao buffer: devolve quantos caracteres ficaram nele, ou -1.
int formataCortado(char* texto, int capacidade, const char* formato, va_list argumentos);

void conta(FILE* fluxo, const char* formato, ...) __attribute__((format(printf, 2, 3)));

// O mesmo para um texto que já é UTF-8 (o que vem do IRC): os controles (C0,
// DEL, C1) e os bytes que não formam UTF-8 viram '?', para que ninguém mande
// sequências de terminal pelo registro.
void contaUtf8(FILE* fluxo, const char* formato, ...) __attribute__((format(printf, 2, 3)));

#endif
