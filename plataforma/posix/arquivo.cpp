// Arquivos em modo texto sobre stdio em modo binário: a tradução de fins de
// linha é feita aqui, igual em toda plataforma, em vez de ficar a cargo do
// runtime (que no POSIX não traduz nada).

#include "plataforma/arquivo.h"
#include "plataforma/costura.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

static FILE* comoFluxo(void* f) { return static_cast<FILE*>(f); }

bool TArquivoTexto::abreLeitura(const char* nome) { return abre(nome, "rb"); }

bool TArquivoTexto::abreEscrita(const char* nome) { return abre(nome, "wb"); }

int TArquivoTexto::leByte() {
  if (fluxo == nullptr || fimTexto) return -1;
  int c;
  if (pendente >= 0) {
    c = pendente;
    pendente = -1;
  } else {
    // Um fio só no processo: a leitura byte a byte dispensa a trava do fluxo,
    // que custava boa parte da carga de listas grandes.
    c = getc_unlocked(comoFluxo(fluxo));
  }
  if (c == '\r') {
    // CR LF vira LF; um CR sozinho fica e o byte seguinte é guardado.
    int seguinte = getc_unlocked(comoFluxo(fluxo));
    if (seguinte == '\n') return '\n';
    if (seguinte != EOF) pendente = seguinte;
    return '\r';
  }
  if (c == EOF) {
    if (ferror(comoFluxo(fluxo))) ultimoErro = errno;
    fimTexto = true;
    return -1;
  }
  if (c == 0x1A) {
    fimTexto = true;
    return -1;
  }
  return c;
}

// Em bloco: um fread cru e a tradução no próprio buffer, em vez de uma
// chamada por byte (a lista de palavras grande passa toda por aqui, duas
// vezes). O resultado é byte a byte o do leByte: o buffer só encolhe, e um CR
// no fim do que foi lido olha o byte seguinte como ele.
int TArquivoTexto::le(char* buffer, int tamanho) {
  if (fluxo == nullptr) return -1;
  FILE* f = comoFluxo(fluxo);
  int n = 0;
  while (n < tamanho && !fimTexto) {
    if (pendente >= 0) {
      // O byte guardado depois de um CR pode ser outro CR ou o 0x1A.
      int c = leByte();
      if (c < 0) break;
      buffer[n++] = static_cast<char>(c);
      continue;
    }
    size_t pedido = static_cast<size_t>(tamanho - n);
    size_t lidos = fread(buffer + n, 1, pedido, f);
    char* origem = buffer + n;
    char* fimLido = origem + lidos;
    // O 0x1A corta o que foi lido; antes dele, só os CR pedem trabalho, e um
    // arquivo sem CR passa sem ser tocado.
    char* marca = static_cast<char*>(memchr(origem, 0x1A, lidos));
    if (marca != nullptr) {
      fimLido = marca;
      fimTexto = true;
    }
    char* destino = origem;
    while (origem < fimLido) {
      char* cr = static_cast<char*>(memchr(origem, '\r', static_cast<size_t>(fimLido - origem)));
      size_t antes = static_cast<size_t>((cr == nullptr ? fimLido : cr) - origem);
      if (destino != origem) memmove(destino, origem, antes);
      destino += antes;
      origem += antes;
      if (cr == nullptr) break;
      origem++;
      char b = '\r';
      if (origem < fimLido) {
        if (*origem == '\n') {
          b = '\n';
          origem++;
        }
      } else if (marca == nullptr) {
        // CR no fim do que foi lido: decide o byte seguinte, como no leByte.
        int seguinte = getc_unlocked(f);
        if (seguinte == '\n')
          b = '\n';
        else if (seguinte != EOF)
          pendente = seguinte;
      }
      *destino++ = b;
    }
    n = static_cast<int>(destino - buffer);
    if (lidos < pedido && pendente < 0) {
      if (ferror(f)) ultimoErro = errno;
      fimTexto = true;
    }
  }
  if (n == 0 && ferror(f)) return -1;
  return n;
}

bool TArquivoTexto::escreve(const char* dados, int tamanho) {
  if (fluxo == nullptr) return false;
  FILE* f = comoFluxo(fluxo);
  int inicio = 0;
  for (int i = 0; i < tamanho; i++) {
    if (dados[i] != '\n') continue;
    if (costuraArquivo.escreve(f, dados + inicio, i - inicio) != static_cast<size_t>(i - inicio) ||
        costuraArquivo.escreve(f, "\r\n", 2) != 2) {
      ultimoErro = errno;
      return false;
    }
    inicio = i + 1;
  }
  if (costuraArquivo.escreve(f, dados + inicio, tamanho - inicio) != static_cast<size_t>(tamanho - inicio)) {
    ultimoErro = errno;
    return false;
  }
  return true;
}

int sincronizaFluxoSistema(void* fluxo) { return fsync(fileno(comoFluxo(fluxo))); }

bool substituiArquivoSistema(const char* origem, const char* destino) {
  return rename(origem, destino) == 0;
}

// O rename só muda a pasta; até o disco confirmá-la, uma queda de energia
// pode devolver o nome ao arquivo antigo. Um sistema de arquivos que não
// sincroniza pastas (EINVAL) não tem nada melhor a oferecer: conta como feito.
bool sincronizaPastaSistema(const char* arquivo) {
  const char* barra = strrchr(arquivo, '/');
  char pasta[4096];
  if (barra == nullptr) {
    strcpy(pasta, ".");
  } else {
    size_t n = barra == arquivo ? 1 : static_cast<size_t>(barra - arquivo);
    if (n >= sizeof pasta) {
      errno = ENAMETOOLONG;
      return false;
    }
    memcpy(pasta, arquivo, n);
    pasta[n] = '\0';
  }
  int d = open(pasta, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d < 0) return false;
  bool certo = fsync(d) == 0 || errno == EINVAL;
  int erro = errno;
  close(d);
  errno = erro;
  return certo;
}

