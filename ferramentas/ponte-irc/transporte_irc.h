#ifndef FERRAMENTAS_PONTE_IRC_TRANSPORTE_IRC_H
#define FERRAMENTAS_PONTE_IRC_TRANSPORTE_IRC_H

// Da ponte IRC.
//
// A conexão com o servidor IRC: TCP, com TLS por cima (o cliente TLS da
// plataforma: OpenSSL no Linux, Schannel no Windows) quando a configuração
// pede, que é o padrão.
//
// Invariantes: com TLS, nada de IRC passa antes de o aperto de mão terminar
// com a cadeia de certificados conferida contra o repositório do sistema ou
// o arquivo da autoridade dado, e com o nome do servidor conferido no
// certificado; a falha de uma conferência fecha a conexão e diz por quê.
// Tudo é não bloqueante: nenhuma chamada espera o par. A saída tem
// capacidade fixa e poe() aceita tudo ou nada.

#include "plataforma/tls.h"

const int capacidadeSaidaIrc = 32768;

class TTransporteIrc {
 public:
  TTransporteIrc();
  ~TTransporteIrc();
  // Uma vez, na partida. ca vazio: o repositório do sistema. false com o
  // motivo em erro.
  bool prepara(bool tls, const char* ca, char* erro, int capacidadeErro);

  // Assume um socket já conectado e começa (com TLS) o aperto de mão.
  bool inicia(int socket, const char* servidor);
  // Dá um passo do aperto de mão: 1 pronto, 0 ainda não, -1 falhou (motivo
  // em ultimoErro()). Sem TLS, 1 na hora.
  int aperta();
  // Bytes recebidos, 0 se o par fechou, resultadoBloqueio ou resultadoErro.
  int recebe(char* buffer, int tamanho);
  // Há bytes já decifrados à espera (o socket pode não acusar leitura).
  bool temDecifrados() const;

  bool poe(const char* dados, int tamanho);
  // Manda o que o par aceitar agora; false se a conexão falhou.
  bool descarrega();
  int pendentes() const { return tamanhoSaida; }
  int livres() const { return capacidadeSaidaIrc - tamanhoSaida; }

  // O que pedir à espera do laço.
  bool querLer() const;
  bool querEscrever() const;
  int socket() const { return descritor; }
  bool ativo() const { return descritor >= 0; }
  void fecha();
  const char* ultimoErro() const { return erro; }

 private:
  TTransporteIrc(const TTransporteIrc&) = delete;
  TTransporteIrc& operator=(const TTransporteIrc&) = delete;

  void copiaErroTls();

  TClienteTls cliente;
  bool tls;
  int descritor;
  bool apertado;
  int tamanhoSaida;
  char saida[capacidadeSaidaIrc];
  char erro[256];
};

#endif
