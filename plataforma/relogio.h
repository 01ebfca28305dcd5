#ifndef PLATAFORMA_RELOGIO_H
#define PLATAFORMA_RELOGIO_H

// Relógio de milissegundos monotônico: não salta quando o relógio de parede
// muda; dá a volta em 2^32 ms (cerca de 49 dias).

#include <cstdint>

uint32_t relogioMilissegundos();

#endif
