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

TArquivoTexto::TArquivoTexto() : fluxo(nullptr), fimTexto(false), pendente(-1), ultimoErro(0) {}

TArquivoTexto::~TArquivoTexto() { fecha(); }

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

bool TArquivoTexto::aberto() const { return fluxo != nullptr; }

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

int TArquivoTexto::le(char* buffer, int tamanho) {
  if (fluxo == nullptr) return -1;
  int n = 0;
  while (n < tamanho) {
    int c = leByte();
    if (c < 0) break;
    buffer[n++] = static_cast<char>(c);
  }
  if (n == 0 && ferror(comoFluxo(fluxo))) return -1;
  return n;
}

bool TArquivoTexto::volta() {
  if (fluxo == nullptr) return false;
  fimTexto = false;
  pendente = -1;
  if (fseek(comoFluxo(fluxo), 0, SEEK_SET) != 0) {
    ultimoErro = errno;
    return false;
  }
  return true;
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

bool TArquivoTexto::escreveFormatado(const char* formato, ...) {
  char local[1024];
  va_list argumentos;
  va_start(argumentos, formato);
  int n = vsnprintf(local, sizeof local, formato, argumentos);
  va_end(argumentos);
  if (n < 0) return false;
  if (static_cast<size_t>(n) < sizeof local) return escreve(local, n);
  // Texto longo (uma entrada enorme da lista de palavras): só no início.
  char* grande = static_cast<char*>(malloc(static_cast<size_t>(n) + 1));
  if (grande == nullptr) return false;
  va_start(argumentos, formato);
  vsnprintf(grande, static_cast<size_t>(n) + 1, formato, argumentos);
  va_end(argumentos);
  bool ok = escreve(grande, n);
  free(grande);
  return ok;
}

bool TArquivoTexto::descarrega() {
  if (fluxo == nullptr) return false;
  if (fflush(comoFluxo(fluxo)) != 0) {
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

bool TArquivoTexto::fecha() {
  if (fluxo == nullptr) return true;
  FILE* f = comoFluxo(fluxo);
  fluxo = nullptr;
  bool ok = !ferror(f);
  if (fclose(f) != 0) {
    ultimoErro = errno;
    ok = false;
  }
  return ok;
}

int TArquivoTexto::erro() const { return ultimoErro; }

bool substituiArquivo(const char* origem, const char* destino) {
  return rename(origem, destino) == 0;
}

bool removeArquivo(const char* nome) { return remove(nome) == 0; }
