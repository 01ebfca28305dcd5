// Término, conexão sem espera e permissões sobre a interface POSIX.

#include <errno.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cstring>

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

bool terminoPedido() { return pedido != 0; }

int iniciaConexao(int s, uint32_t endereco, uint16_t porta) {
  sockaddr_in destino;
  std::memset(&destino, 0, sizeof destino);
  destino.sin_family = AF_INET;
  destino.sin_port = htons(porta);
  destino.sin_addr.s_addr = endereco;
  if (::connect(s, reinterpret_cast<sockaddr*>(&destino), sizeof destino) == 0) return 1;
  return errno == EINPROGRESS || errno == EINTR ? 0 : -1;
}

int resultadoConexao(int s) {
  int erro = 0;
  socklen_t tamanho = sizeof erro;
  if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &erro, &tamanho) != 0) return errno;
  return erro;
}

bool outrosLeemArquivo(const char* nome) {
  struct stat dados;
  if (::stat(nome, &dados) != 0) return false;
  return (dados.st_mode & (S_IRGRP | S_IROTH)) != 0;
}
