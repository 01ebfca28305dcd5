#ifndef FERRAMENTAS_SERVIDOR_LOCAL_SERVIDOR_H
#define FERRAMENTAS_SERVIDOR_LOCAL_SERVIDOR_H

// Do servidor local.
//
// O servidor de bate-papo local: uma sala, no máximo um robô e as pessoas,
// tudo numa linha de execução sobre sockets não bloqueantes. O lado do robô
// (login, linhas, fila) é o de ferramentas/comum/lado_robo.h.
//
// Invariantes: os apelidos das pessoas são distintos entre si e do nome da
// sala, também sem contar maiúsculas e minúsculas; nenhuma conexão faz o laço
// esperar por ela (a entrada tem buffer fixo; a saída cresce até um teto, e
// as maiores de todas juntas até o orçamento delas; quem não lê o que
// recebe cai, e sem orçamento cai primeiro quem está mais atrás; enquanto o robô está atrasado, o texto de cada pessoa espera na
// entrada dela, e os comandos seguem). Os lugares vêm do limite de
// descritores do processo; quem ainda não deu o apelido ocupa no máximo um
// quarto deles, por prazoApelidoMs, e cede o lugar ao mais novo quando eles
// acabam, de modo que conexões paradas não barram quem entra de verdade.
// Por dentro tudo é Latin-1; o UTF-8 só existe na borda das pessoas. Cada
// pessoa é cumprimentada pelo robô uma vez, qualquer que seja a ordem entre o
// login dele e a chegada dela: o jogo liga ("S=") antes de o robô saber de
// alguém, e o cumprimento que ele manda então à sala vazia não vai a ninguém.
// O la�o, as conex�es e o rob� em servidor.cpp; o apelido, os comandos e as
// falas de cada pessoa em pessoas_locais.cpp.

#include <cstdarg>
#include <cstdint>

#include "ferramentas/comum/escuta.h"
#include "ferramentas/comum/lado_robo.h"
#include "ferramentas/comum/linhas.h"
#include "ferramentas/comum/regras.h"
#include "ferramentas/servidor-local/saida_pessoa.h"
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
const int maximoTextoPessoa = 400;      // o que vai ao robô de uma linha
const int tetoConexoes = 1000;          // mesmo com descritores de sobra
const uint32_t prazoApelidoMs = 30000;

struct TConexao {
  int socket;
  TPapel papel;
  bool caiu;             // fecha no fim da volta do laço
  int indice;            // na espera desta volta
  uint32_t chegada;
  uint32_t ordem;        // de chegada: no mesmo milissegundo chegam muitas
  int tamanhoApelido;
  char apelido[maximoNome + 1];
  int tamanhoSegurado;   // -1: nada; senão o texto que espera o robô
  char segurado[maximoTextoPessoa];
  char bytesEntrada[capacidadeEntrada];
  TEntradaLinhas entrada;
  TSaidaPessoa saida;
  TConexao();
};

class TServidorLocal final : public TDonoRobo {
 public:
  explicit TServidorLocal(const TConfiguracaoLocal& configuracao);
  ~TServidorLocal();
  // Escolhe os lugares, abre os dois sockets de escuta e conta na saída
  // padrão onde estão e quantos lugares há.
  bool abre();
  // O laço. Num pedido de término (SIGTERM, Ctrl-C) despede todos e volta
  // verdadeiro; falso só se a espera falhar de vez.
  bool roda();

 private:
  TServidorLocal(const TServidorLocal&) = delete;
  TServidorLocal& operator=(const TServidorLocal&) = delete;

  // O que o lado do robô conta.
  void roboEntrou() override;
  void linhaDoRobo(const char* linha, int tamanho) override;
  void roboSaiu(TSaidaRobo motivo) override;

  // O socket de escuta na porta, ou -1 com o motivo já contado.
  int escutaNaPorta(uint16_t porta, const char* qual);
  void aceita(uint32_t agora);
  TConexao* lugarPara(uint32_t agora);
  void le(TConexao* c);
  void processaEntrada(TConexao* c);
  void trataApelido(TConexao* c, const char* apelido, int tamanho);
  void trataPessoa(TConexao* c, const char* texto, int tamanho);
  void falaAoRobo(TConexao* c, const char* texto, int tamanho);
  void trocaApelido(TConexao* c, const char* novo, int tamanho);
  bool apelidoRecusado(TConexao* c, const char* apelido, int tamanho, const char* depois);
  void listaPessoas(TConexao* c);
  int prazo(uint32_t agora) const;
  void cuidaPrazos(uint32_t agora);
  void recolhe();
  void fecha(TConexao* c);

  // Envio às pessoas: paraPessoa converte para UTF-8.
  void paraPessoa(TConexao* c, const char* texto, int tamanho);
  bool derrubaMaisAtrasada(const TConexao* c);
  void avisa(TConexao* c, const char* formato, ...) __attribute__((format(printf, 3, 4)));
  void avisaOutros(const TConexao* exceto, const char* formato, ...)
      __attribute__((format(printf, 3, 4)));
  // Para c, ou (c nulo) para todas as pessoas menos exceto.
  void avisaLista(TConexao* c, const TConexao* exceto, const char* formato, va_list argumentos);
  void despede(TConexao* c, const char* texto);
  void despedeTodos();

  TConexao* pessoaChamada(const char* nome, int tamanho);

  TConfiguracaoLocal configuracao;
  TLadoRobo ladoRobo;
  TEscuta escutaPessoas;
  TEspera espera;
  int maximoConexoes;
  int maximoVisitantes;
  int visitantes;
  uint32_t chegadas;
  bool segurando;        // alguém tem texto esperando o robô
  int aberturasMudas;    // textos do cumprimento à sala vazia que o robô ainda manda
  TOrcamentoSaidas orcamento;   // dos buffers de saída maiores que o embutido
  TConexao* conexoes;
};

#endif
