// O piso da medida ponta a ponta: um eco feito como o robô. Conecta-se à
// carga (endereço e porta da primeira linha do arquivo de configuração dado),
// e do mesmo arcabouço do robô recebe os bytes (o laço de eventos, uma espera
// por volta, leituras de 2048 bytes) e manda cada linha de volta pelo mesmo
// anel de 2048 bytes, drenado uma vez por volta, sem TCP_NODELAY. Só falta o
// que o robô faz com a linha: achar o jogador, julgar, escolher a palavra.
// Termina quando a carga fecha a conexão.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "comunica/comunica.h"
#include "comunica/laco.h"
#include "plataforma/arquivo.h"
#include "plataforma/rede.h"

namespace {

class TEco : public TComunica {
public:
  explicit TEco(int s) {
    socketLeitura = static_cast<int16_t>(s);
    socketEscrita = static_cast<int16_t>(s);
  }

  // Cada linha inteira volta com um cEnvia, como uma resposta do robô; um
  // pedaço de linha no fim dos dados espera o resto em guardada.
  void cEvento(char* dados, int tamanho) override {
    if (dados == nullptr) {
      if (tamanho == 0) pedeParada();
      return;
    }
    const char* p = dados;
    const char* fim = dados + tamanho;
    while (p < fim) {
      const char* lf = static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(fim - p)));
      if (lf == nullptr) {
        guarda(p, static_cast<int>(fim - p));
        return;
      }
      int n = static_cast<int>(lf + 1 - p);
      if (guardados > 0) {
        guarda(p, n);
        cEnvia(guardada, guardados);
        guardados = 0;
      } else {
        cEnvia(p, n);
      }
      p = lf + 1;
    }
  }

private:
  void guarda(const char* p, int n) {
    if (n > static_cast<int>(sizeof guardada) - guardados) n = static_cast<int>(sizeof guardada) - guardados;
    memcpy(guardada + guardados, p, static_cast<size_t>(n));
    guardados += n;
  }

  char guardada[1024];
  int guardados = 0;
};

}  // namespace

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
  if (!socketNaoBloqueante(s)) return 1;
  TEco eco(s);
  lacoEventos();
  return 0;
}
