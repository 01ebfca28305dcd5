// Sockets TCP/IPv4 sobre Windows Sockets, com a versão 1.0 pedida.
//
// O Windows Sockets não põe seus erros em errno: quem chama (perror,
// strerror) só vê errno, então cada falha que o contrato diz relatar por
// errno é traduzida aqui. "Bloquearia" é só WSAEWOULDBLOCK.
//
// A espera é select sobre fd_set, que no Windows é uma lista de até
// FD_SETSIZE (64) sockets, e não um mapa de bits: cabe exatamente um
// TConjuntoSockets.

#include <winsock2.h>
#include <windows.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "plataforma/costura.h"
#include "plataforma/destino_ipv4.h"
#include "plataforma/rede.h"

static_assert(FD_SETSIZE >= maximoConjunto, "um fd_set tem de caber um conjunto inteiro");

namespace {

// As conexões guardam o socket em 16 bits com sinal. Os valores de SOCKET do
// Windows costumam ser pequenos, mas nada os garante: um que não caiba em
// 15 bits seria truncado para o de outra conexão. Melhor recusá-lo.
const SOCKET maiorSocket = 32767;

int errnoDoWinsock(int erro) {
  switch (erro) {
    case WSAECONNREFUSED: return ECONNREFUSED;
    case WSAETIMEDOUT: return ETIMEDOUT;
    case WSAENETUNREACH: return ENETUNREACH;
    case WSAEHOSTUNREACH: return EHOSTUNREACH;
    case WSAENETDOWN: return ENETDOWN;
    case WSAECONNRESET: return ECONNRESET;
    case WSAECONNABORTED: return ECONNABORTED;
    case WSAEADDRINUSE: return EADDRINUSE;
    case WSAEADDRNOTAVAIL: return EADDRNOTAVAIL;
    case WSAEAFNOSUPPORT: return EAFNOSUPPORT;
    case WSAEMFILE: return EMFILE;
    case WSAENOBUFS: return ENOBUFS;
    case WSAEACCES: return EACCES;
    case WSAEINVAL: return EINVAL;
    case WSAEWOULDBLOCK: return EWOULDBLOCK;
    case WSAEINTR: return EINTR;
    default: return EIO;
  }
}

void guardaErro() { errno = errnoDoWinsock(WSAGetLastError()); }

int aceitaSocket(SOCKET s) {
  if (s == INVALID_SOCKET) {
    guardaErro();
    return -1;
  }
  if (s > maiorSocket) {
    ::closesocket(s);
    errno = EMFILE;
    return -1;
  }
  return static_cast<int>(s);
}

int resultadoEnvio(int n) {
  if (n != SOCKET_ERROR) return n;
  int erro = WSAGetLastError();
  if (erro == WSAEWOULDBLOCK) return resultadoBloqueio;
  errno = errnoDoWinsock(erro);
  return resultadoErro;
}

SOCKET comoSocket(int s) { return static_cast<SOCKET>(s); }

}  // namespace

// Versão 1.0, a pedida desde sempre: o robô só usa chamadas que ela já tinha,
// mais WSASend, que o ws2_32 atende qualquer que seja a versão pedida.
bool iniciaRede() {
  // O runtime do Windows não tem buffer de linha: _IOLBF vale como buffer
  // cheio, e a linha "Conectado..." só sairia no fim do processo. Sem buffer,
  // cada puts ou printf ainda sai numa escrita só. O ajuste fica aqui porque
  // esta é a primeira chamada do início, logo depois de ele escolher o buffer.
  setvbuf(stdout, nullptr, _IONBF, 0);
  WSADATA dados;
  return WSAStartup(MAKEWORD(1, 0), &dados) == 0;
}

void terminaRede() { WSACleanup(); }

int criaSocketSistema() {
  return aceitaSocket(::socket(AF_INET, SOCK_STREAM, 0));
}

bool conectaSocket(int s, uint32_t endereco, uint16_t porta) {
  sockaddr_in destino = destinoDe(endereco, porta);
  if (::connect(comoSocket(s), reinterpret_cast<sockaddr*>(&destino), sizeof destino) == 0) return true;
  guardaErro();
  return false;
}

int iniciaConexaoSistema(int s, uint32_t endereco, uint16_t porta) {
  sockaddr_in destino = destinoDe(endereco, porta);
  if (::connect(comoSocket(s), reinterpret_cast<sockaddr*>(&destino), sizeof destino) == 0) return 1;
  if (WSAGetLastError() == WSAEWOULDBLOCK) return 0;
  guardaErro();
  return -1;
}

int resultadoConexaoSistema(int s) {
  int erro = 0;
  int tamanho = sizeof erro;
  if (::getsockopt(comoSocket(s), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&erro), &tamanho) != 0) {
    guardaErro();
    return errno;
  }
  return erro == 0 ? 0 : errnoDoWinsock(erro);
}

bool socketNaoBloqueanteSistema(int s) {
  u_long sim = 1;
  return ::ioctlsocket(comoSocket(s), FIONBIO, &sim) == 0;
}

void fechaSocketSistema(int s) {
  if (s >= 0) ::closesocket(comoSocket(s));
}

// No Windows enviar a um par que fechou dá erro, sem sinal nenhum.
int enviaSocketSistema(int s, const char* dados, int tamanho) {
  if (tamanho < 0) return resultadoErro;
  return resultadoEnvio(::send(comoSocket(s), dados, tamanho, 0));
}

int enviaDuasPartesSistema(int s, const char* a, int tamanhoA, const char* b, int tamanhoB) {
  if (tamanhoA < 0 || tamanhoB < 0) return resultadoErro;
  WSABUF partes[2];
  partes[0].buf = const_cast<char*>(a);
  partes[0].len = static_cast<u_long>(tamanhoA);
  partes[1].buf = const_cast<char*>(b);
  partes[1].len = static_cast<u_long>(tamanhoB);
  DWORD enviados = 0;
  if (::WSASend(comoSocket(s), partes, 2, &enviados, 0, nullptr, nullptr) == 0)
    return static_cast<int>(enviados);
  return resultadoEnvio(SOCKET_ERROR);
}

// O Winsock não tem como segurar os envios de um socket para juntá-los: cada
// envio sai como vem.
bool seguraEnvioSistema(int, bool) { return false; }

int recebeSocketSistema(int s, char* buffer, int tamanho) {
  if (tamanho < 0) return resultadoErro;
  return resultadoEnvio(::recv(comoSocket(s), buffer, tamanho, 0));
}

bool resolveEnderecoSistema(const char* nome, uint32_t* endereco) {
  if (nome == nullptr || endereco == nullptr || nome[0] == 0) return false;
  unsigned long numerico = ::inet_addr(nome);
  if (numerico != INADDR_NONE) {
    *endereco = static_cast<uint32_t>(numerico);
    return true;
  }
  hostent* achado = ::gethostbyname(nome);
  if (achado == nullptr || achado->h_addrtype != AF_INET || achado->h_length != 4 ||
      achado->h_addr_list == nullptr || achado->h_addr_list[0] == nullptr)
    return false;
  uint32_t primeiro;
  std::memcpy(&primeiro, achado->h_addr_list[0], sizeof primeiro);
  *endereco = primeiro;
  return true;
}

int criaServidorSistema(uint32_t endereco, uint16_t porta) {
  int s = criaSocketSistema();
  if (s < 0) return -1;
  // Sem SO_REUSEADDR: no Windows ele deixa outro processo tomar a porta.
  sockaddr_in local;
  std::memset(&local, 0, sizeof local);
  local.sin_family = AF_INET;
  local.sin_port = htons(porta);
  local.sin_addr.s_addr = endereco;
  if (::bind(comoSocket(s), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      ::listen(comoSocket(s), SOMAXCONN) != 0) {
    guardaErro();
    int erro = errno;
    ::closesocket(comoSocket(s));
    errno = erro;
    return -1;
  }
  return s;
}

int aceitaConexao(int servidor) {
  SOCKET s = ::accept(comoSocket(servidor), nullptr, nullptr);
  if (s == INVALID_SOCKET && WSAGetLastError() == WSAEWOULDBLOCK) return resultadoBloqueio;
  return aceitaSocket(s);
}

int aceitaConexaoDeSistema(int servidor, uint32_t* par) {
  sockaddr_in origem;
  std::memset(&origem, 0, sizeof origem);
  int tamanho = sizeof origem;
  SOCKET s = ::accept(comoSocket(servidor), reinterpret_cast<sockaddr*>(&origem), &tamanho);
  if (s == INVALID_SOCKET && WSAGetLastError() == WSAEWOULDBLOCK) return resultadoBloqueio;
  *par = origem.sin_family == AF_INET ? origem.sin_addr.s_addr : 0;
  return aceitaSocket(s);
}

bool semAtraso(int s) {
  BOOL sim = TRUE;
  return ::setsockopt(comoSocket(s), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&sim),
                      sizeof sim) == 0;
}

bool limitaFilaEnvio(int s, int bytes) {
  return ::setsockopt(comoSocket(s), SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&bytes),
                      sizeof bytes) == 0;
}

// O Windows não tem limite de descritores por processo: vale o teto dos
// valores de socket que as conexões guardam.
int limiteSockets() { return static_cast<int>(maiorSocket); }

uint16_t portaLocal(int s) {
  sockaddr_in local;
  int tamanho = sizeof local;
  if (::getsockname(comoSocket(s), reinterpret_cast<sockaddr*>(&local), &tamanho) != 0) return 0;
  return ntohs(local.sin_port);
}

namespace {

void preencheFdSet(fd_set* destino, const TConjuntoSockets* origem) {
  FD_ZERO(destino);
  if (origem == nullptr) return;
  for (int i = 0; i < origem->quantidade; ++i) FD_SET(comoSocket(origem->sockets[i]), destino);
}

// Fica só com os sockets que o select marcou, na ordem em que estavam.
int filtraConjunto(TConjuntoSockets* conjunto, fd_set* prontos, fd_set* tambem) {
  if (conjunto == nullptr) return 0;
  int k = 0;
  for (int i = 0; i < conjunto->quantidade; ++i) {
    SOCKET s = comoSocket(conjunto->sockets[i]);
    if (FD_ISSET(s, prontos) || (tambem != nullptr && FD_ISSET(s, tambem)))
      conjunto->sockets[k++] = conjunto->sockets[i];
  }
  conjunto->quantidade = k;
  return k;
}

}  // namespace

int esperaSocketsSistema(TConjuntoSockets* leitura, TConjuntoSockets* escrita,
                         long segundos, long microssegundos) {
  // O select do Windows recusa (WSAEINVAL) conjuntos todos vazios em vez de
  // dormir; o contrato é voltar na hora, e a primeira espera do laço conta
  // com isso.
  if (conjuntoVazio(leitura) && conjuntoVazio(escrita)) return 0;

  fd_set lidos, escritos, falhas;
  preencheFdSet(&lidos, leitura);
  preencheFdSet(&escritos, escrita);
  // Uma conexão que falhou aparece no conjunto de exceções, e não no de
  // escrita: conta como pronta para escrita, e o envio seguinte relata o erro.
  preencheFdSet(&falhas, escrita);

  timeval limite;
  timeval* ponteiroLimite = nullptr;
  if (segundos >= 0) {
    if (microssegundos < 0) microssegundos = 0;
    long long total = static_cast<long long>(segundos) + microssegundos / 1000000;
    limite.tv_sec = total > LONG_MAX ? LONG_MAX : static_cast<long>(total);
    limite.tv_usec = microssegundos % 1000000;
    ponteiroLimite = &limite;
  }

  // O primeiro argumento é ignorado pelo Windows.
  int r = ::select(0, conjuntoVazio(leitura) ? nullptr : &lidos,
                   conjuntoVazio(escrita) ? nullptr : &escritos,
                   conjuntoVazio(escrita) ? nullptr : &falhas, ponteiroLimite);
  if (r == SOCKET_ERROR) {
    if (leitura != nullptr) limpaConjunto(leitura);
    if (escrita != nullptr) limpaConjunto(escrita);
    return -1;
  }
  if (r == 0) {
    if (leitura != nullptr) limpaConjunto(leitura);
    if (escrita != nullptr) limpaConjunto(escrita);
    return 0;
  }
  int prontos = filtraConjunto(leitura, &lidos, nullptr);
  prontos += filtraConjunto(escrita, &escritos, &falhas);
  return prontos;
}
