// A espera larga sobre WSAPoll (Windows Vista em diante), que não tem o teto
// de 64 sockets do select. Só os companheiros a usam; o robô não a liga.

#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0600
#endif
#include <winsock2.h>

#include <cstdlib>

#include "plataforma/espera.h"

void* realocaEsperaSistema(void* lista, int capacidade) {
  return std::realloc(lista, sizeof(WSAPOLLFD) * static_cast<size_t>(capacidade));
}

void liberaEsperaSistema(void* lista) { std::free(lista); }

int esperaSistema(void* lista, TVigia* vigias, int quantidade, int milissegundos) {
  // WSAPoll sobre lista vazia é erro, não sono: dorme à parte.
  if (quantidade == 0) {
    if (milissegundos > 0) ::Sleep(static_cast<DWORD>(milissegundos));
    return 0;
  }
  WSAPOLLFD* p = static_cast<WSAPOLLFD*>(lista);
  for (int i = 0; i < quantidade; ++i) {
    p[i].fd = static_cast<SOCKET>(vigias[i].socket);
    // WSAPoll recusa POLLPRI e afins: só as formas normais de ler e escrever.
    p[i].events = static_cast<short>(((vigias[i].pedido & vigiaLeitura) ? POLLRDNORM : 0) |
                                     ((vigias[i].pedido & vigiaEscrita) ? POLLWRNORM : 0));
    p[i].revents = 0;
  }
  int r = ::WSAPoll(p, static_cast<ULONG>(quantidade), milissegundos);
  if (r == SOCKET_ERROR) return -1;
  if (r == 0) return 0;
  const short falhas = POLLERR | POLLHUP | POLLNVAL;
  for (int i = 0; i < quantidade; ++i) {
    short e = p[i].revents;
    if (e & falhas) e |= POLLRDNORM | POLLWRNORM;
    vigias[i].pronto = static_cast<unsigned char>(
        vigias[i].pedido &
        (((e & POLLRDNORM) ? vigiaLeitura : 0) | ((e & POLLWRNORM) ? vigiaEscrita : 0)));
  }
  return r;
}
