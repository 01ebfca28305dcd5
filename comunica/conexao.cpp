// TComunica: construção, destruição, fechamento e troca de modo e nível.

#include "comunica/comunica.h"
#include "comunica/espera.h"
#include "comunica/laco.h"
#include "plataforma/rede.h"

// Keeps each connection in one doubly linked list per level and repairs the cursors of passes that
// may be walking those lists. The constructor, mudaModoNivel and the destructor change the links,
// while fecha releases the sockets and resets the queue state but leaves the connection listed.
TComunica* primeiros[quantidadeNiveis];
TComunica* ultimos[quantidadeNiveis];
TComunica* conexaoAtual[quantidadeNiveis];
TComunica* conexaoSeguinte[quantidadeNiveis];

namespace {

// Finds the list ends through c->nivel, so a caller must unlink before changing the level.
void desliga(TComunica* c) {
  if (c->anterior != nullptr) c->anterior->proximo = c->proximo;
  else primeiros[c->nivel] = c->proximo;
  if (c->proximo != nullptr) c->proximo->anterior = c->anterior;
  else ultimos[c->nivel] = c->anterior;
}

}  // namespace

TComunica::TComunica()
    : socketEscrita(-1), socketLeitura(-1), falhou(false), modo(4), nivel(4), segurado(false),
      semNagle(false), inicioFila(0), fimFila(0), segundoMarcas(0), juntados(0), esvaziadosPassada(0),
      esvaziadosAnterior(0), anterior(nullptr), proximo(nullptr) {
  // Must come before the linking below, because iniciaTabelas empties the list heads.
  if (faltaIniciar) iniciaTabelas();
  for (int k = 0; k < 4; ++k) marcas[k] = -1;
  segundoMarcas = segundoAtual;
  proximo = primeiros[4];
  if (proximo != nullptr) proximo->anterior = this;
  else ultimos[4] = this;
  primeiros[4] = this;
}

TComunica::~TComunica() {
  // The null entry tells despachaLeituras, once cEvento returns, not to touch this object again.
  if (conexaoAtual[nivel] == this) conexaoAtual[nivel] = nullptr;
  if (conexaoSeguinte[nivel] == this) conexaoSeguinte[nivel] = proximo;
  for (TEsperaEnvio* e = esperasEmCurso; e != nullptr; e = e->externa)
    if (e->conexao == this) e->conexao = nullptr;
  fecha(true);
  desliga(this);
}

void TComunica::cEvento(char*, int) {}

void TComunica::fecha(bool descarregar) {
  if (socketEscrita >= 0) {
    if (descarregar && modo != 5 && inicioFila != fimFila) descarrega();
    // descarrega pode ter falhado e já largado o socket de escrita.
    if (socketEscrita >= 0) fechaSocket(socketEscrita);
  }
  // If both fields hold 7 and descarrega fails, it sets socketEscrita to -1 without closing 7,
  // which is closed here. Otherwise the comparison prevents a second close.
  if (socketLeitura >= 0 && socketLeitura != socketEscrita) fechaSocket(socketLeitura);
  socketEscrita = -1;
  socketLeitura = -1;
  segurado = false;
  semNagle = false;
  inicioFila = 0;
  fimFila = 0;
  for (int k = 0; k < 4; ++k) marcas[k] = -1;
  segundoMarcas = segundoAtual;
  falhou = false;
}

void TComunica::mudaModoNivel(uint8_t novoModo, uint8_t novoNivel) {
  if (novoModo <= 5) modo = novoModo;
  if (novoNivel == nivel || novoNivel >= quantidadeNiveis) return;
  // A pass about to visit this connection must go on in the old list, not follow it to the new
  // one.
  if (conexaoSeguinte[nivel] == this) conexaoSeguinte[nivel] = proximo;
  desliga(this);
  nivel = novoNivel;
  anterior = ultimos[nivel];
  proximo = nullptr;
  if (anterior != nullptr) anterior->proximo = this;
  else primeiros[nivel] = this;
  ultimos[nivel] = this;
}
