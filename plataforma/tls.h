#ifndef PLATAFORMA_TLS_H
#define PLATAFORMA_TLS_H

// Um cliente TLS sobre um socket TCP não bloqueante já conectado: no Linux
// o OpenSSL, no Windows o TLS do próprio sistema (Schannel, pela SSPI).
//
// Invariantes: nenhum dado da aplicação passa antes de o aperto de mão
// terminar com a cadeia de certificados conferida (contra o repositório do
// sistema, ou, com uma autoridade dada, só contra ela) e com o nome do
// servidor conferido no certificado (o DNS, ou o endereço se o nome for um
// IP); TLS 1.2 no mínimo. Nenhuma chamada espera o par: a que não pôde
// terminar devolve "bloquearia" e querEscrever() diz se falta escrever no
// socket (senão, falta ler). Em falha, erro() diz onde e por quê, com
// "certificado recusado" quando foi a conferência que recusou.
//
// Só a ponte IRC liga isto (a biblioteca plataforma_tls).

struct TEstadoTls;

class TClienteTls {
 public:
  TClienteTls();
  ~TClienteTls();

  // Uma vez, na partida. ca vazio ou nulo: o repositório do sistema; senão
  // o arquivo PEM com a autoridade (ou autoridades) em que confiar. false
  // com o motivo em motivo.
  bool prepara(const char* ca, char* motivo, int capacidadeMotivo);

  // Começa uma sessão no socket dado, para o servidor de nome servidor.
  // false com o motivo em erro().
  bool inicia(int socket, const char* servidor);
  // Um passo do aperto de mão: 1 pronto, 0 ainda não, -1 falhou.
  int aperta();
  // Bytes decifrados, 0 se o par fechou, resultadoBloqueio ou resultadoErro.
  int recebe(char* buffer, int tamanho);
  // Quantos bytes de dados foram aceitos (cifrados e entregues ao socket ou
  // guardados para ele), resultadoBloqueio ou resultadoErro. Com tamanho 0,
  // só manda o que já estava cifrado à espera do socket (0 se foi tudo).
  int envia(const char* dados, int tamanho);
  // Há bytes já decifrados à espera (o socket pode não acusar leitura).
  bool temDecifrados() const;
  bool querEscrever() const;
  // Larga a sessão; o socket continua de quem o deu.
  void encerra();
  const char* erro() const { return texto; }

 private:
  TClienteTls(const TClienteTls&) = delete;
  TClienteTls& operator=(const TClienteTls&) = delete;

  TEstadoTls* estado;
  char texto[256];
};

#endif
