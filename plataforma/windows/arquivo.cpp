// Arquivos em modo texto com o modo texto do próprio runtime do Windows: na
// leitura ele já junta CR LF em LF, deixa um CR sozinho como está e para no
// 0x1A; na escrita põe CR antes de cada LF. O resultado é o mesmo do backend
// POSIX, que faz a tradução à mão sobre arquivos binários.

#include "plataforma/arquivo.h"
#include "plataforma/costura.h"

#include <windows.h>
#include <io.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

static FILE* comoFluxo(void* f) { return static_cast<FILE*>(f); }

// "t" explícito: o modo padrão do runtime pode ter sido trocado para binário
// (_fmode), e aqui a tradução tem de acontecer sempre.
bool TArquivoTexto::abreLeitura(const char* nome) { return abre(nome, "rt"); }

bool TArquivoTexto::abreEscrita(const char* nome) { return abre(nome, "wt"); }

int TArquivoTexto::leByte() {
  if (fluxo == nullptr || fimTexto) return -1;
  // Um fio só no processo: a leitura byte a byte dispensa a trava do fluxo.
  // A tradução do modo texto acontece abaixo do buffer, e vale igual.
  int c = _getc_nolock(comoFluxo(fluxo));
  if (c == EOF) {
    if (ferror(comoFluxo(fluxo))) ultimoErro = errno;
    // Depois do 0x1A o runtime não garante que a leitura seguinte também
    // pare: a marca de fim fica aqui.
    fimTexto = true;
    return -1;
  }
  return c;
}

// Em bloco, a tradução é a do runtime, como no leByte; uma leitura curta é
// o fim (ou o 0x1A), e a marca fica aqui pelo mesmo motivo.
int TArquivoTexto::le(char* buffer, int tamanho) {
  if (fluxo == nullptr) return -1;
  if (fimTexto || tamanho <= 0) return 0;
  size_t lidos = fread(buffer, 1, static_cast<size_t>(tamanho), comoFluxo(fluxo));
  if (lidos < static_cast<size_t>(tamanho)) {
    if (ferror(comoFluxo(fluxo))) ultimoErro = errno;
    fimTexto = true;
  }
  if (lidos == 0 && ferror(comoFluxo(fluxo))) return -1;
  return static_cast<int>(lidos);
}

bool TArquivoTexto::escreve(const char* dados, int tamanho) {
  if (fluxo == nullptr || tamanho < 0) return false;
  if (tamanho == 0) return true;
  if (costuraArquivo.escreve(fluxo, dados, static_cast<size_t>(tamanho)) != static_cast<size_t>(tamanho)) {
    ultimoErro = errno;
    return false;
  }
  return true;
}

int sincronizaFluxoSistema(void* fluxo) { return _commit(_fileno(comoFluxo(fluxo))); }

// rename do runtime não substitui um destino que exista; MoveFileEx sim, e
// com WRITE_THROUGH só volta depois de a troca estar no disco.
bool substituiArquivoSistema(const char* origem, const char* destino) {
  return MoveFileExA(origem, destino, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

// WRITE_THROUGH já esperou a pasta chegar ao disco.
bool sincronizaPastaSistema(const char*) { return true; }

