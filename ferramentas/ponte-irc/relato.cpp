#include "ferramentas/ponte-irc/relato.h"

#include "plataforma/relogio.h"

TRelatoRepetido::TRelatoRepetido(uint32_t janelaMs)
    : janela(janelaMs), aberta(false), inicio(0), contadas(0) {}

bool TRelatoRepetido::ocorre(uint32_t agora) {
  if (aberta && !instanteChegou(agora, inicio + janela)) {
    ++contadas;
    return false;
  }
  // A soma de uma janela vencida ainda não escrita sai antes da linha nova
  // só se quem chama olhar vencidas(); a contagem continua nela.
  if (contadas > 0) {
    ++contadas;
    return false;
  }
  aberta = true;
  inicio = agora;
  return true;
}

int TRelatoRepetido::vencidas(uint32_t agora, unsigned* segundos) {
  if (contadas == 0 || !instanteChegou(agora, inicio + janela)) return 0;
  int n = contadas;
  *segundos = static_cast<unsigned>((agora - inicio) / 1000);
  contadas = 0;
  // A soma também é uma linha: a janela seguinte começa com ela.
  inicio = agora;
  return n;
}

int TRelatoRepetido::prazo(uint32_t agora) const {
  if (contadas == 0) return -1;
  return msAte(agora, inicio + janela);
}
