// Os globais do processo e o seu fim ordenado.

#include <cstdlib>

#include "bot/processo.h"
#include "plataforma/rede.h"

TArquivoTexto* arquivoLog = nullptr;
char nomePalavras[200];

// exit, e não _exit: os fluxos stdio ainda abertos (o log, se o início
// terminar no meio, e a saída padrão) são descarregados e fechados.
void encerra(int status) {
  terminaRede();
  std::exit(status);
}
