#ifndef TESTES_APOIO_ENVIO_H
#define TESTES_APOIO_ENVIO_H

// Apoio dos testes das saídas dos companheiros: um socket de mentira pela
// costura, em que cada chamada de envio aceita o que o roteiro diz, na
// ordem; sem roteiro, bloqueia. O que ele aceitou fica em recebidoRoteiro.
// Quem usa liga enviaRoteiro em costura.envia e esvazia os dois no começo.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plataforma/rede.h"

const int socketFalso = 1000;

inline std::vector<int> aceitaRoteiro;
inline std::string recebidoRoteiro;

inline int enviaRoteiro(int s, const char* dados, int tamanho) {
  EXPECT_EQ(s, socketFalso);
  if (aceitaRoteiro.empty()) return resultadoBloqueio;
  int n = aceitaRoteiro.front();
  aceitaRoteiro.erase(aceitaRoteiro.begin());
  if (n > tamanho) n = tamanho;
  if (n > 0) recebidoRoteiro.append(dados, static_cast<size_t>(n));
  return n;
}

#endif
