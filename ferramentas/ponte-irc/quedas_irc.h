#ifndef FERRAMENTAS_PONTE_IRC_QUEDAS_IRC_H
#define FERRAMENTAS_PONTE_IRC_QUEDAS_IRC_H

// Da ponte IRC: como a sessão (sessao_irc.h) conta ao registro cada queda da
// conexão com o IRC.
//
// Invariantes:
//  - Toda queda vai ao registro com o servidor, a porta, o arquivo a editar e
//    o que consertar (a dica, ou confira servidor, porta e tls); a primeira
//    desde a partida sai marcada como ERRO.
//  - A queda que repete o motivo da última contada entra na soma, numa
//    janela de dez minutos (a espera entre tentativas chega a minutos, e uma
//    janela curta não somaria nada); um motivo novo sai na hora, e o recuo do
//    SASL também. Depois de uma queda somada, a tentativa seguinte é calada.
//  - Uma sessão que funcionou faz a queda seguinte sair inteira.

#include <cstdint>

#include "ferramentas/ponte-irc/configuracao_ponte.h"
#include "ferramentas/ponte-irc/relato.h"

// O que consertar numa recusa do TLS: a autoridade (ca =) ou o nome dado em
// servidor =; nullptr quando o erro não diz.
const char* dicaDoTls(const char* erro);

class TQuedasIrc {
 public:
  explicit TQuedasIrc(const TConfiguracaoPonte& configuracao);

  // recusasSasl > 0: a espera é o recuo do SASL, depois de tantas recusas.
  void conta(const char* motivo, const char* dica, uint32_t espera, int recusasSasl, uint32_t agora);
  bool ultimaSomada() const { return somada; }
  void sessaoFuncionou() { ultimoMotivo[0] = 0; }
  void somaRelatos(uint32_t agora);
  int prazo(uint32_t agora) const { return relato.prazo(agora); }

 private:
  const TConfiguracaoPonte& configuracao;
  TRelatoRepetido relato;
  bool contada;              // alguma desde a partida
  char ultimoMotivo[200];    // o da última queda que saiu inteira
  char motivoSomado[200];    // o das que esperam na soma
  bool somada;               // a última queda foi só contada
};

#endif
