// A espera larga sobre poll, que não tem teto de descritores.

#include <errno.h>
#include <poll.h>

#include <cstdlib>

#include "plataforma/espera.h"

void* realocaEsperaSistema(void* lista, int capacidade) {
  return std::realloc(lista, sizeof(pollfd) * static_cast<size_t>(capacidade));
}

void liberaEsperaSistema(void* lista) { std::free(lista); }

int esperaSistema(void* lista, TVigia* vigias, int quantidade, int milissegundos) {
  if (quantidade < 0) quantidade = 0;
  pollfd* p = static_cast<pollfd*>(lista);
  for (int i = 0; i < quantidade; ++i) {
    p[i].fd = vigias[i].socket;
    p[i].events = static_cast<short>(((vigias[i].pedido & vigiaLeitura) ? POLLIN : 0) |
                                     ((vigias[i].pedido & vigiaEscrita) ? POLLOUT : 0));
    p[i].revents = 0;
  }
  // Nunca negativa; dito ao compilador, que com a otimização entre unidades
  // via um tamanho enorme na conversão e avisava.
  if (quantidade < 0) quantidade = 0;
  int r = ::poll(p, static_cast<nfds_t>(quantidade), milissegundos);
  if (r <= 0) return r < 0 && errno != EINTR ? -1 : 0;
  const short falhas = POLLERR | POLLHUP | POLLNVAL;
  for (int i = 0; i < quantidade; ++i) {
    short e = p[i].revents;
    if (e & falhas) e |= POLLIN | POLLOUT;
    vigias[i].pronto = static_cast<unsigned char>(
        vigias[i].pedido & (((e & POLLIN) ? vigiaLeitura : 0) | ((e & POLLOUT) ? vigiaEscrita : 0)));
  }
  return r;
}
