// Alvo da ponte IRC: os bytes são o que o servidor IRC manda, em pedaços
// quaisquer (o primeiro byte escolhe o tamanho dos pedaços). Cada linha passa
// pelo leitor e pela análise; o texto de cada PRIVMSG vira a fala que iria ao
// robô, e o mesmo texto, tomado como Latin-1, faz o caminho de volta: uma
// resposta do robô, cortada para o IRC e tirada pela agenda.
//
// Oráculos: toda linha entregue pelo leitor cabe no buffer e não tem CR nem
// LF (mesmo um CR solto no meio termina a linha); toda fala para o robô é Latin-1 imprimível (nenhum byte abaixo de 0x20
// nem 0x7F) e cabe na linha de 1022 bytes do robô com o código, a sala e o
// apelido; toda linha que a agenda monta, somada à reserva do prefixo, tem
// no máximo 512 bytes, termina em CR LF e não tem outro CR, LF ou NUL; cada
// texto dela é UTF-8 válido (nenhum corte partiu um caractere).

#include <cstdint>
#include <cstring>

#include "ferramentas/ponte-irc/agenda_irc.h"
#include "ferramentas/comum/conversao.h"
#include "ferramentas/ponte-irc/mensagem_irc.h"
#include "ferramentas/ponte-irc/texto_irc.h"
#include "fuzz/apoio.h"

namespace {

const int maximoRobo = 1022;

void confereFala(const TMensagemIrc& m) {
  if (!trechoIgual(m.comando, "PRIVMSG") || m.quantidade < 2) return;
  const TTrecho& t = m.parametros[1];
  char texto[maximoRobo];
  int n = textoIrcParaRobo(t.p, t.n, texto, 600);
  if (n < 0) return;
  CONFERE(n < 600);
  for (int i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(texto[i]);
    CONFERE(c >= 0x20 && c != 0x7F);
  }
  // "Um" + sala (16) + ' ' + apelido (16) + ' ' + texto.
  CONFERE(2 + 16 + 1 + 16 + 1 + n <= maximoRobo);
}

void confereVolta(TAgendaIrc* agenda, const TTrecho& alvo, const TTrecho& t, int reserva) {
  char utf8[2 * maximoRobo + 2];
  int n = latin1ParaUtf8(t.p, t.n < maximoRobo ? t.n : maximoRobo, utf8, sizeof utf8);
  int tamanhoAlvo = alvo.n < 1 ? 1 : (alvo.n > maximoAlvoIrc ? maximoAlvoIrc : alvo.n);
  const char* nomeAlvo = alvo.n < 1 ? "#" : alvo.p;
  agenda->defineReserva(reserva);
  agenda->acrescentaCortado(nomeAlvo, tamanhoAlvo, (reserva & 1) != 0, reserva & 2 ? "ana: " : "",
                            utf8, n);
  char linha[tamanhoLinhaIrc + 8];
  int tamanho;
  while ((tamanho = agenda->proxima(0, linha)) > 0) {
    CONFERE(tamanho + reserva <= tamanhoLinhaIrc);
    CONFERE(linha[tamanho - 2] == '\r' && linha[tamanho - 1] == '\n');
    for (int i = 0; i < tamanho - 2; ++i) CONFERE(linha[i] != '\r' && linha[i] != '\n' && linha[i] != 0);
    const char* doisPontos = static_cast<const char*>(std::memchr(linha, ':', static_cast<size_t>(tamanho)));
    CONFERE(doisPontos != nullptr);
    // O alvo vem do IRC e pode ter qualquer byte; o texto, não.
    const char* texto = linha + tamanho - 2;
    const char* inicio = linha + ((reserva & 1) != 0 ? 7 : 8) + tamanhoAlvo + 2;
    if (inicio <= texto) CONFERE(utf8Valido(inicio, static_cast<int>(texto - inicio)));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
  if (tamanho < 1) return 0;
  int pedaco = 1 + dados[0] % 97;
  const char* bytes = reinterpret_cast<const char*>(dados + 1);
  int total = static_cast<int>(tamanho - 1);
  static TLeitorIrc leitor;
  leitor.limpa();
  static TAgendaIrc agenda;
  static bool criada = false;
  if (!criada) {
    TRitmo ritmo = {4, 2000, 200, true, false, 0};
    criada = agenda.cria(64, ritmo, 0);
    CONFERE(criada);
  }
  agenda.limpa();
  int reserva = 20 + dados[0] % 80;
  int pos = 0;
  while (pos < total) {
    int n = total - pos < pedaco ? total - pos : pedaco;
    if (n > leitor.livres()) n = leitor.livres();
    leitor.acrescenta(bytes + pos, n);
    pos += n;
    const char* linha;
    int tamanhoLinha;
    while (leitor.proxima(&linha, &tamanhoLinha)) {
      CONFERE(tamanhoLinha > 0 && tamanhoLinha <= capacidadeLinhaIrc);
      CONFERE(std::memchr(linha, '\n', static_cast<size_t>(tamanhoLinha)) == nullptr);
      CONFERE(linha[tamanhoLinha - 1] != '\r');
      TMensagemIrc m;
      if (!analisaMensagemIrc(linha, tamanhoLinha, &m)) continue;
      CONFERE(m.quantidade <= maximoParametrosIrc);
      for (int i = 0; i < m.quantidade; ++i)
        CONFERE(m.parametros[i].p >= linha && m.parametros[i].p + m.parametros[i].n <= linha + tamanhoLinha);
      confereFala(m);
      if (m.quantidade >= 2) confereVolta(&agenda, m.parametros[0], m.parametros[m.quantidade - 1], reserva);
    }
  }
  return 0;
}
