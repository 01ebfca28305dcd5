/*
 * Queues bytes for one socket in the embedded buffer, moves them to a heap buffer charged to the
 * shared budget when they outgrow it, and returns once nothing is pending. buffer, tamanho and
 * saida describe the same storage and must change together.
 */
#include "ferramentas/servidor-local/saida_pessoa.h"

#include <new>

TSaidaPessoa::TSaidaPessoa()
    : buffer(embutido), tamanho(capacidadeSaidaInicial), saida(embutido, capacidadeSaidaInicial) {}

TSaidaPessoa::~TSaidaPessoa() {
  if (buffer != embutido) delete[] buffer;
}

TAcrescimo TSaidaPessoa::acrescenta(const char* dados, int n, TOrcamentoSaidas* orcamento) {
  if (n < 0) return acrescimoSemLugar;
  if (n <= saida.livres()) {
    saida.acrescenta(dados, n);
    return acrescimoFeito;
  }
  int preciso = saida.pendentes() + n;
  if (preciso > capacidadeSaidaPessoa) return acrescimoSemLugar;
  // Dobrar poupa cópias a quem cresce aos poucos; o teto corta o último passo.
  int novo = tamanho;
  while (novo < preciso) novo *= 2;
  // From 32768, a need of 40000 doubles to 65536 and is cut to 49152, still enough because preciso
  // passed the same limit.
  if (novo > capacidadeSaidaPessoa) novo = capacidadeSaidaPessoa;
  // The present heap buffer counts as given back: 8192 to 16384 asks for 8192 more. Refusing here
  // leaves everything untouched.
  if (orcamento->emUso - grande() + novo > orcamento->teto) return acrescimoSemOrcamento;
  char* maior = new (std::nothrow) char[novo];
  if (maior == nullptr) return acrescimoSemLugar;
  TSaida nova(maior, novo);
  nova.acrescenta(saida.dados(), saida.pendentes());
  nova.acrescenta(dados, n);
  orcamento->emUso += novo - grande();
  // Freed only after the copy above, which reads the pending bytes from it.
  if (buffer != embutido) delete[] buffer;
  buffer = maior;
  tamanho = novo;
  saida = nova;
  return acrescimoFeito;
}

bool TSaidaPessoa::descarrega(int socket, TOrcamentoSaidas* orcamento) {
  if (!saida.descarrega(socket)) return false;
  if (saida.pendentes() == 0) volta(orcamento);
  return true;
}

void TSaidaPessoa::esvazia(TOrcamentoSaidas* orcamento) {
  saida.descarta();
  volta(orcamento);
}

void TSaidaPessoa::volta(TOrcamentoSaidas* orcamento) {
  if (buffer == embutido) return;
  // Must come before tamanho is reset, or the budget would drop by the wrong amount.
  orcamento->emUso -= tamanho;
  delete[] buffer;
  buffer = embutido;
  tamanho = capacidadeSaidaInicial;
  saida = TSaida(embutido, capacidadeSaidaInicial);
}
