// Término, conexão sem espera e permissões sobre Windows. A ponte IRC não
// é compilada para Windows; isto existe para que a plataforma seja a mesma
// nos dois backends.

#include <winsock2.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "plataforma/processo.h"

namespace {

volatile std::sig_atomic_t pedido = 0;

void marcaPedido(int) { pedido = 1; }

}  // namespace

void preparaTermino() {
  std::signal(SIGTERM, marcaPedido);
  std::signal(SIGINT, marcaPedido);
}

bool terminoPedido() { return pedido != 0; }

int iniciaConexao(int s, uint32_t endereco, uint16_t porta) {
  sockaddr_in destino;
  std::memset(&destino, 0, sizeof destino);
  destino.sin_family = AF_INET;
  destino.sin_port = htons(porta);
  destino.sin_addr.s_addr = endereco;
  SOCKET socket = static_cast<SOCKET>(s);
  if (::connect(socket, reinterpret_cast<sockaddr*>(&destino), sizeof destino) == 0) return 1;
  if (WSAGetLastError() == WSAEWOULDBLOCK) return 0;
  errno = EIO;
  return -1;
}

int resultadoConexao(int s) {
  int erro = 0;
  int tamanho = sizeof erro;
  if (::getsockopt(static_cast<SOCKET>(s), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&erro),
                   &tamanho) != 0)
    return EIO;
  return erro == 0 ? 0 : EIO;
}

// O Windows guarda as permissões em listas de acesso, não em bits: nada a
// conferir aqui.
bool outrosLeemArquivo(const char*) { return false; }
