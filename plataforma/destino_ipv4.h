#ifndef PLATAFORMA_DESTINO_IPV4_H
#define PLATAFORMA_DESTINO_IPV4_H

// Dos backends de rede (posix/rede.cpp, windows/rede.cpp), e só deles: o
// endereço IPv4 de um connect ou bind, montado do mesmo jeito nos dois.
// endereco já vem na ordem da rede; a porta, na da máquina.

#ifdef _WIN32
#include <winsock2.h>
#else
#include <netinet/in.h>
#endif

#include <cstdint>
#include <cstring>

inline sockaddr_in destinoDe(uint32_t endereco, uint16_t porta) {
  sockaddr_in destino;
  std::memset(&destino, 0, sizeof destino);
  destino.sin_family = AF_INET;
  destino.sin_port = htons(porta);
  destino.sin_addr.s_addr = endereco;
  return destino;
}

#endif
