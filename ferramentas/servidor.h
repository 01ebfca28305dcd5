#ifndef FERRAMENTAS_SERVIDOR_H
#define FERRAMENTAS_SERVIDOR_H

// O servidor de bate-papo local: uma sala, no máximo um robô e algumas
// pessoas, tudo numa linha de execução sobre sockets não bloqueantes.
//
// Invariantes: no máximo uma conexão tem o papel de robô; os apelidos das
// pessoas são distintos entre si e do nome da sala; nenhuma conexão faz o
// laço esperar por ela (entrada e saída têm buffers fixos; quem não lê o que
// recebe cai, e as pessoas só são lidas enquanto a saída do robô tem folga).
// Por dentro tudo é Latin-1; o UTF-8 só existe na borda das pessoas.

#include <cstdint>

#include "ferramentas/escuta.h"
#include "ferramentas/lado_robo.h"
#include "ferramentas/linhas.h"
#include "ferramentas/regras.h"
#include "ferramentas/saida.h"
#include "plataforma/espera.h"

struct TConfiguracaoLocal {
  char sala[maximoNome + 1];
  char senha[maximoSenha + 1];
  uint32_t endereco;         // ordem de rede
  uint16_t portaRobo;        // 0: uma porta livre qualquer
  uint16_t portaPessoas;
  bool mostraProtocolo;      // cada linha do protocolo vai para a saída padrão
};

enum TPapel { papelLivre, papelVisitante, papelPessoa };

const int capacidadeEntrada = 2048;
const int maximoConexoes = 44;

struct TConexao {
  int socket;
  TPapel papel;
  bool caiu;             // fecha no fim da volta do laço
  int indice;            // na espera desta volta
  int tamanhoApelido;
  char apelido[maximoNome + 1];
  char bytesEntrada[capacidadeEntrada];
  TEntradaLinhas entrada;
  char* bytesSaida;
  TSaida* saida;
  TConexao();
};

class TServidorLocal final : public TDonoRobo {
 public:
  explicit TServidorLocal(const TConfiguracaoLocal& configuracao);
  ~TServidorLocal();
  // Abre os dois sockets de escuta e conta na saída padrão onde estão.
  bool abre();
  // O laço; só volta se a espera falhar de vez.
  void roda();

 private:
  // O que o lado do robô conta.
  void roboEntrou() override;
  void linhaDoRobo(const char* linha, int tamanho) override;
  void roboSaiu(TSaidaRobo motivo) override;

  void aceita(uint32_t agora);
  void le(TConexao* c);
  void processaEntrada(TConexao* c);
  void trataLinha(TConexao* c, const char* bruta, int tamanho);
  void trataApelido(TConexao* c, const char* apelido, int tamanho);
  void trataPessoa(TConexao* c, const char* texto, int tamanho);
  void trocaApelido(TConexao* c, const char* novo, int tamanho);
  void listaPessoas(TConexao* c);
  void recolhe();
  void fecha(TConexao* c);

  // Envio. paraRobo acrescenta CR LF; paraPessoa converte para UTF-8.
  void paraRobo(const char* formato, ...) __attribute__((format(printf, 2, 3)));
  void paraPessoa(TConexao* c, const char* texto, int tamanho);
  void avisa(TConexao* c, const char* formato, ...) __attribute__((format(printf, 3, 4)));
  void avisaOutros(const TConexao* exceto, const char* formato, ...)
      __attribute__((format(printf, 3, 4)));

  TConexao* pessoaChamada(const char* nome, int tamanho);
  bool apelidoOcupado(const char* nome, int tamanho);
  TConexao* novaConexao(int socket, TPapel papel);

  TConfiguracaoLocal configuracao;
  TLadoRobo ladoRobo;
  TEscuta escutaPessoas;
  TEspera espera;
  TConexao conexoes[maximoConexoes];
};

#endif
