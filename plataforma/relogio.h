#ifndef PLATAFORMA_RELOGIO_H
#define PLATAFORMA_RELOGIO_H

// Relógio de milissegundos monotônico: não salta quando o relógio de parede
// muda; dá a volta em 2^32 ms (cerca de 49 dias).

#include <cstdint>

uint32_t relogioMilissegundos();

// Tempo de processador (usuário mais sistema) que um processo gastou até
// agora, em microssegundos; processo 0 é o próprio. false quando o sistema
// não diz (processo que não existe, ou sem permissão). Só as medidas usam.
bool tempoProcessador(long processo, uint64_t* microssegundos);

#endif
