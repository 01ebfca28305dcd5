// A parte de TArquivoTexto que é só stdio, igual em todo backend: construir,
// abrir no modo dado, voltar ao início, formatar, descarregar, sincronizar
// (pela costura, que chega ao sistema), fechar e apagar. Abrir, ler (byte a
// byte e em bloco) e escrever ficam no backend, onde mora a tradução dos fins
// de linha.

#include "plataforma/arquivo.h"
#include "plataforma/costura.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

static FILE* comoFluxo(void* f) { return static_cast<FILE*>(f); }

static constexpr TCosturaArquivo arquivoSistema = {
  escreveFluxoSistema, descarregaFluxoSistema, sincronizaFluxoSistema,
  fechaFluxoSistema, substituiArquivoSistema, sincronizaPastaSistema,
};

TCosturaArquivo costuraArquivo = arquivoSistema;

void restauraCosturaArquivo() { costuraArquivo = arquivoSistema; }

size_t escreveFluxoSistema(void* fluxo, const char* dados, size_t tamanho) {
  return fwrite(dados, 1, tamanho, comoFluxo(fluxo));
}

int descarregaFluxoSistema(void* fluxo) { return fflush(comoFluxo(fluxo)); }

int fechaFluxoSistema(void* fluxo) { return fclose(comoFluxo(fluxo)); }

bool substituiArquivo(const char* origem, const char* destino) {
  return costuraArquivo.substitui(origem, destino);
}

bool sincronizaPasta(const char* arquivo) { return costuraArquivo.sincronizaPasta(arquivo); }

bool TArquivoTexto::sincroniza() {
  if (!descarrega()) return false;
  if (costuraArquivo.sincroniza(fluxo) != 0) {
    ultimoErro = errno;
    return false;
  }
  return true;
}

TArquivoTexto::TArquivoTexto() : fluxo(nullptr), fimTexto(false), pendente(-1), ultimoErro(0) {}

TArquivoTexto::~TArquivoTexto() { fecha(); }

bool TArquivoTexto::aberto() const { return fluxo != nullptr; }

bool TArquivoTexto::abre(const char* nome, const char* modo) {
  fecha();
  fluxo = fopen(nome, modo);
  if (fluxo == nullptr) ultimoErro = errno;
  fimTexto = false;
  pendente = -1;
  return fluxo != nullptr;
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
  if (costuraArquivo.descarrega(fluxo) != 0) {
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
  if (costuraArquivo.fecha(f) != 0) {
    ultimoErro = errno;
    ok = false;
  }
  return ok;
}

int TArquivoTexto::erro() const { return ultimoErro; }

bool removeArquivo(const char* nome) { return remove(nome) == 0; }
