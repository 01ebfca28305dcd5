/*
 * Runs the SASL PLAIN login of one connection attempt as handlers that the session feeds line by
 * line through trata. The session calls comeca before sending NICK and USER, and fimDaTentativa
 * when the connection drops. Flags reset by comeca make each handler ignore replies that come
 * early or twice, while the count of refusals survives from one attempt to the next. Output and
 * failures leave through the owner, TDonoSasl.
 */
#include "ferramentas/ponte-irc/sasl_irc.h"

#include <cstdio>
#include <cstring>

#include "ferramentas/comum/registro.h"
#include "ferramentas/ponte-irc/despacho_irc.h"
#include "ferramentas/ponte-irc/passos_sessao.h"
#include "plataforma/relogio.h"

TSaslIrc::TSaslIrc(const TConfiguracaoPonte& configuracao_, TDonoSasl* dono_)
    : configuracao(configuracao_), dono(dono_), emCurso(false), aceito(false), plainPedido(false),
      credenciaisEnviadas(false), recusas(0), recusaNestaTentativa(false) {}

void TSaslIrc::comeca() {
  emCurso = configuracao.saslConta[0] != 0;
  aceito = false;
  plainPedido = false;
  credenciaisEnviadas = false;
  if (emCurso) dono->enviaControle("CAP LS 302");
}

bool TSaslIrc::trata(const TMensagemIrc& m, uint32_t agora) {
  static const TComandoIrc<TSaslIrc> comandos[] = {
      {"CAP", 3, &TSaslIrc::trataCap},
      {"AUTHENTICATE", 1, &TSaslIrc::trataAutenticacao},
      {"903", 0, &TSaslIrc::trataAceito},   // RPL_SASLSUCCESS
      {"902", 0, &TSaslIrc::trataFalhou},   // ERR_NICKLOCKED
      {"904", 0, &TSaslIrc::trataFalhou},   // ERR_SASLFAIL
      {"905", 0, &TSaslIrc::trataFalhou},   // ERR_SASLTOOLONG
      {"906", 0, &TSaslIrc::trataFalhou},   // ERR_SASLABORTED
      {"908", 0, &TSaslIrc::trataFalhou},   // RPL_SASLMECHS
  };
  return despachaIrc(this, comandos, m, agora);
}

// Counted at the drop, so several failure numerics in one attempt add one. The session calls this
// before reading recuando(), so the third refusal in a row already gets the long wait. Refusals
// during CAP leave the flag unset and do not count.
void TSaslIrc::fimDaTentativa() {
  if (recusaNestaTentativa) ++recusas;
  recusaNestaTentativa = false;
}

void TSaslIrc::trataCap(const TMensagemIrc& m, uint32_t) {
  const TTrecho& sub = m.parametros[1];
  if (trechoIgual(sub, "LS")) {
    if (emCurso && ofereceSasl(m.parametros[m.quantidade - 1])) {
      dono->enviaControle("CAP REQ :sasl");
      emCurso = false;  // pedido feito; o resto vem no ACK
      return;
    }
    // "CAP * LS * :..." continua na linha seguinte; a última vem sem o '*'.
    bool continua = m.quantidade >= 4 && trechoIgual(m.parametros[2], "*");
    // If an earlier line of a split list offered sasl, emCurso is already false, so a last line
    // without it is no refusal.
    if (!continua && emCurso)
      dono->saslRecusado(relogioMilissegundos(), "o servidor n\xc3\xa3o oferece SASL",
                         "tire sasl-conta e sasl-senha, ou confira servidor e porta");
  } else if (trechoIgual(sub, "ACK")) {
    // Tests the account, not emCurso, which the request has already cleared.
    if (configuracao.saslConta[0] == 0 || plainPedido) return;
    plainPedido = true;
    dono->enviaControle("AUTHENTICATE PLAIN");
  } else if (trechoIgual(sub, "NAK")) {
    dono->saslRecusado(relogioMilissegundos(), "o servidor recusou o SASL (CAP NAK)",
                       "tire sasl-conta e sasl-senha, ou confira servidor e porta");
  }
}

void TSaslIrc::trataAutenticacao(const TMensagemIrc& m, uint32_t) {
  if (!trechoIgual(m.parametros[0], "+")) return;
  if (!plainPedido || credenciaisEnviadas) return;
  credenciaisEnviadas = true;
  char codificado[4 * (3 * maximoTextoConfiguracao + 8) / 3 + 8];
  int tamanho = credenciaisPlain(configuracao.saslConta, configuracao.saslSenha, codificado);
  for (int i = 0; i < tamanho; i += pedacoAutenticacao) {
    int pedaco = tamanho - i < pedacoAutenticacao ? tamanho - i : pedacoAutenticacao;
    dono->enviaControle("AUTHENTICATE %.*s", pedaco, codificado + i);
  }
  // A full last piece does not tell the server that the data ended, so a lone "+" closes it. Two
  // pieces plus 10 bytes need none.
  if (tamanho % pedacoAutenticacao == 0) dono->enviaControle("AUTHENTICATE +");
  std::memset(codificado, 0, sizeof codificado);
}

void TSaslIrc::trataAceito(const TMensagemIrc&, uint32_t) {
  // Without this, an early 903 would satisfy faltaAceite with no credentials sent.
  if (!credenciaisEnviadas || aceito) return;
  contaUtf8(stdout, "ponte-irc: SASL aceito");
  aceito = true;
  recusas = 0;
  dono->enviaControle("CAP END");
}

void TSaslIrc::trataFalhou(const TMensagemIrc& m, uint32_t agora) {
  // O texto do servidor diz o que ele achou (senha errada, conta travada,
  // mecanismo); vai cortado, e o registro tira os controles.
  TTrecho texto = m.quantidade > 1 ? m.parametros[m.quantidade - 1] : parametroOuVazio(m, 0);
  char motivo[200];
  // At most 27 + 3 + 1 + 120 = 151 bytes, so it fits.
  std::snprintf(motivo, sizeof motivo, "o servidor recusou o SASL: %.*s %.*s", m.comando.n, m.comando.p,
                texto.n > 120 ? 120 : texto.n, texto.p);
  // Set before the call, since fimDaTentativa may run inside it.
  recusaNestaTentativa = true;
  dono->saslRecusado(agora, motivo, "confira sasl-conta e sasl-senha");
}
