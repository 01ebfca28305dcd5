#include "jogo/reserva.h"

#include <cstdint>
#include <new>

#include "plataforma/memoria.h"

// Sob o AddressSanitizer as casas livres ficam envenenadas, e de uma casa
// ocupada só o registro fica acessível: um registro usado depois de devolvido,
// ou lido além do seu fim, é acusado como se fosse do malloc.
#if defined(__has_include)
#if __has_include(<sanitizer/asan_interface.h>)
#include <sanitizer/asan_interface.h>
#endif
#endif
#ifndef ASAN_POISON_MEMORY_REGION
#define ASAN_POISON_MEMORY_REGION(endereco, tamanho) ((void)(endereco), (void)(tamanho))
#define ASAN_UNPOISON_MEMORY_REGION(endereco, tamanho) ((void)(endereco), (void)(tamanho))
#endif

bool TReserva::configura(size_t tamanho) {
  if (tamanho == tamanhoRegistro) return true;
  if (vivos > 0) return false;
  tamanhoRegistro = tamanho;
  passo = passoDe(tamanho);
  casasPorBloco = porBlocoDe(passo, inicio);
  // A sobra serve a qualquer tamanho de casa (o cabeçalho e a fase não
  // mudam); só não tem uso se os registros passam a vir à parte.
  if (casasPorBloco == 0) liberaSobras();
  return true;
}

TReserva::TBloco* TReserva::novoBloco() {
  TBloco* b = sobra;
  if (b != nullptr) {
    sobra = nullptr;
  } else {
    b = static_cast<TBloco*>(alocaPaginas(tamanhoPagina));
    if (b == nullptr) return nullptr;
    ASAN_POISON_MEMORY_REGION(casas(b), tamanhoPagina - inicio);
  }
  b->anterior = nullptr;
  b->proximo = todos;
  if (todos != nullptr) todos->anterior = b;
  todos = b;
  b->anteriorEspaco = nullptr;
  b->proximoEspaco = nullptr;
  b->livre = nullptr;
  b->ocupados = 0;
  b->nuncaUsadas = casasPorBloco;
  quantidadeBlocos++;
  ligaEspaco(b);
  return b;
}

void TReserva::liberaBloco(TBloco* b) {
  ASAN_UNPOISON_MEMORY_REGION(casas(b), tamanhoPagina - inicio);
  liberaPaginas(b, tamanhoPagina);
}

void TReserva::liberaSobras() {
  if (sobra == nullptr) return;
  liberaBloco(sobra);
  sobra = nullptr;
}

void TReserva::ligaEspaco(TBloco* b) {
  b->anteriorEspaco = nullptr;
  b->proximoEspaco = comEspaco;
  if (comEspaco != nullptr) comEspaco->anteriorEspaco = b;
  comEspaco = b;
}

void TReserva::desligaEspaco(TBloco* b) {
  if (b->anteriorEspaco != nullptr)
    b->anteriorEspaco->proximoEspaco = b->proximoEspaco;
  else
    comEspaco = b->proximoEspaco;
  if (b->proximoEspaco != nullptr) b->proximoEspaco->anteriorEspaco = b->anteriorEspaco;
  b->anteriorEspaco = nullptr;
  b->proximoEspaco = nullptr;
}

// À parte, o registro vem do operador new com folga para cair na fase, e a
// palavra logo antes dele guarda o endereço que o operador devolveu. A folga
// fica envenenada, como o resto de uma casa.
size_t TReserva::pedidoAParte() const { return tamanhoRegistro + sizeof(void*) + linha; }

void* TReserva::pegaAParte() {
  void* memoria = ::operator new(pedidoAParte(), std::nothrow);
  if (memoria == nullptr) return nullptr;
  uintptr_t depois = reinterpret_cast<uintptr_t>(memoria) + sizeof(void*);
  uintptr_t inicioRegistro = (depois - fase + linha - 1) / linha * linha + fase;
  char* registro = static_cast<char*>(memoria) + (inicioRegistro - reinterpret_cast<uintptr_t>(memoria));
  reinterpret_cast<void**>(registro)[-1] = memoria;
  ASAN_POISON_MEMORY_REGION(memoria, pedidoAParte());
  ASAN_UNPOISON_MEMORY_REGION(registro, tamanhoRegistro);
  vivos++;
  return registro;
}

void TReserva::devolveAParte(void* registro) {
  void** antes = static_cast<void**>(registro) - 1;
  ASAN_UNPOISON_MEMORY_REGION(antes, sizeof(void*));
  void* memoria = *antes;
  ASAN_UNPOISON_MEMORY_REGION(memoria, pedidoAParte());
  vivos--;
  ::operator delete(memoria);
}

void* TReserva::pega() {
  if (casasPorBloco == 0) return pegaAParte();
  TBloco* b = comEspaco;
  if (b == nullptr) {
    b = novoBloco();
    if (b == nullptr) return nullptr;
  }
  char* registro;
  if (b->livre != nullptr) {
    registro = static_cast<char*>(b->livre);
    ASAN_UNPOISON_MEMORY_REGION(registro, sizeof(void*));
    b->livre = *reinterpret_cast<void**>(registro);
    ASAN_POISON_MEMORY_REGION(registro, sizeof(void*));
  } else {
    // Casas nunca usadas saem do começo para o fim: os primeiros registros
    // de um bloco novo ficam lado a lado.
    registro = casas(b) + passo * static_cast<size_t>(casasPorBloco - b->nuncaUsadas);
    b->nuncaUsadas--;
  }
  ASAN_UNPOISON_MEMORY_REGION(registro, tamanhoRegistro);
  b->ocupados++;
  vivos++;
  if (b->ocupados == casasPorBloco) desligaEspaco(b);
  return registro;
}

void TReserva::devolve(void* endereco) {
  if (endereco == nullptr) return;
  if (casasPorBloco == 0) {
    devolveAParte(endereco);
    return;
  }
  char* registro = static_cast<char*>(endereco);
  TBloco* b = blocoDe(registro);
  if (b->ocupados == casasPorBloco) ligaEspaco(b);
  b->ocupados--;
  vivos--;
  if (b->ocupados == 0) {
    desligaEspaco(b);
    if (b->anterior != nullptr)
      b->anterior->proximo = b->proximo;
    else
      todos = b->proximo;
    if (b->proximo != nullptr) b->proximo->anterior = b->anterior;
    quantidadeBlocos--;
    // Um bloco vazio fica de sobra para o próximo bloco novo; um segundo
    // volta ao sistema: a reserva não passa muito tempo além do pico de
    // registros vivos, nem paga 2 MiB a cada entra e sai na fronteira.
    ASAN_POISON_MEMORY_REGION(registro, passo);
    if (sobra == nullptr)
      sobra = b;
    else
      liberaBloco(b);
    return;
  }
  ASAN_UNPOISON_MEMORY_REGION(registro, sizeof(void*));
  *reinterpret_cast<void**>(registro) = b->livre;
  b->livre = registro;
  ASAN_POISON_MEMORY_REGION(registro, passo);
}
