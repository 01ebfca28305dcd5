// O laço de eventos, a passada de leitura e a montagem das tabelas.

#include "comunica/laco.h"

#include "comunica/comunica.h"
#include "comunica/espera.h"
#include "comunica/temporizador.h"
#include "plataforma/relogio.h"

// Drives timers and connections through repeated calls to volta, each handing the sockets found
// readable at its end to the next. Within a turn the second is updated first, then timers expire,
// reads are dispatched by rising level and queues are drained, so the wait sets reflect what the
// events changed. The passes keep their cursors in conexaoAtual and conexaoSeguinte, which the
// connection code adjusts when an event destroys or moves a connection.
uint32_t segundoAtual = 0;
int8_t nivelAtual = nivelForaDeEvento;
bool faltaIniciar = true;

namespace {

bool rodando = false;
bool paradaPedida = false;

// Relógio do laço em milissegundos de 64 bits, somando as diferenças de 32
// bits entre leituras: a volta do relógio em 2^32 ms não parece um salto.
int64_t milissegundosLaco = 0;
uint32_t ultimaLeitura = 0;

int64_t leRelogio() {
  uint32_t agora = relogioMilissegundos();
  // The signed difference absorbs the wrap: going from 4294967290 to 10 adds 16.
  milissegundosLaco += static_cast<int32_t>(agora - ultimaLeitura);
  ultimaLeitura = agora;
  return milissegundosLaco;
}

void partirRelogio() {
  ultimaLeitura = relogioMilissegundos();
  milissegundosLaco = ultimaLeitura;
}

// Divisão com resto não negativo, para um relógio que recuou abaixo do zero.
void separa(int64_t ms, uint32_t* segundos, long* microssegundos) {
  int64_t s = ms / 1000;
  int64_t resto = ms % 1000;
  // For -1 ms the division gives 0 and -1, corrected here to second -1 and 999 ms.
  if (resto < 0) {
    resto += 1000;
    --s;
  }
  *segundos = static_cast<uint32_t>(s);
  *microssegundos = static_cast<long>(resto) * 1000;
}

// Returns the seconds until the nearest occupied slot, capped at 30; a timer further away just
// costs an extra turn.
int proximoTemporizador() {
  if (roda[(casaAtual + 1) % casasRoda] != nullptr) return 1;
  for (int k = 2; k <= 29; ++k)
    if (roda[(casaAtual + k) % casasRoda] != nullptr) return k;
  return 30;
}

void descarregaTodas() {
  for (int n = 0; n < quantidadeNiveis; ++n) {
    int8_t salvo = nivelAtual;
    nivelAtual = static_cast<int8_t>(n);
    TComunica* c = primeiros[n];
    while (c != nullptr) {
      // Saved before cEvento, which may destroy c. If the saved connection is destroyed too, its
      // destructor moves this cursor on.
      conexaoSeguinte[n] = c->proximo;
      if (c->modo <= 4 && c->socketEscrita >= 0 && c->inicioFila != c->fimFila) {
        const bool vazia = c->descarrega();
        // O que a passada juntou sai agora, com o resto da fila.
        c->fechaPassada();
        if (vazia) {
          nivelAtual = static_cast<int8_t>(n);
          c->cEvento(nullptr, 1);
        }
      } else {
        // A connection with nothing to send now may still have its socket held since a flush
        // during an event, so its pass is closed as well.
        c->fechaPassada();
      }
      c = conexaoSeguinte[n];
    }
    nivelAtual = salvo;
  }
}

void volta(TConjuntoSockets* lidos) {
  uint32_t s;
  long u;
  separa(leRelogio(), &s, &u);
  int32_t e = static_cast<int32_t>(s - segundoAtual);
  // One full turn of the wheel already visits every slot. A negative e, from a clock that went
  // back, advances nothing.
  if (e > casasRoda) e = casasRoda;
  segundoAtual = s;

  avancaRoda(e);
  despachaLeituras(lidos, quantidadeNiveis);
  descarregaTodas();

  TConjuntoSockets leitura, escrita, leituraPrioridade, escritaPrioridade;
  limpaConjunto(&leitura);
  limpaConjunto(&escrita);
  for (int n = 0; n < quantidadeNiveis - 1; ++n) {
    for (TComunica* c = primeiros[n]; c != nullptr; c = c->proximo) {
      if (c->socketLeitura >= 0) incluiConjunto(&leitura, c->socketLeitura);
      if (c->socketEscrita >= 0 && c->inicioFila != c->fimFila)
        incluiConjunto(&escrita, c->socketEscrita);
    }
    // The sets copied here cover levels 0 to 3 and serve the short first wait.
    if (n == 3) {
      leituraPrioridade = leitura;
      escritaPrioridade = escrita;
    }
  }
  for (TComunica* c = primeiros[quantidadeNiveis - 1]; c != nullptr; c = c->proximo)
    if (c->socketLeitura >= 0) incluiConjunto(&leitura, c->socketLeitura);

  // O limite acaba 100 ms depois do começo do segundo em que vence o
  // próximo temporizador.
  int n = proximoTemporizador();
  uint32_t s2;
  long u2;
  separa(leRelogio(), &s2, &u2);
  int32_t m = n - static_cast<int32_t>(s2 - segundoAtual);
  long segundos, micro;
  // With m = 2 and u2 = 400000, the wait is 1 s plus 700000 microseconds, ending 2.1 s after the
  // current second began.
  if (u2 <= 100000) {
    segundos = m;
    micro = 100000 - u2;
  } else {
    segundos = m - 1;
    micro = 1100000 - u2;
  }
  // The target moment has already passed, so the second wait gets a zero limit.
  if (segundos < 0) {
    segundos = 0;
    micro = 0;
  }

  esperaSockets(&leituraPrioridade, &escritaPrioridade, 0, 100000);
  esperaSockets(&leitura, &escrita, segundos, micro);
  *lidos = leitura;
}

}  // namespace

void iniciaTabelas() {
  faltaIniciar = false;
  casaAtual = 0;
  for (int k = 0; k < casasRoda; ++k) roda[k] = nullptr;
  for (int n = 0; n < quantidadeNiveis; ++n) {
    primeiros[n] = nullptr;
    ultimos[n] = nullptr;
  }
}

void recomecaArcabouco() {
  iniciaTabelas();
  faltaIniciar = true;
  // iniciaTabelas does not clear the list of expired timers, which sits one past the last slot.
  roda[casasRoda] = nullptr;
  for (int n = 0; n < quantidadeNiveis; ++n) {
    conexaoAtual[n] = nullptr;
    conexaoSeguinte[n] = nullptr;
  }
  esperasEmCurso = nullptr;
  segundoAtual = 0;
  nivelAtual = nivelForaDeEvento;
  rodando = false;
  paradaPedida = false;
  milissegundosLaco = 0;
  ultimaLeitura = 0;
}

// Has no effect while the loop is stopped, so it cannot end a later lacoEventos in advance.
void pedeParada() { paradaPedida = rodando; }

void lacoEventos() {
  if (rodando) {
    // A call from inside an event cancels a pending stop and returns at once; the outer loop
    // continues.
    paradaPedida = false;
    return;
  }
  if (faltaIniciar) iniciaTabelas();
  rodando = true;
  partirRelogio();
  uint32_t s;
  long u;
  separa(milissegundosLaco, &s, &u);
  segundoAtual = s;
  TConjuntoSockets lidos;
  limpaConjunto(&lidos);
  while (!paradaPedida) volta(&lidos);
  rodando = false;
  paradaPedida = false;
}

void despachaLeituras(const TConjuntoSockets* lidos, int8_t niveis) {
  if (niveis > quantidadeNiveis) niveis = quantidadeNiveis;
  int8_t salvo = nivelAtual;
  // Um buffer por passada, na pilha: uma passada aninhada por um cEnvia
  // bloqueante não pode sobrescrever os bytes que o evento de fora ainda usa.
  char buffer[2048];
  for (int n = 0; n < niveis; ++n) {
    nivelAtual = static_cast<int8_t>(n);
    TComunica* c = primeiros[n];
    while (c != nullptr) {
      conexaoSeguinte[n] = c->proximo;
      conexaoAtual[n] = c;
      while (c->socketLeitura >= 0 && estaNoConjunto(lidos, c->socketLeitura)) {
        int lidosAgora = recebeSocket(c->socketLeitura, buffer, static_cast<int>(sizeof buffer));
        if (lidosAgora == resultadoBloqueio) break;
        if (lidosAgora <= 0) {
          c->fecha(false);
          c->cEvento(nullptr, 0);
          break;
        }
        c->cEvento(buffer, lidosAgora);
        // A full buffer suggests that more bytes are waiting, so it reads again. A null
        // conexaoAtual means the event destroyed c, whose fields must not be read.
        if (lidosAgora != static_cast<int>(sizeof buffer) || conexaoAtual[n] == nullptr) break;
      }
      // Existence is tested before falhou is read. Because fecha clears falhou, a loss already
      // reported above does not normally raise a second event here.
      if (conexaoAtual[n] != nullptr && c->falhou) {
        c->fecha(false);
        c->cEvento(nullptr, 0);
      }
      c = conexaoSeguinte[n];
    }
    conexaoAtual[n] = nullptr;
  }
  nivelAtual = salvo;
}
