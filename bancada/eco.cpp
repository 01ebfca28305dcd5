// O piso da medida ponta a ponta: conecta-se à carga como o robô (endereço e
// porta da primeira linha do arquivo de configuração dado) e devolve cada
// byte que recebe, em leituras de até 2048 bytes como a do laço de eventos.
// Termina quando a carga fecha a conexão.

#include <cstdio>
#include <cstdlib>

#include "plataforma/arquivo.h"
#include "plataforma/rede.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "uso: %s <arquivo.cfg>\n", argv[0]);
    return 2;
  }
  char configuracao[300];
  TArquivoTexto arquivo;
  if (!arquivo.abreLeitura(argv[1])) return 1;
  int n = arquivo.le(configuracao, sizeof configuracao - 1);
  if (n <= 0) return 1;
  configuracao[n] = 0;
  char endereco[64];
  unsigned porta = 0;
  if (sscanf(configuracao, "%63s %u", endereco, &porta) != 2) return 1;
  uint32_t ip;
  if (!iniciaRede() || !resolveEndereco(endereco, &ip)) return 1;
  int s = criaSocket();
  if (s < 0 || !conectaSocket(s, ip, static_cast<uint16_t>(porta))) {
    perror("conectando");
    return 1;
  }
  char buffer[2048];
  for (;;) {
    int r = recebeSocket(s, buffer, sizeof buffer);
    if (r == resultadoBloqueio) continue;
    if (r <= 0) break;
    int feito = 0;
    while (feito < r) {
      int e = enviaSocket(s, buffer + feito, r - feito);
      if (e == resultadoBloqueio) continue;
      if (e <= 0) return 0;
      feito += e;
    }
  }
  fechaSocket(s);
  return 0;
}
