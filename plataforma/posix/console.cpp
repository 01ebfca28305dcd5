// O terminal de quem joga sobre a interface POSIX: o terminal já é UTF-8.

#include <errno.h>
#include <pthread.h>
#include <unistd.h>

#include "plataforma/console.h"

namespace {

struct TPartida {
  void (*funcao)(void*);
  void* argumento;
};

TPartida partida;

void* rodaPartida(void*) {
  partida.funcao(partida.argumento);
  return nullptr;
}

}  // namespace

int leTecladoSistema(char* buffer, int capacidade) {
  for (;;) {
    ssize_t r = ::read(0, buffer, static_cast<size_t>(capacidade));
    // A signal that arrives before any input must not look like the end, since leLinhaTeclado
    // remembers a 0 for good.
    if (r < 0 && errno == EINTR) continue;
    return r > 0 ? static_cast<int>(r) : 0;
  }
}
bool escreveTela(const char* texto, int tamanho, bool erro) {
  int feito = 0;
  while (feito < tamanho) {
    ssize_t r = ::write(erro ? 2 : 1, texto + feito, static_cast<size_t>(tamanho - feito));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    // write may accept only part: with 10 bytes and 4 taken, the next pass sends the 6 from texto
    // + 4.
    feito += static_cast<int>(r);
  }
  return true;
}

bool iniciaLinhaExecucao(void (*funcao)(void*), void* argumento) {
  // Filled before pthread_create, which guarantees that the new thread sees these values.
  partida.funcao = funcao;
  partida.argumento = argumento;
  pthread_t linha;
  if (pthread_create(&linha, nullptr, rodaPartida, nullptr) != 0) return false;
  // Nobody joins this thread, so detaching lets its resources go when it ends.
  pthread_detach(linha);
  return true;
}
