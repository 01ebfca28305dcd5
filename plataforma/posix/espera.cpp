// A espera larga sobre poll, que não tem teto de descritores.

#include <errno.h>
#include <poll.h>

#include <cstdlib>

#include "plataforma/espera.h"

namespace {

pollfd* lista(void* vigiados) { return static_cast<pollfd*>(vigiados); }

const short falhas = POLLERR | POLLHUP | POLLNVAL;

}  // namespace

TEspera::TEspera() : vigiados(nullptr), capacidade(0), quantidade(0) {}

TEspera::~TEspera() { std::free(vigiados); }

bool TEspera::reserva(int capacidade_) {
  if (capacidade_ < 1) return false;
  void* nova = std::realloc(vigiados, sizeof(pollfd) * static_cast<size_t>(capacidade_));
  if (nova == nullptr) return false;
  vigiados = nova;
  capacidade = capacidade_;
  quantidade = 0;
  return true;
}

int TEspera::vigia(int s, bool leitura, bool escrita) {
  if (s < 0 || quantidade >= capacidade) return -1;
  pollfd* p = lista(vigiados) + quantidade;
  p->fd = s;
  p->events = static_cast<short>((leitura ? POLLIN : 0) | (escrita ? POLLOUT : 0));
  p->revents = 0;
  return quantidade++;
}

int TEspera::espera(int milissegundos) {
  int r = ::poll(lista(vigiados), static_cast<nfds_t>(quantidade), milissegundos < 0 ? -1 : milissegundos);
  if (r < 0) {
    for (int i = 0; i < quantidade; ++i) lista(vigiados)[i].revents = 0;
    return errno == EINTR ? 0 : -1;
  }
  return r;
}

bool TEspera::podeLer(int indice) const {
  if (indice < 0 || indice >= quantidade) return false;
  const pollfd& p = lista(vigiados)[indice];
  return (p.events & POLLIN) != 0 && (p.revents & (POLLIN | falhas)) != 0;
}

bool TEspera::podeEscrever(int indice) const {
  if (indice < 0 || indice >= quantidade) return false;
  const pollfd& p = lista(vigiados)[indice];
  return (p.events & POLLOUT) != 0 && (p.revents & (POLLOUT | falhas)) != 0;
}
