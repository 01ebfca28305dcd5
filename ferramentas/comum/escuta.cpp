#include "ferramentas/comum/escuta.h"

#include <cerrno>
#include <cstring>

#include "plataforma/espera.h"
#include "plataforma/rede.h"
#include "plataforma/relogio.h"

namespace {

// A reserva vale para todas as escutas do processo: basta um descritor.
int reserva = -1;
int usuarios = 0;

const uint32_t pausaMs = 250;

void abreReserva() {
  if (reserva < 0) reserva = criaSocket();
}

}  // namespace

void recusaConexao(int s, const char* recusa) {
  if (recusa != nullptr) enviaSocket(s, recusa, static_cast<int>(std::strlen(recusa)));
  fechaSocket(s);
}

TEscuta::TEscuta() : escuta(-1), indice(-1), pausada(false), fimPausa(0) {}

void TEscuta::assume(int s) {
  // Não bloqueante: uma conexão que desiste entre a espera e o accept não
  // pode prender o laço.
  socketNaoBloqueante(s);
  escuta = s;
  ++usuarios;
  abreReserva();
}

TEscuta::~TEscuta() {
  if (escuta < 0) return;
  fechaSocket(escuta);
  if (--usuarios == 0 && reserva >= 0) {
    fechaSocket(reserva);
    reserva = -1;
  }
}

void TEscuta::vigia(TEspera* espera, uint32_t agora) {
  indice = -1;
  if (pausada && !instanteChegou(agora, fimPausa)) return;
  pausada = false;
  indice = espera->vigia(escuta, true, false);
}

bool TEscuta::pronta(const TEspera& espera) const { return espera.podeLer(indice); }

int TEscuta::prazo(uint32_t agora) const {
  if (!pausada) return -1;
  return msAte(agora, fimPausa);
}

int TEscuta::aceita(uint32_t agora, uint32_t* par, const char* recusa) {
  if (pausada || escuta < 0) return aceiteNada;
  for (;;) {
    int s = aceitaConexaoDe(escuta, par);
    if (s >= 0) {
      if (!socketNaoBloqueante(s)) {
        fechaSocket(s);
        continue;
      }
      semAtraso(s);
      return s;
    }
    if (s == resultadoBloqueio) return aceiteNada;
    if (errno == ECONNABORTED) continue;  // desistiu antes do accept: a próxima
    if ((errno == EMFILE || errno == ENFILE) && reserva >= 0) {
      // Sem descritor: a reserva cede o seu para tirar esta conexão da fila.
      fechaSocket(reserva);
      reserva = -1;
      uint32_t ignorado;
      s = aceitaConexaoDe(escuta, &ignorado);
      if (s >= 0) recusaConexao(s, recusa);
      abreReserva();
      if (s >= 0 && reserva >= 0) continue;
    }
    // Falha que a próxima volta repetiria igual: descansa um momento.
    pausada = true;
    fimPausa = agora + pausaMs;
    return aceiteNada;
  }
}
