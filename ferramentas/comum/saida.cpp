/*
 * Queues outgoing bytes: acrescenta adds at fim, descarrega sends from inicio, and a blocked
 * socket leaves the unsent rest for the next call.
 */
#include "ferramentas/comum/saida.h"

#include <cstring>

#include "plataforma/rede.h"

TSaida::TSaida(char* buffer_, int capacidade_)
    : buffer(buffer_), capacidade(capacidade_), inicio(0), fim(0) {}

bool TSaida::acrescenta(const char* dados, int tamanho) {
  if (tamanho < 0 || tamanho > livres()) return false;
  if (fim + tamanho > capacidade) {
    // With capacidade 10, inicio 4 and fim 9, adding 3 bytes moves 5 to the front and ends at fim
    // 8.
    std::memmove(buffer, buffer + inicio, static_cast<size_t>(pendentes()));
    fim -= inicio;
    inicio = 0;
  }
  std::memcpy(buffer + fim, dados, static_cast<size_t>(tamanho));
  fim += tamanho;
  return true;
}

bool TSaida::descarrega(int socket) {
  while (inicio < fim) {
    int n = enviaSocket(socket, buffer + inicio, fim - inicio);
    if (n == resultadoBloqueio) return true;
    if (n <= 0) return false;
    inicio += n;
  }
  inicio = fim = 0;
  return true;
}
