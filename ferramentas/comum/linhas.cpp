/*
 * Splits a connection's byte stream into lines inside a buffer the caller supplies. le hands
 * received bytes to recebeu, which appends them, and tiraLinha takes one line from the front and
 * shifts the rest down. Two flags carry an unfinished CR LF or a cut line over to the next
 * recebeu. Taking lines until tiraLinha returns -1 before each read leaves fewer than maximo
 * bytes, so there is room.
 */
#include "ferramentas/comum/linhas.h"

#include <cstring>

#include "plataforma/rede.h"

TEntradaLinhas::TEntradaLinhas(char* buffer_, int capacidade_, int maximo_)
    : buffer(buffer_), capacidade(capacidade_), maximo(maximo_), tamanho(0), descartando(false),
      depoisDeCr(false) {}

void TEntradaLinhas::esvazia() {
  tamanho = 0;
  descartando = false;
  depoisDeCr = false;
}

void TEntradaLinhas::recebeu(int n) {
  if (n <= 0) return;
  // Bytes que só completam um fim de linha ou pertencem ao resto de uma
  // linha cortada saem já aqui, para não ocupar lugar.
  char* novos = buffer + tamanho;
  int inicio = 0;
  if (depoisDeCr) {
    if (novos[0] == '\n') inicio = 1;
    depoisDeCr = false;
  }
  if (descartando) {
    while (inicio < n && novos[inicio] != '\n' && novos[inicio] != '\r') ++inicio;
    if (inicio == n) return;
    descartando = false;
    depoisDeCr = novos[inicio] == '\r';
    ++inicio;
    if (depoisDeCr && inicio < n) {
      if (novos[inicio] == '\n') ++inicio;
      depoisDeCr = false;
    }
  }
  if (inicio > 0) std::memmove(novos, novos + inicio, static_cast<size_t>(n - inicio));
  tamanho += n - inicio;
}

bool TEntradaLinhas::le(int socket) {
  int n = recebeSocket(socket, espaco(), livres());
  if (n == resultadoBloqueio) return true;
  if (n <= 0) return false;
  recebeu(n);
  return true;
}

int TEntradaLinhas::tiraLinha(char* linha) {
  int fim = 0;
  while (fim < tamanho && buffer[fim] != '\n' && buffer[fim] != '\r') ++fim;
  int consumidos;
  int copiados;
  if (fim < tamanho) {
    copiados = fim < maximo ? fim : maximo;
    consumidos = fim + 1;
    if (buffer[fim] == '\r') {
      if (consumidos < tamanho) {
        if (buffer[consumidos] == '\n') ++consumidos;
      } else {
        depoisDeCr = true;
      }
    }
  } else if (tamanho >= maximo) {
    // Longa demais e ainda sem fim: vale o começo, o resto some.
    copiados = maximo;
    consumidos = tamanho;
    // With maximo 4, "abcd" without an end is returned at once; if "\r\nx" follows, recebeu drops
    // the CR LF and keeps only "x", so no empty line appears.
    descartando = true;
  } else {
    return -1;
  }
  std::memcpy(linha, buffer, static_cast<size_t>(copiados));
  std::memmove(buffer, buffer + consumidos, static_cast<size_t>(tamanho - consumidos));
  tamanho -= consumidos;
  return copiados;
}
