// A janela da agenda: o que saiu e o PONG ainda não confirmou, e o PING
// que a faz andar.

#include "ferramentas/ponte-irc/agenda_irc.h"

#include <cstdio>
#include <cstring>

#include "ferramentas/ponte-irc/agenda_comum.h"

using namespace agendaComum;

int64_t TAgendaIrc::limiteBytes() const {
  // Três quartos: o que o servidor conta de um jeito e a ponte de outro (o
  // que está a caminho, uma medida "de uns 8 KB") fica na folga.
  int64_t limite = static_cast<int64_t>(janela.bytes) * 3 / 4;
  return limite < janelaMinima ? janelaMinima : limite;
}

int64_t TAgendaIrc::limiteLinhas() const {
  int64_t limite = static_cast<int64_t>(janela.linhas) * 3 / 4;
  return limite < 2 ? 2 : limite;  // uma linha e o PING que a confirma
}

bool TAgendaIrc::querPing() const {
  // Só perto do limite: cada PING é um comando do orçamento (de 10 a 15 %
  // dele, pedido na metade da janela). A folga é o que sai enquanto o PONG
  // volta: duas linhas cheias, ou um terço do limite numa janela pequena;
  // e sempre o próprio PING, que também conta.
  if (janela.bytes == 0 || marcaPendente != 0) return false;
  int64_t folga = limiteBytes() / 3;
  if (folga > 2 * tamanhoLinhaIrc) folga = 2 * tamanhoLinhaIrc;
  if (folga < maximoLinhaPing) folga = maximoLinhaPing;
  if (bytesEnviados - bytesConfirmados >= limiteBytes() - folga) return true;
  if (janela.linhas == 0) return false;
  int64_t folgaLinhas = limiteLinhas() / 3;
  if (folgaLinhas > 2) folgaLinhas = 2;
  if (folgaLinhas < 1) folgaLinhas = 1;
  return linhasEnviadas - linhasConfirmadas >= limiteLinhas() - folgaLinhas;
}

bool TAgendaIrc::cabeNaJanela(int bytes) const {
  if (janela.bytes == 0) return true;
  if (bytesEnviados - bytesConfirmados + bytes > limiteBytes()) return false;
  if (janela.linhas == 0) return true;
  return linhasEnviadas - linhasConfirmadas + 1 <= limiteLinhas();
}

void TAgendaIrc::contaNaJanela(int bytes) {
  bytesEnviados += bytes;
  ++linhasEnviadas;
}

int TAgendaIrc::montaPing(uint32_t agora, char* linha) {
  // A marca só se repete depois de dois bilhões de PINGs numa conexão.
  ultimaMarca = ultimaMarca == 2147483647 ? 1 : ultimaMarca + 1;
  int n = std::snprintf(linha, maximoLinhaPing, "PING :%s%d\r\n", marcaPing, ultimaMarca);
  contaNaJanela(n);
  marcaPendente = ultimaMarca;
  bytesNaMarca = bytesEnviados;
  linhasNaMarca = linhasEnviadas;
  pingEnviado = agora;
  return n;
}

int TAgendaIrc::pingAgora(uint32_t agora, char* linha) {
  if (marcaPendente != 0) return 0;
  int n = montaPing(agora, linha);
  if (!ritmo.semRitmo && janela.pingCobrado) cobraOrcamento(agora, n);
  return n;
}

bool TAgendaIrc::confirma(const char* marca, int tamanho) {
  if (marcaPendente == 0) return false;
  char esperada[maximoLinhaPing];
  int n = std::snprintf(esperada, sizeof esperada, "%s%d", marcaPing, marcaPendente);
  if (tamanho != n || std::memcmp(marca, esperada, static_cast<size_t>(n)) != 0) return false;
  marcaPendente = 0;
  bytesConfirmados = bytesNaMarca;
  linhasConfirmadas = linhasNaMarca;
  return true;
}

void TAgendaIrc::confirmaTudo() {
  bytesConfirmados = bytesEnviados;
  linhasConfirmadas = linhasEnviadas;
  if (marcaPendente != 0) {
    bytesNaMarca = bytesEnviados;
    linhasNaMarca = linhasEnviadas;
  }
}

bool TAgendaIrc::precisaPing(int proximaLinha) const {
  // Com metade da janela sem confirmação; ou, antes disso, quando a
  // próxima linha já não cabe (uma linha longa depois de outra): sem o
  // PING, a janela nunca andaria.
  return querPing() ||
         (marcaPendente == 0 && janela.bytes > 0 && proximaLinha > 0 && !cabeNaJanela(proximaLinha));
}
