// O corte em linhas do que vem do teclado, igual em todo backend; cada um
// só faz a leitura (e, no Windows, a conversão do console para UTF-8).

#include "plataforma/console.h"

namespace {

// O que a última leitura trouxe além da linha devolvida.
char guardado[16384];
int inicioGuardado = 0;
int fimGuardado = 0;
bool fimEntrada = false;

}  // namespace

int leLinhaTeclado(char* linha, int capacidade) {
  if (capacidade < 1) return -1;
  int n = 0;
  for (;;) {
    while (inicioGuardado < fimGuardado) {
      char c = guardado[inicioGuardado++];
      if (c == '\n') {
        if (n > 0 && linha[n - 1] == '\r') --n;
        linha[n] = 0;
        return n;
      }
      if (n < capacidade - 1) linha[n++] = c;
    }
    if (!fimEntrada) {
      inicioGuardado = 0;
      fimGuardado = leTecladoSistema(guardado, static_cast<int>(sizeof guardado));
      if (fimGuardado > 0) continue;
      fimGuardado = 0;
      fimEntrada = true;
    }
    break;
  }
  // Uma última linha sem fim de linha ainda vale.
  if (n == 0) return -1;
  linha[n] = 0;
  return n;
}
