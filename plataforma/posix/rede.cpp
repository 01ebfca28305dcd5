// Sockets TCP/IPv4 sobre a interface POSIX.
//
// A espera usa poll em vez de select: um descritor acima de FD_SETSIZE não
// cabe num fd_set, e poll não tem esse teto. Os conjuntos continuam limitados
// a 64 sockets, como em toda plataforma.

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstring>

#include "plataforma/costura.h"
#include "plataforma/destino_ipv4.h"
#include "plataforma/rede.h"

namespace {

// As conexões guardam o socket em 16 bits com sinal: um descritor que não
// cabe em 15 bits seria truncado para o de outro arquivo. Melhor recusá-lo.
const int maiorSocket = 32767;

int aceitaDescritor(int s) {
  if (s > maiorSocket) {
    ::close(s);
    errno = EMFILE;
    return -1;
  }
  return s;
}

bool bloquearia(int erro) {
  // EINTR não é falha do socket: a próxima volta tenta de novo.
  return erro == EAGAIN || erro == EWOULDBLOCK || erro == EINTR;
}

int resultadoEnvio(ssize_t n) {
  if (n >= 0) return static_cast<int>(n);
  return bloquearia(errno) ? resultadoBloqueio : resultadoErro;
}

}  // namespace

bool iniciaRede() { return true; }
void terminaRede() {}

int criaSocketSistema() {
  return aceitaDescritor(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
}

bool conectaSocket(int s, uint32_t endereco, uint16_t porta) {
  sockaddr_in destino = destinoDe(endereco, porta);
  return ::connect(s, reinterpret_cast<sockaddr*>(&destino), sizeof destino) == 0;
}

int iniciaConexaoSistema(int s, uint32_t endereco, uint16_t porta) {
  sockaddr_in destino = destinoDe(endereco, porta);
  if (::connect(s, reinterpret_cast<sockaddr*>(&destino), sizeof destino) == 0) return 1;
  return errno == EINPROGRESS || errno == EINTR ? 0 : -1;
}

int resultadoConexaoSistema(int s) {
  int erro = 0;
  socklen_t tamanho = sizeof erro;
  if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &erro, &tamanho) != 0) return errno;
  return erro;
}

bool socketNaoBloqueanteSistema(int s) {
  int bandeiras = ::fcntl(s, F_GETFL, 0);
  if (bandeiras < 0) return false;
  return ::fcntl(s, F_SETFL, bandeiras | O_NONBLOCK) == 0;
}

void fechaSocketSistema(int s) {
  if (s >= 0) ::close(s);
}

// MSG_NOSIGNAL: enviar a um par que fechou dá EPIPE em vez de matar o
// processo com SIGPIPE.
int enviaSocketSistema(int s, const char* dados, int tamanho) {
  if (tamanho < 0) return resultadoErro;
  return resultadoEnvio(::send(s, dados, static_cast<size_t>(tamanho), MSG_NOSIGNAL));
}

int enviaDuasPartesSistema(int s, const char* a, int tamanhoA, const char* b, int tamanhoB) {
  if (tamanhoA < 0 || tamanhoB < 0) return resultadoErro;
  // sendmsg em vez de writev: writev não aceita MSG_NOSIGNAL.
  iovec partes[2];
  partes[0].iov_base = const_cast<char*>(a);
  partes[0].iov_len = static_cast<size_t>(tamanhoA);
  partes[1].iov_base = const_cast<char*>(b);
  partes[1].iov_len = static_cast<size_t>(tamanhoB);
  msghdr mensagem;
  std::memset(&mensagem, 0, sizeof mensagem);
  mensagem.msg_iov = partes;
  mensagem.msg_iovlen = 2;
  return resultadoEnvio(::sendmsg(s, &mensagem, MSG_NOSIGNAL));
}

bool seguraEnvioSistema(int s, bool segurar) {
  int valor = segurar ? 1 : 0;
  return ::setsockopt(s, IPPROTO_TCP, TCP_CORK, &valor, sizeof valor) == 0;
}

int recebeSocketSistema(int s, char* buffer, int tamanho) {
  if (tamanho < 0) return resultadoErro;
  return resultadoEnvio(::recv(s, buffer, static_cast<size_t>(tamanho), 0));
}

bool resolveEnderecoSistema(const char* nome, uint32_t* endereco) {
  if (nome == nullptr || endereco == nullptr || nome[0] == 0) return false;
  in_addr_t numerico = ::inet_addr(nome);
  if (numerico != INADDR_NONE) {
    *endereco = numerico;
    return true;
  }
  addrinfo pedido;
  std::memset(&pedido, 0, sizeof pedido);
  pedido.ai_family = AF_INET;
  pedido.ai_socktype = SOCK_STREAM;
  addrinfo* achados = nullptr;
  if (::getaddrinfo(nome, nullptr, &pedido, &achados) != 0 || achados == nullptr) return false;
  bool achou = false;
  for (addrinfo* a = achados; a != nullptr; a = a->ai_next) {
    if (a->ai_family == AF_INET && a->ai_addr != nullptr) {
      *endereco = reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
      achou = true;
      break;
    }
  }
  ::freeaddrinfo(achados);
  return achou;
}

int criaServidorSistema(uint32_t endereco, uint16_t porta) {
  int s = criaSocketSistema();
  if (s < 0) return -1;
  int sim = 1;
  ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &sim, sizeof sim);
  sockaddr_in local;
  std::memset(&local, 0, sizeof local);
  local.sin_family = AF_INET;
  local.sin_port = htons(porta);
  local.sin_addr.s_addr = endereco;
  if (::bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      ::listen(s, SOMAXCONN) != 0) {
    int erro = errno;
    ::close(s);
    errno = erro;
    return -1;
  }
  return s;
}

int aceitaConexao(int servidor) {
  int s = ::accept4(servidor, nullptr, nullptr, SOCK_CLOEXEC);
  if (s < 0) return bloquearia(errno) ? resultadoBloqueio : -1;
  return aceitaDescritor(s);
}

int aceitaConexaoDeSistema(int servidor, uint32_t* par) {
  sockaddr_in origem;
  std::memset(&origem, 0, sizeof origem);
  socklen_t tamanho = sizeof origem;
  int s = ::accept4(servidor, reinterpret_cast<sockaddr*>(&origem), &tamanho, SOCK_CLOEXEC);
  if (s < 0) return bloquearia(errno) ? resultadoBloqueio : -1;
  *par = origem.sin_family == AF_INET ? origem.sin_addr.s_addr : 0;
  return aceitaDescritor(s);
}

bool semAtraso(int s) {
  int sim = 1;
  return ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &sim, sizeof sim) == 0;
}

bool limitaFilaEnvio(int s, int bytes) {
  return ::setsockopt(s, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes) == 0;
}

int limiteSockets() {
  rlimit limite;
  if (::getrlimit(RLIMIT_NOFILE, &limite) != 0 || limite.rlim_cur == RLIM_INFINITY) return -1;
  return limite.rlim_cur > static_cast<rlim_t>(INT_MAX) ? INT_MAX : static_cast<int>(limite.rlim_cur);
}

uint16_t portaLocal(int s) {
  sockaddr_in local;
  socklen_t tamanho = sizeof local;
  if (::getsockname(s, reinterpret_cast<sockaddr*>(&local), &tamanho) != 0) return 0;
  return ntohs(local.sin_port);
}

// Deixa no conjunto só os sockets que o poll deu prontos para evento, e
// devolve quantos ficaram. Erro, fim ou descritor inválido contam como
// prontos: a leitura ou o envio que vier em seguida descobre o que houve e o
// relata.
static int deixaSoProntos(TConjuntoSockets* conjunto, const pollfd* vigiados, int n, short evento) {
  if (conjunto == nullptr) return 0;
  const short falhas = POLLERR | POLLHUP | POLLNVAL;
  int k = 0;
  for (int i = 0; i < conjunto->quantidade; ++i) {
    int s = conjunto->sockets[i];
    for (int j = 0; j < n; ++j) {
      if (vigiados[j].fd == s) {
        if (vigiados[j].revents & (evento | falhas)) conjunto->sockets[k++] = s;
        break;
      }
    }
  }
  conjunto->quantidade = k;
  return k;
}

int esperaSocketsSistema(TConjuntoSockets* leitura, TConjuntoSockets* escrita,
                         long segundos, long microssegundos) {
  if (conjuntoVazio(leitura) && conjuntoVazio(escrita)) return 0;

  // Um socket presente nos dois conjuntos vira uma entrada só.
  pollfd vigiados[2 * maximoConjunto];
  int n = 0;
  if (leitura != nullptr) {
    for (int i = 0; i < leitura->quantidade; ++i) {
      vigiados[n].fd = leitura->sockets[i];
      vigiados[n].events = POLLIN;
      vigiados[n].revents = 0;
      ++n;
    }
  }
  if (escrita != nullptr) {
    for (int i = 0; i < escrita->quantidade; ++i) {
      int j = 0;
      while (j < n && vigiados[j].fd != escrita->sockets[i]) ++j;
      if (j == n) {
        vigiados[n].fd = escrita->sockets[i];
        vigiados[n].events = 0;
        vigiados[n].revents = 0;
        ++n;
      }
      vigiados[j].events |= POLLOUT;
    }
  }

  // Arredonda para cima: acordar antes do limite faria o laço rodar em vão.
  int limite = -1;
  if (segundos >= 0) {
    if (microssegundos < 0) microssegundos = 0;
    long long ms = static_cast<long long>(segundos) * 1000 + (microssegundos + 999) / 1000;
    limite = ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
  }

  int r = ::poll(vigiados, static_cast<nfds_t>(n), limite);
  if (r < 0) {
    if (leitura != nullptr) limpaConjunto(leitura);
    if (escrita != nullptr) limpaConjunto(escrita);
    return -1;
  }

  return deixaSoProntos(leitura, vigiados, n, POLLIN) + deixaSoProntos(escrita, vigiados, n, POLLOUT);
}
