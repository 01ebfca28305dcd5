/*
 * Carries the bytes between the session and one socket, through the TLS client or straight to the
 * system. Outgoing lines collect in a fixed buffer and leave it only once the handshake is done,
 * so they may be queued earlier. prepara() must come before inicia(), because it picks the path
 * that the other calls follow.
 */
#include "ferramentas/ponte-irc/transporte_irc.h"

#include <cstdio>
#include <cstring>

#include "plataforma/rede.h"

TTransporteIrc::TTransporteIrc() : tls(false), descritor(-1), apertado(false), tamanhoSaida(0) {
  erro[0] = 0;
}

TTransporteIrc::~TTransporteIrc() { fecha(); }

bool TTransporteIrc::prepara(bool tls_, const char* ca, char* motivo, int capacidadeMotivo) {
  tls = tls_;
  if (!tls) return true;
  return cliente.prepara(ca, motivo, capacidadeMotivo);
}

void TTransporteIrc::copiaErroTls() { std::snprintf(erro, sizeof erro, "%s", cliente.erro()); }

// Takes ownership of the socket even when it returns false: the descriptor stays held until
// fecha(). Anything queued earlier is dropped.
bool TTransporteIrc::inicia(int socket, const char* servidor) {
  fecha();
  descritor = socket;
  tamanhoSaida = 0;
  apertado = !tls;
  erro[0] = 0;
  if (!tls) return true;
  if (!cliente.inicia(socket, servidor)) {
    copiaErroTls();
    return false;
  }
  return true;
}

int TTransporteIrc::aperta() {
  if (apertado) return 1;
  int r = cliente.aperta();
  if (r == 1) apertado = true;
  if (r < 0) copiaErroTls();
  return r;
}

int TTransporteIrc::recebe(char* buffer, int tamanho) {
  if (!tls) return recebeSocket(descritor, buffer, tamanho);
  int r = cliente.recebe(buffer, tamanho);
  if (r == resultadoErro) copiaErroTls();
  return r;
}

bool TTransporteIrc::temDecifrados() const { return tls && ativo() && cliente.temDecifrados(); }

bool TTransporteIrc::poe(const char* dados, int tamanho) {
  if (tamanho < 0 || tamanho > livres()) return false;
  std::memcpy(saida + tamanhoSaida, dados, static_cast<size_t>(tamanho));
  tamanhoSaida += tamanho;
  return true;
}

// A full socket is no failure: with 1000 bytes queued and 600 taken, the other 400 move to the
// front for the next call. After false the queue still holds bytes already sent, so the connection
// must be closed, not retried.
bool TTransporteIrc::descarrega() {
  if (!apertado) return true;
  int enviados = 0;
  // Com TLS, primeiro o que a camada dele já cifrou e o socket não levou.
  if (tls && tamanhoSaida == 0 && cliente.envia(saida, 0) == resultadoErro) {
    copiaErroTls();
    return false;
  }
  while (enviados < tamanhoSaida) {
    int n;
    if (tls) {
      n = cliente.envia(saida + enviados, tamanhoSaida - enviados);
      if (n == resultadoBloqueio) break;
      if (n <= 0) {
        copiaErroTls();
        return false;
      }
    } else {
      n = enviaSocket(descritor, saida + enviados, tamanhoSaida - enviados);
      if (n == resultadoBloqueio) break;
      if (n <= 0) {
        std::snprintf(erro, sizeof erro, "envio: conex\xc3\xa3o perdida");
        return false;
      }
    }
    enviados += n;
  }
  std::memmove(saida, saida + enviados, static_cast<size_t>(tamanhoSaida - enviados));
  tamanhoSaida -= enviados;
  return true;
}

bool TTransporteIrc::querLer() const { return ativo(); }

bool TTransporteIrc::querEscrever() const {
  if (!ativo()) return false;
  bool tlsQuer = tls && cliente.querEscrever();
  // Queued lines don't count yet: descarrega() would hold them, and a writable socket would keep
  // waking the loop for nothing.
  if (!apertado) return tlsQuer;
  return tamanhoSaida > 0 || tlsQuer;
}

// Can be called repeatedly. It leaves erro alone, so the reason can still be read after closing.
void TTransporteIrc::fecha() {
  if (tls) cliente.encerra();
  if (descritor >= 0) fechaSocket(descritor);
  descritor = -1;
  apertado = false;
  tamanhoSaida = 0;
}
