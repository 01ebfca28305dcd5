// Os errno de socket que a rede põe no lugar dos erros do Winsock, com os
// textos que a glibc dá a eles: a mesma mensagem no Linux e no Windows.

#include <cerrno>
#include <cstring>

#include "plataforma/erro.h"

namespace {

struct TTextoErro {
  int erro;
  const char* texto;
};

const TTextoErro textos[] = {
  {ECONNREFUSED, "Connection refused"},
  {ETIMEDOUT, "Connection timed out"},
  {ENETUNREACH, "Network is unreachable"},
  {EHOSTUNREACH, "No route to host"},
  {ENETDOWN, "Network is down"},
  {ECONNRESET, "Connection reset by peer"},
  {ECONNABORTED, "Software caused connection abort"},
  {EADDRINUSE, "Address already in use"},
  {EADDRNOTAVAIL, "Cannot assign requested address"},
  {EAFNOSUPPORT, "Address family not supported by protocol"},
  {ENOBUFS, "No buffer space available"},
  {EWOULDBLOCK, "Resource temporarily unavailable"},
};

}  // namespace

const char* textoErro(int erro) {
  for (const TTextoErro& t : textos)
    if (t.erro == erro) return t.texto;
  return std::strerror(erro);
}
