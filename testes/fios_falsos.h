#ifndef TESTES_FIOS_FALSOS_H
#define TESTES_FIOS_FALSOS_H

// Os fios de mentira sob a ponte inteira, divididos pelo teste da ponte
// (testes/rede_falsa.h) e pelo alvo de fuzzing dela
// (fuzz/alvo_ponte_inteira.cpp): a costura das ligações e a dos sockets
// (plataforma/costura.h) fazem o papel do servidor IRC e do robô, sem
// socket nem sono, e o relógio só anda quando quem usa manda ou quando a
// ponte espera sem nada pronto (o prazo inteiro passa, como na espera de
// verdade).
//
// Um servidor IRC (fdIrc) e um robô (fdRobo) de cada vez; a porta do robô é
// fdEscuta, pronta para o accept enquanto roboPendente. O que quem usa
// escreve em doServidor e doRobo a ponte lê; o que ela manda vai a mandou(),
// enquanto o lado lê (servidorLe, roboLe). Um lado fechado dá 0 na leitura
// depois do que ainda tinha. Cada espera da ponte chama passo() antes de ver
// o que está pronto.
//
// Invariantes: no máximo uma instância instalada (instalaFiosFalsos) de cada
// vez; quem instala restaura as costuras (restauraCostura,
// restauraCosturaLigacoes) quando a ponte acaba.

#include <cstdint>
#include <cstring>
#include <string>

#include "plataforma/costura.h"
#include "plataforma/espera.h"
#include "plataforma/rede.h"

struct TFiosFalsos {
  explicit TFiosFalsos(int escuta)
      : fdEscuta(escuta), fdIrc(-1), fdRobo(-1), proximoFd(escuta + 1), relogio(0), fim(false),
        servidorFechou(false), roboFechou(false), servidorLe(true), roboLe(true), roboPendente(true) {}

  // O servidor aceitou a conexão da ponte (doServidor já vazio).
  virtual void conectou() {}
  // A ponte aceitou o robô em fdRobo: o login em doRobo e o endereço em par.
  virtual void aceitou(uint32_t* par) = 0;
  // O que a ponte acabou de ler do servidor.
  virtual void leuDoServidor(const char*, int) {}
  // O que a ponte mandou a um lado (aoIrc: ao servidor; senão, ao robô).
  virtual void mandou(bool aoIrc, const char* dados, int tamanho) = 0;
  // Um dos lados acabou de fechar (o fd já é -1).
  virtual void fechou(bool irc) { (void)irc; }
  // Uma espera da ponte: o passo seguinte do roteiro, ou dos bytes.
  virtual void passo() = 0;

  int fdEscuta;
  int fdIrc;
  int fdRobo;
  int proximoFd;
  uint32_t relogio;
  bool fim;  // o término está pedido
  std::string doServidor;
  std::string doRobo;
  bool servidorFechou;
  bool roboFechou;
  bool servidorLe;
  bool roboLe;
  bool roboPendente;  // há uma conexão esperando o accept

 protected:
  ~TFiosFalsos() {}
};

namespace fiosFalsos {

inline TFiosFalsos* fios = nullptr;
const uint32_t localhost = 0x0100007fu;

inline int criaSocket() { return fios->proximoFd++; }
inline bool naoBloqueante(int) { return true; }
inline int resultadoConexao(int) { return 0; }
inline bool termino() { return fios->fim; }
inline uint32_t relogio() { return fios->relogio; }
inline int criaServidor(uint32_t, uint16_t) { return fios->fdEscuta; }

inline bool resolve(const char*, uint32_t* endereco) {
  *endereco = localhost;
  return true;
}

inline int iniciaConexao(int s, uint32_t, uint16_t) {
  fios->fdIrc = s;
  fios->doServidor.clear();
  fios->servidorFechou = false;
  fios->conectou();
  return 1;
}

inline int aceita(int, uint32_t* par) {
  if (!fios->roboPendente) return resultadoBloqueio;
  fios->roboPendente = false;
  fios->fdRobo = fios->proximoFd++;
  fios->aceitou(par);
  return fios->fdRobo;
}

inline int recebe(int s, char* buffer, int tamanho) {
  std::string* origem = s == fios->fdIrc ? &fios->doServidor : s == fios->fdRobo ? &fios->doRobo : nullptr;
  if (origem == nullptr) return resultadoBloqueio;
  if (origem->empty()) {
    bool fechou = s == fios->fdIrc ? fios->servidorFechou : fios->roboFechou;
    return fechou ? 0 : resultadoBloqueio;
  }
  int n = static_cast<int>(origem->size()) < tamanho ? static_cast<int>(origem->size()) : tamanho;
  std::memcpy(buffer, origem->data(), static_cast<size_t>(n));
  origem->erase(0, static_cast<size_t>(n));
  if (s == fios->fdIrc) fios->leuDoServidor(buffer, n);
  return n;
}

inline int envia(int s, const char* dados, int tamanho) {
  if (s == fios->fdIrc) {
    if (!fios->servidorLe) return resultadoBloqueio;
    fios->mandou(true, dados, tamanho);
  } else if (s == fios->fdRobo) {
    if (!fios->roboLe) return resultadoBloqueio;
    fios->mandou(false, dados, tamanho);
  }
  return tamanho;
}

inline int enviaDuas(int s, const char* a, int na, const char* b, int nb) {
  std::string junto(a, static_cast<size_t>(na));
  junto.append(b, static_cast<size_t>(nb));
  return envia(s, junto.data(), na + nb);
}

inline void fecha(int s) {
  if (s == fios->fdIrc) {
    fios->fdIrc = -1;
    fios->fechou(true);
  } else if (s == fios->fdRobo) {
    fios->fdRobo = -1;
    fios->fechou(false);
  }
}

inline bool pronto(const TVigia& v, unsigned char evento) {
  if ((v.pedido & evento) == 0) return false;
  bool leitura = evento == vigiaLeitura;
  if (v.socket == fios->fdEscuta) return leitura && fios->roboPendente;
  if (v.socket == fios->fdIrc) return leitura ? !fios->doServidor.empty() || fios->servidorFechou : fios->servidorLe;
  if (v.socket == fios->fdRobo) return leitura ? !fios->doRobo.empty() || fios->roboFechou : fios->roboLe;
  return false;
}

inline int espera(void*, TVigia* vigias, int quantidade, int milissegundos) {
  fios->passo();
  int prontos = 0;
  for (int i = 0; i < quantidade; ++i) {
    TVigia& v = vigias[i];
    v.pronto = static_cast<unsigned char>((pronto(v, vigiaLeitura) ? vigiaLeitura : 0) |
                                          (pronto(v, vigiaEscrita) ? vigiaEscrita : 0));
    if (v.pronto != 0) ++prontos;
  }
  // Ninguém pronto: o prazo inteiro passa, como na espera de verdade.
  if (prontos == 0) fios->relogio += milissegundos < 0 ? 1000u : static_cast<uint32_t>(milissegundos);
  return prontos;
}

}  // namespace fiosFalsos

// Põe os fios nas costuras. A espera dos conjuntos de 64 é do robô: a ponte
// não a usa.
inline void instalaFiosFalsos(TFiosFalsos* fios) {
  using namespace fiosFalsos;
  fiosFalsos::fios = fios;
  // Nada a segurar: os sockets são de mentira.
  costura = {fiosFalsos::envia, enviaDuas, recebe, fecha, esperaSocketsSistema, fiosFalsos::relogio,
             [](int, bool) { return false; }};
  costuraLigacoes = {fiosFalsos::criaSocket, naoBloqueante, fiosFalsos::iniciaConexao, fiosFalsos::resultadoConexao,
                     fiosFalsos::resolve, fiosFalsos::criaServidor, aceita, fiosFalsos::espera, termino};
}

#endif
