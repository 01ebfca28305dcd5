// Término e permissões sobre a interface POSIX.

#include <signal.h>
#include <sys/stat.h>

#include <cstring>

#include "plataforma/costura.h"
#include "plataforma/processo.h"

namespace {

volatile sig_atomic_t pedido = 0;

void marcaPedido(int) { pedido = 1; }

}  // namespace

void preparaTermino() {
  struct sigaction acao;
  std::memset(&acao, 0, sizeof acao);
  acao.sa_handler = marcaPedido;
  sigemptyset(&acao.sa_mask);
  // Sem SA_RESTART: o poll em curso volta com EINTR e o laço vê o pedido.
  sigaction(SIGTERM, &acao, nullptr);
  sigaction(SIGINT, &acao, nullptr);
  // O OpenSSL escreve no socket com write, sem MSG_NOSIGNAL.
  signal(SIGPIPE, SIG_IGN);
}

bool terminoPedidoSistema() { return pedido != 0; }

bool outrosLeemArquivo(const char* nome) {
  struct stat dados;
  if (::stat(nome, &dados) != 0) return false;
  return (dados.st_mode & (S_IRGRP | S_IROTH)) != 0;
}
