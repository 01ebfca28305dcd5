// Memória por jogador em função do tamanho da lista de palavras, enquanto
// 1000 jogadores entram numa sala (o que o robô aloca por "U+"). Conta os
// bytes pedidos ao operador new e os blocos de 2 MiB que as reservas de
// registros e de ordens tiram do sistema; o piso é o registro do jogador mais
// a sua ordem de 4 bytes por palavra, que o jogo precisa guardar.
//
// Duas figuras por jogador: "sistema" é tudo o que saiu do sistema, inclusive
// o resto vazio do último bloco de cada reserva, que com só 1000 jogadores
// pesa muito (dois blocos de 2 MiB divididos por 1000 dão uns 4 KB por
// jogador com listas pequenas); "casas" é o que os registros vivos ocupam
// nesses blocos, o custo por jogador quando há jogadores bastantes para
// encher os blocos. Os bytes que o malloc gasta por bloco além do pedido não
// entram em nenhuma das duas.

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <new>

#include "bot/sala.h"
#include "bot/texto.h"
#include "jogo/jogador.h"
#include "jogo/palavras.h"
#include "jogo/reserva.h"
#include "plataforma/memoria.h"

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

// O que as duas reservas tiram do sistema e o que os registros vivos ocupam.
size_t bytesPaginas() { return reservaJogadores.bytesPaginas() + reservaOrdens.bytesPaginas(); }
size_t bytesCasas() { return reservaJogadores.bytesCasas() + reservaOrdens.bytesCasas(); }

int main() {
  montaTabelaCaixa();
  const int jogadores = 1000;
  printf("%-9s %12s %10s %10s %8s %8s %8s %8s\n", "palavras", "sistema/jog", "casas/jog", "piso",
         "razao", "r_casas", "blocos2M", "new/jog");
  for (int32_t n : {30, 1000, 10000, 100000, 1000000}) {
    // A ordem só precisa da quantidade; as entradas não são lidas aqui.
    ListaPalavras.quantidade = n;
    // Cada medida começa sem o bloco vazio que a anterior deixou guardado.
    reservaJogadores.liberaSobras();
    reservaOrdens.liberaSobras();
    Nome16 nomeSala;
    preencheNome(nomeSala, "medida", 16);
    TSala* sala = new TSala(nomeSala);
    size_t antes = bytesPedidos, blocosAntes = blocosPedidos;
    size_t paginasAntes = bytesPaginas(), casasAntes = bytesCasas();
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
    double doNew = static_cast<double>(bytesPedidos - antes);
    size_t paginas = bytesPaginas() - paginasAntes;
    double sistema = (doNew + static_cast<double>(paginas)) / jogadores;
    double casas = (doNew + static_cast<double>(bytesCasas() - casasAntes)) / jogadores;
    double piso = static_cast<double>(sizeof(TJogador)) + 4.0 * n;
    printf("%-9d %12.0f %10.0f %10.0f %8.3f %8.3f %8d %8.2f\n", static_cast<int>(n), sistema, casas, piso,
           sistema / piso, casas / piso, static_cast<int>(paginas / tamanhoPagina),
           static_cast<double>(blocosPedidos - blocosAntes) / jogadores);
    delete sala;
  }
  return 0;
}
