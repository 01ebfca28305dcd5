#ifndef PLATAFORMA_RELOGIO_H
#define PLATAFORMA_RELOGIO_H

// Relógio de milissegundos monotônico: não salta quando o relógio de parede
// muda; dá a volta em 2^32 ms (cerca de 49 dias).

#include <cstdint>

uint32_t relogioMilissegundos();

// Comparações que valem através da volta, para instantes a menos de 24 dias
// um do outro: pela diferença com sinal, nunca pelo valor.
inline bool instanteChegou(uint32_t agora, uint32_t instante) {
  return static_cast<int32_t>(agora - instante) >= 0;
}

// Milissegundos de agora até o instante; 0 se ele já chegou.
inline int msAte(uint32_t agora, uint32_t instante) {
  int32_t d = static_cast<int32_t>(instante - agora);
  return d > 0 ? d : 0;
}

// Tempo de processador (usuário mais sistema) que um processo gastou até
// agora, em microssegundos; processo 0 é o próprio. false quando o sistema
// não diz (processo que não existe, ou sem permissão). Só as medidas usam.
bool tempoProcessador(long processo, uint64_t* microssegundos);

#endif
