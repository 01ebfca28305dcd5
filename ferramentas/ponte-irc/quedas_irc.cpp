/*
 * Reports lost IRC connections on stdout without repeating the same reason at every retry. conta
 * prints a drop or holds it back, and somaRelatos later prints one line for those the shared
 * relato counter reports as due. dicaDoTls is a separate helper that turns a TLS error text into
 * advice on which setting to correct.
 */
#include "ferramentas/ponte-irc/quedas_irc.h"

#include <cstdio>
#include <cstring>

#include "ferramentas/comum/registro.h"

namespace {

const uint32_t janelaQuedasMs = 600000;
const char dicaPadrao[] = "confira servidor, porta e tls";

}  // namespace

// O que consertar numa recusa do TLS: a autoridade (ca =) ou o nome dado em
// servidor =; o OpenSSL só diz o que falhou ("mismatch"), o Schannel do
// Windows diz, pela plataforma, que o nome "não está no certificado".
const char* dicaDoTls(const char* erro) {
  // The certificate case splits in two: a name mismatch points to servidor, and any other refusal
  // falls through to the ca advice.
  if (std::strstr(erro, "certificado recusado") != nullptr) {
    if (std::strstr(erro, "mismatch") != nullptr ||
        std::strstr(erro, "n\xc3\xa3o est\xc3\xa1 no certificado") != nullptr)
      return "o certificado n\xc3\xa3o traz o nome dado em servidor =: ponha ali o nome que o certificado traz "
             "(o da rede, n\xc3\xa3o o endere\xc3\xa7o)";
    return "ponha em ca = o arquivo da autoridade que assinou o certificado do servidor (ou confira o "
           "rel\xc3\xb3gio da m\xc3\xa1quina)";
  }
  if (std::strstr(erro, "wrong version number") != nullptr || std::strstr(erro, "packet length") != nullptr ||
      std::strstr(erro, "o servidor n\xc3\xa3o fala TLS") != nullptr)
    return "a porta parece ser de texto aberto: confira porta e tls";
  // Null means no specific advice; conta replaces a null hint with dicaPadrao.
  return nullptr;
}

TQuedasIrc::TQuedasIrc(const TConfiguracaoPonte& configuracao_)
    : configuracao(configuracao_), relato(janelaQuedasMs), contada(false), somada(false) {
  // Empty, so the first non-empty reason differs from it and is printed.
  ultimoMotivo[0] = 0;
  motivoSomado[0] = 0;
}

void TQuedasIrc::conta(const char* motivo, const char* dica, uint32_t espera, int recusasSasl, uint32_t agora) {
  // A espera de minutos do recuo precisa de explicação, e não se repete
  // depressa.
  bool recuando = recusasSasl > 0;
  // Order matters: relato.ocorre runs only for a repeated reason with no SASL refusals. Reasons A,
  // B, A all print, since each differs from the last one printed.
  bool sai = recuando || std::strcmp(motivo, ultimoMotivo) != 0 || relato.ocorre(agora);
  somada = !sai;
  if (!sai) {
    // Kept because somaRelatos runs later and receives no reason of its own.
    std::snprintf(motivoSomado, sizeof motivoSomado, "%s", motivo);
    return;
  }
  std::snprintf(ultimoMotivo, sizeof ultimoMotivo, "%s", motivo);
  const char* arquivo = configuracao.arquivo[0] != 0 ? configuracao.arquivo : "ponte.conf";
  char recuo[80] = "";
  if (recuando) std::snprintf(recuo, sizeof recuo, " (depois de %d recusas seguidas do SASL)", recusasSasl);
  // Only the first printed drop gets the long form with editing instructions. espera is in
  // milliseconds, so 1500 shows as 1.5 s.
  if (!contada) {
    contada = true;
    contaUtf8(stdout,
              "ponte-irc: ERRO: sem conex\xc3\xa3o com o IRC em %s:%d (%s): %s; edite %s e confira com "
              "ponte-irc --testa %s; nova tentativa em %.1f s%s",
              configuracao.servidor, configuracao.porta, motivo, dica != nullptr ? dica : dicaPadrao, arquivo,
              arquivo, espera / 1000.0, recuo);
    return;
  }
  contaUtf8(stdout, "ponte-irc: sem conex\xc3\xa3o com o IRC em %s:%d (%s): %s (%s); nova tentativa em %.1f s%s",
            configuracao.servidor, configuracao.porta, motivo, dica != nullptr ? dica : dicaPadrao, arquivo,
            espera / 1000.0, recuo);
}

void TQuedasIrc::somaRelatos(uint32_t agora) {
  unsigned segundos = 0;
  int quedas = relato.vencidas(agora, &segundos);
  if (quedas > 0)
    contaUtf8(stdout, "ponte-irc: mais %d quedas iguais nos \xc3\xbaltimos %u s: sem conex\xc3\xa3o com o IRC em %s:%d (%s)",
              quedas, segundos, configuracao.servidor, configuracao.porta, motivoSomado);
}
