// As respostas CTCP da agenda: uma fila pequena à parte, que só anda com a
// do jogo vazia e do balde dela.

#include "ferramentas/ponte-irc/agenda_irc.h"

#include <cstdio>
#include <cstring>

#include "ferramentas/ponte-irc/agenda_comum.h"

using namespace agendaComum;

bool TAgendaIrc::acrescentaCtcp(const char* alvo, int tamanhoAlvo, const char* texto, int tamanho) {
  // Com a reserva no teto e o alvo mais longo ainda cabe: nem a troca de
  // nome nem um prefixo maior a cortam (cortada, deixaria de ser CTCP).
  const int cabeSempre = tamanhoLinhaIrc - 2 - maximoReserva - tamanhoComando(true) - maximoAlvoIrc - 2;
  if (quantosCtcp == maximoCtcp || !alvoValido(alvo, tamanhoAlvo) || tamanho > cabeSempre ||
      !textoDeUmaLinha(texto, tamanho))
    return false;
  for (int i = 0; i < quantosCtcp; ++i)
    if (ctcp[i].tamanhoAlvo == tamanhoAlvo && std::memcmp(ctcp[i].alvo, alvo, static_cast<size_t>(tamanhoAlvo)) == 0)
      return false;
  preencheTexto(&ctcp[quantosCtcp++], alvo, tamanhoAlvo, true, texto, tamanho);
  return true;
}

int TAgendaIrc::montaCtcp(char* linha) const {
  if (quantosCtcp == 0) return 0;
  const TTextoAgendado& t = ctcp[0];
  int n = tamanhoComando(true);
  std::memcpy(linha, comandoAviso, static_cast<size_t>(n));
  std::memcpy(linha + n, t.alvo, static_cast<size_t>(t.tamanhoAlvo));
  n += t.tamanhoAlvo;
  linha[n++] = ' ';
  linha[n++] = ':';
  std::memcpy(linha + n, t.texto, static_cast<size_t>(t.tamanho));
  n += t.tamanho;
  linha[n++] = '\r';
  linha[n++] = '\n';
  return n;
}

void TAgendaIrc::tiraCtcp(int i) {
  std::memmove(&ctcp[i], &ctcp[i + 1], sizeof ctcp[0] * static_cast<size_t>(quantosCtcp - i - 1));
  --quantosCtcp;
}

bool TAgendaIrc::ctcpPodeSair(int bytes) const {
  if (ritmo.semRitmo) return fichasCtcp >= 1000;
  return fichasCtcp >= custoLinha(bytes) && temFichas(bytes);
}

int TAgendaIrc::esperaCtcp(int bytes) const {
  int64_t custo = ritmo.semRitmo ? 1000 : custoLinha(bytes);
  int64_t porSegundo = milesimosCtcp();
  if (porSegundo <= 0) porSegundo = 1;
  int64_t falta = custo - fichasCtcp;
  int64_t ms = falta > 0 ? (falta * 1000 + porSegundo - 1) / porSegundo : 0;
  if (!ritmo.semRitmo) {
    int64_t orcamento = esperaFichas(bytes);
    if (orcamento > ms) ms = orcamento;
  }
  return ms > 60000 ? 60000 : static_cast<int>(ms);
}
