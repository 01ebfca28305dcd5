#include "jogo/reserva.h"

#include <cstdint>
#include <new>

// Sob o AddressSanitizer as casas livres ficam envenenadas: um registro usado
// depois de devolvido é acusado como se tivesse voltado ao malloc.
#if defined(__has_include)
#if __has_include(<sanitizer/asan_interface.h>)
#include <sanitizer/asan_interface.h>
#endif
#endif
#ifndef ASAN_POISON_MEMORY_REGION
#define ASAN_POISON_MEMORY_REGION(endereco, tamanho) ((void)(endereco), (void)(tamanho))
#define ASAN_UNPOISON_MEMORY_REGION(endereco, tamanho) ((void)(endereco), (void)(tamanho))
#endif

TReserva::TBloco* TReserva::novoBloco() {
  // Uma linha a mais: o operador new não alinha na linha, e as casas começam
  // na primeira posição com a fase pedida depois do cabeçalho.
  size_t tamanho = sizeof(TBloco) + linha + passo * static_cast<size_t>(porBloco);
  void* memoria = ::operator new(tamanho, std::nothrow);
  if (memoria == nullptr) return nullptr;
  TBloco* b = static_cast<TBloco*>(memoria);
  uintptr_t depois = reinterpret_cast<uintptr_t>(memoria) + sizeof(TBloco);
  uintptr_t inicio = (depois - fase + linha - 1) / linha * linha + fase;
  b->casas = static_cast<char*>(memoria) + (inicio - reinterpret_cast<uintptr_t>(memoria));
  b->anterior = nullptr;
  b->proximo = todos;
  if (todos != nullptr) todos->anterior = b;
  todos = b;
  b->anteriorEspaco = nullptr;
  b->proximoEspaco = nullptr;
  b->livre = nullptr;
  b->ocupados = 0;
  b->nuncaUsadas = porBloco;
  ASAN_POISON_MEMORY_REGION(b->casas, passo * static_cast<size_t>(porBloco));
  quantidadeBlocos++;
  ligaEspaco(b);
  return b;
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

void* TReserva::pega() {
  TBloco* b = comEspaco;
  if (b == nullptr) {
    b = novoBloco();
    if (b == nullptr) return nullptr;
  }
  char* registro;
  if (b->livre != nullptr) {
    registro = static_cast<char*>(b->livre);
    ASAN_UNPOISON_MEMORY_REGION(registro, passo);
    b->livre = *reinterpret_cast<void**>(registro);
  } else {
    // Casas nunca usadas saem do começo para o fim: os primeiros registros
    // de um bloco novo ficam lado a lado.
    registro = b->casas + passo * static_cast<size_t>(porBloco - b->nuncaUsadas);
    b->nuncaUsadas--;
    ASAN_UNPOISON_MEMORY_REGION(registro, passo);
  }
  blocoDe(registro) = b;
  b->ocupados++;
  if (b->ocupados == porBloco) desligaEspaco(b);
  return registro;
}

void TReserva::devolve(void* endereco) {
  if (endereco == nullptr) return;
  char* registro = static_cast<char*>(endereco);
  TBloco* b = blocoDe(registro);
  if (b->ocupados == porBloco) ligaEspaco(b);
  b->ocupados--;
  if (b->ocupados == 0) {
    // Bloco vazio volta ao sistema: a reserva não cresce além do pico de
    // registros vivos por muito tempo, e sem registros não guarda nada.
    desligaEspaco(b);
    if (b->anterior != nullptr)
      b->anterior->proximo = b->proximo;
    else
      todos = b->proximo;
    if (b->proximo != nullptr) b->proximo->anterior = b->anterior;
    quantidadeBlocos--;
    ASAN_UNPOISON_MEMORY_REGION(b->casas, passo * static_cast<size_t>(porBloco));
    ::operator delete(b);
    return;
  }
  *reinterpret_cast<void**>(registro) = b->livre;
  b->livre = registro;
  ASAN_POISON_MEMORY_REGION(registro, passo);
}
