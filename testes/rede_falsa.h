#ifndef TESTES_REDE_FALSA_H
#define TESTES_REDE_FALSA_H

// A ponte inteira sem socket nenhum: a costura das ligações e a dos sockets
// (plataforma/costura.h) fazem o papel do servidor IRC e do robô que se liga,
// e o relógio é o do roteiro (os fios são os de testes/fios_falsos.h, os
// mesmos do alvo de fuzzing da ponte inteira). Cada espera do laço da ponte
// dá um passo do roteiro; depois do último, com tudo lido, o término é
// pedido e a ponte sai como sairia de um SIGTERM.
//
// O relógio começa perto da volta dos 2^32 ms, de propósito: o que compara
// instantes pelo valor, e não pela diferença, falha aqui.

#include <cstdint>
#include <string>
#include <vector>

#include "testes/fios_falsos.h"

struct TPassoRede {
  enum TTipo { servidor, robo, relogio, roboLiga, servidorParaDeLer, servidorVoltaALer, roboParaDeLer, roboVoltaALer,
               servidorFecha, servidorDaPongs, marca, marcaRobo } tipo;
  std::string dados;      // servidor, robo: os bytes; roboLiga: o login
  uint32_t ms;            // relogio: quanto anda; roboLiga: o endereço (ordem de rede)
};

class TRedeFalsa final : public TFiosFalsos {
 public:
  TRedeFalsa();
  ~TRedeFalsa();

  void aceitou(uint32_t* par) override;
  void mandou(bool aoIrc, const char* dados, int tamanho) override;
  void passo() override;
  void daPasso();

  // O roteiro, na ordem.
  void doServidor(const std::string& bytes) { roteiro.push_back({TPassoRede::servidor, bytes, 0}); }
  void doRobo(const std::string& bytes) { roteiro.push_back({TPassoRede::robo, bytes, 0}); }
  void anda(uint32_t ms) { roteiro.push_back({TPassoRede::relogio, "", ms}); }
  // Outra conexão à porta do robô, que manda este login (com CR LF).
  void ligaRobo(const std::string& login, uint32_t endereco = 0x0100007fu) {
    roteiro.push_back({TPassoRede::roboLiga, login, endereco});
  }
  void passo(TPassoRede::TTipo tipo) { roteiro.push_back({tipo, "", 0}); }
  // Anota em marcasRobo quantas linhas já foram ao robô quando o roteiro chega aqui.
  void marcaRobo() { roteiro.push_back({TPassoRede::marcaRobo, "", 0}); }
  // O servidor responde, com PONG, a cada PING da ponte que ainda não
  // respondeu (um servidor de verdade só responde depois de processar o que
  // veio antes; o roteiro diz quando).
  void daPongs() { passo(TPassoRede::servidorDaPongs); }
  // Guarda em marcas quantas linhas a ponte já mandou ao IRC neste ponto.
  void marcaAqui() { passo(TPassoRede::marca); }

  // Roda a ponte com a configuração (texto de ponte.conf) até o fim do
  // roteiro; devolve o status de roda(). O registro da ponte fica em
  // registro, uma linha por elemento.
  int roda(const std::string& configuracao);

  std::vector<std::string> paraIrc;    // as linhas que a ponte mandou, sem CR LF
  std::vector<std::string> paraRobo;
  std::vector<std::string> registro;
  std::vector<size_t> marcas;
  std::vector<size_t> marcasRobo;

  // Quantas linhas de um lado começam por tal texto.
  static int contam(const std::vector<std::string>& linhas, const std::string& comeco);
  // Quantas linhas do registro contêm o trecho.
  int noRegistro(const std::string& trecho) const;
  // O servidor registra a ponte como robo e a põe em #digitacao, com ana e
  // ze lá dentro (o eco do JOIN vem de robo!u@maquina).
  void registraNoCanal(const std::string& maquina = "h");

  std::vector<TPassoRede> roteiro;
  size_t proximo;
  std::string login;          // o da próxima conexão à porta do robô
  uint32_t enderecoRobo;      // e de onde ela vem
  size_t vistasPeloPong;      // as linhas para o IRC que daPongs já olhou
  std::string pedacoIrc;
  std::string pedacoRobo;
};

#endif
