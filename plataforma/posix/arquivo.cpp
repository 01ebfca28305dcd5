// Arquivos em modo texto sobre stdio em modo binário: a tradução de fins de
// linha é feita aqui, igual em toda plataforma, em vez de ficar a cargo do
// runtime (que no POSIX não traduz nada).

#include "plataforma/arquivo.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

static FILE* comoFluxo(void* f) { return static_cast<FILE*>(f); }

bool TArquivoTexto::abreLeitura(const char* nome) {
  fecha();
  fluxo = fopen(nome, "rb");
  if (fluxo == nullptr) ultimoErro = errno;
  fimTexto = false;
  pendente = -1;
  return fluxo != nullptr;
}

bool TArquivoTexto::abreEscrita(const char* nome) {
  fecha();
  fluxo = fopen(nome, "wb");
  if (fluxo == nullptr) ultimoErro = errno;
  return fluxo != nullptr;
}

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

bool TArquivoTexto::escreve(const char* dados, int tamanho) {
  if (fluxo == nullptr) return false;
  FILE* f = comoFluxo(fluxo);
  int inicio = 0;
  for (int i = 0; i < tamanho; i++) {
    if (dados[i] != '\n') continue;
    if (fwrite(dados + inicio, 1, i - inicio, f) != static_cast<size_t>(i - inicio) ||
        fputs("\r\n", f) == EOF) {
      ultimoErro = errno;
      return false;
    }
    inicio = i + 1;
  }
  if (fwrite(dados + inicio, 1, tamanho - inicio, f) != static_cast<size_t>(tamanho - inicio)) {
    ultimoErro = errno;
    return false;
  }
  return true;
}

bool TArquivoTexto::sincroniza() {
  if (!descarrega()) return false;
  if (fsync(fileno(comoFluxo(fluxo))) != 0) {
    ultimoErro = errno;
    return false;
  }
  return true;
}

bool substituiArquivo(const char* origem, const char* destino) {
  return rename(origem, destino) == 0;
}

