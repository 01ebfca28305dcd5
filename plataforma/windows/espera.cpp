// A espera larga sobre WSAPoll (Windows Vista em diante), que não tem o teto
// de 64 sockets do select. Só os companheiros a usam; o robô não a liga.

#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0600
#endif
#include <winsock2.h>

#include <cstdlib>

#include "plataforma/espera.h"

namespace {

WSAPOLLFD* lista(void* vigiados) { return static_cast<WSAPOLLFD*>(vigiados); }

const short falhas = POLLERR | POLLHUP | POLLNVAL;

}  // namespace

TEspera::TEspera() : vigiados(nullptr), capacidade(0), quantidade(0) {}

TEspera::~TEspera() { std::free(vigiados); }

bool TEspera::reserva(int capacidade_) {
  if (capacidade_ < 1) return false;
  void* nova = std::realloc(vigiados, sizeof(WSAPOLLFD) * static_cast<size_t>(capacidade_));
  if (nova == nullptr) return false;
  vigiados = nova;
  capacidade = capacidade_;
  quantidade = 0;
  return true;
}

int TEspera::vigia(int s, bool leitura, bool escrita) {
  if (s < 0 || quantidade >= capacidade) return -1;
  WSAPOLLFD* p = lista(vigiados) + quantidade;
  p->fd = static_cast<SOCKET>(s);
  // WSAPoll recusa POLLPRI e afins: só as formas normais de ler e escrever.
  p->events = static_cast<short>((leitura ? POLLRDNORM : 0) | (escrita ? POLLWRNORM : 0));
  p->revents = 0;
  return quantidade++;
}

int TEspera::espera(int milissegundos) {
  // WSAPoll sobre lista vazia é erro, não sono: dorme à parte.
  if (quantidade == 0) {
    if (milissegundos > 0) ::Sleep(static_cast<DWORD>(milissegundos));
    return 0;
  }
  int r = ::WSAPoll(lista(vigiados), static_cast<ULONG>(quantidade), milissegundos < 0 ? -1 : milissegundos);
  if (r == SOCKET_ERROR) {
    for (int i = 0; i < quantidade; ++i) lista(vigiados)[i].revents = 0;
    return -1;
  }
  return r;
}

bool TEspera::podeLer(int indice) const {
  if (indice < 0 || indice >= quantidade) return false;
  const WSAPOLLFD& p = lista(vigiados)[indice];
  return (p.events & POLLRDNORM) != 0 && (p.revents & (POLLRDNORM | falhas)) != 0;
}

bool TEspera::podeEscrever(int indice) const {
  if (indice < 0 || indice >= quantidade) return false;
  const WSAPOLLFD& p = lista(vigiados)[indice];
  return (p.events & POLLWRNORM) != 0 && (p.revents & (POLLWRNORM | falhas)) != 0;
}
