// Memória por jogador em função do tamanho da lista de palavras. Conta os
// bytes pedidos ao operador new enquanto 1000 jogadores entram numa sala (o
// que o robô aloca por "U+"); o piso é o registro do jogador mais a sua ordem
// de 4 bytes por palavra, que o jogo precisa guardar. Os bytes que o malloc
// gasta por bloco além do pedido não entram.

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <new>

#include "bot/sala.h"
#include "bot/texto.h"
#include "jogo/jogador.h"
#include "jogo/palavras.h"

namespace {
size_t bytesPedidos = 0;
size_t blocosPedidos = 0;
}  // namespace

void* operator new(size_t n) {
  bytesPedidos += n;
  blocosPedidos++;
  void* p = malloc(n == 0 ? 1 : n);
  if (p == nullptr) abort();
  return p;
}
void* operator new[](size_t n) { return operator new(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept {
  bytesPedidos += n;
  blocosPedidos++;
  return malloc(n == 0 ? 1 : n);
}
void* operator new[](size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
void operator delete[](void* p, size_t) noexcept { free(p); }

int main() {
  montaTabelaCaixa();
  const int jogadores = 1000;
  printf("%-10s %14s %14s %8s %8s\n", "palavras", "bytes/jogador", "piso", "razao", "blocos");
  for (int32_t n : {30, 1000, 10000, 100000, 1000000}) {
    // A ordem só precisa da quantidade; as entradas não são lidas aqui.
    ListaPalavras.quantidade = n;
    Nome16 nomeSala;
    preencheNome(nomeSala, "medida", 16);
    TSala* sala = new TSala(nomeSala);
    size_t antes = bytesPedidos, blocosAntes = blocosPedidos;
    for (int i = 0; i < jogadores; i++) {
      char nome[17];
      snprintf(nome, sizeof nome, "j%d", i);
      Nome16 chave;
      preencheNome(chave, nome, 16);
      if (TJogador::cria(chave, sala) == nullptr) {
        fprintf(stderr, "sem mem\xf3ria com %d palavras\n", static_cast<int>(n));
        return 1;
      }
    }
    double porJogador = static_cast<double>(bytesPedidos - antes) / jogadores;
    double piso = static_cast<double>(sizeof(TJogador)) + 4.0 * n;
    printf("%-10d %14.0f %14.0f %8.3f %8.2f\n", static_cast<int>(n), porJogador, piso, porJogador / piso,
           static_cast<double>(blocosPedidos - blocosAntes) / jogadores);
    delete sala;
  }
  return 0;
}
