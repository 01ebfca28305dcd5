// Término e permissões sobre Windows. A ponte IRC não é compilada para
// Windows; isto existe para que a plataforma seja a mesma nos dois backends.

#include <csignal>

#include "plataforma/costura.h"
#include "plataforma/processo.h"

namespace {

volatile std::sig_atomic_t pedido = 0;

void marcaPedido(int) { pedido = 1; }

}  // namespace

void preparaTermino() {
  std::signal(SIGTERM, marcaPedido);
  std::signal(SIGINT, marcaPedido);
}

bool terminoPedidoSistema() { return pedido != 0; }

// O Windows guarda as permissões em listas de acesso, não em bits: nada a
// conferir aqui.
bool outrosLeemArquivo(const char*) { return false; }
