#ifndef FERRAMENTAS_PONTE_IRC_SASL_IRC_H
#define FERRAMENTAS_PONTE_IRC_SASL_IRC_H

// Da ponte IRC: o SASL PLAIN do registro, ao lado da sessão (sessao_irc.h),
// que manda as linhas e derruba a conexão quando ele diz. Uma máquina de
// estados por tentativa de conexão, e a conta das recusas seguidas entre
// elas:
//
//   (sem conta)                    nada: o registro segue sem SASL
//   comeca   --CAP LS com sasl-->  CAP REQ :sasl
//            --CAP LS sem sasl-->  recusado (o servidor não oferece)
//   pedido   --CAP ACK-->          AUTHENTICATE PLAIN
//            --CAP NAK-->          recusado
//   plain    --AUTHENTICATE +-->   as credenciais, uma vez
//   enviadas --903-->              aceito: CAP END
//            --902, 904-908-->     recusado, com o texto do servidor
//
// Invariantes:
//  - As credenciais vão uma vez por tentativa, e só depois do PLAIN pedido:
//    um servidor que repete "AUTHENTICATE +" não as recebe de novo; elas só
//    existem num buffer da pilha, apagado depois de mandado.
//  - Com conta, um 001 sem SASL aceito não é registro (faltaAceite).
//  - Depois de recusasAntesDoRecuo recusas seguidas, recuando() diz que a
//    espera até a próxima tentativa é de minutos: uma rede trava a conta que
//    erra a senha sem parar. Um SASL aceito zera a conta.

#include <cstdint>

#include "ferramentas/ponte-irc/configuracao_ponte.h"
#include "ferramentas/ponte-irc/mensagem_irc.h"

// O que o SASL pede à sessão.
class TDonoSasl {
 public:
  virtual void enviaControle(const char* formato, ...) __attribute__((format(printf, 2, 3))) = 0;
  // A conexão não serve: a sessão a derruba com este motivo e esta dica.
  virtual void saslRecusado(uint32_t agora, const char* motivo, const char* dica) = 0;

 protected:
  ~TDonoSasl() {}
};

class TSaslIrc {
 public:
  TSaslIrc(const TConfiguracaoPonte& configuracao, TDonoSasl* dono);

  // O aperto de mão terminou: com conta, o CAP LS sai agora.
  void comeca();
  // As linhas do SASL; false se a linha não é daqui.
  bool trata(const TMensagemIrc& m, uint32_t agora);
  // O servidor registrou (001) sem o SASL que a configuração pede.
  bool faltaAceite() const { return configuracao.saslConta[0] != 0 && !aceito; }
  // A conexão caiu: uma recusa nesta tentativa entra na conta.
  void fimDaTentativa();
  bool recuando() const { return recusas >= recusasAntesDoRecuo; }
  // Recusas seguidas além das que ainda não recuam (0 na primeira que recua).
  int recusasNoRecuo() const { return recusas - recusasAntesDoRecuo; }
  int recusasSeguidas() const { return recusas; }

 private:
  static const int recusasAntesDoRecuo = 3;

  void trataCap(const TMensagemIrc& m, uint32_t agora);
  void trataAutenticacao(const TMensagemIrc& m, uint32_t agora);
  void trataAceito(const TMensagemIrc& m, uint32_t agora);
  void trataFalhou(const TMensagemIrc& m, uint32_t agora);

  const TConfiguracaoPonte& configuracao;
  TDonoSasl* dono;
  bool emCurso;                // CAP LS mandado, sasl ainda não pedido
  bool aceito;
  bool plainPedido;            // nesta tentativa
  bool credenciaisEnviadas;    // nesta tentativa: uma vez só
  int recusas;                 // seguidas; um SASL aceito zera
  bool recusaNestaTentativa;
};

#endif
