// A lista da espera larga, igual em todo backend; cada um só traduz para a
// sua chamada de sistema e espera.

#include <cstdlib>

#include "plataforma/costura.h"
#include "plataforma/espera.h"

TEspera::TEspera() : vigias(nullptr), sistema(nullptr), capacidade(0), quantidade(0) {}

TEspera::~TEspera() {
  std::free(vigias);
  liberaEsperaSistema(sistema);
}

bool TEspera::reserva(int capacidade_) {
  if (capacidade_ < 1) return false;
  void* nova = std::realloc(vigias, sizeof(TVigia) * static_cast<size_t>(capacidade_));
  if (nova == nullptr) return false;
  vigias = static_cast<TVigia*>(nova);
  void* novoSistema = realocaEsperaSistema(sistema, capacidade_);
  if (novoSistema == nullptr) return false;
  sistema = novoSistema;
  capacidade = capacidade_;
  quantidade = 0;
  return true;
}

int TEspera::vigia(int s, bool leitura, bool escrita) {
  // Sem pedido o socket fica fora da lista: o sistema acusaria nele erro e
  // fim mesmo assim, e a espera voltaria na hora sem ninguém para atender.
  if (s < 0 || quantidade >= capacidade || (!leitura && !escrita)) return -1;
  TVigia& v = vigias[quantidade];
  v.socket = s;
  v.pedido = static_cast<unsigned char>((leitura ? vigiaLeitura : 0) | (escrita ? vigiaEscrita : 0));
  v.pronto = 0;
  return quantidade++;
}

int TEspera::espera(int milissegundos) {
  return costuraLigacoes.esperaLarga(sistema, vigias, quantidade, milissegundos < 0 ? -1 : milissegundos);
}

bool TEspera::pronto(int indice, unsigned char evento) const {
  return indice >= 0 && indice < quantidade && (vigias[indice].pronto & evento) != 0;
}
