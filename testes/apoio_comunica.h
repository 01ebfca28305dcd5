#ifndef TESTES_APOIO_COMUNICA_H
#define TESTES_APOIO_COMUNICA_H

// Apoio dos testes de plataforma/ e comunica/: pares TCP reais em 127.0.0.1
// e uma costura roteirizável (sockets de mentira, relógio de mentira, esperas
// que devolvem o que o teste mandar). Cada teste começa de um arcabouço
// recém-iniciado e com a costura do sistema.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "comunica/comunica.h"
#include "comunica/laco.h"
#include "comunica/temporizador.h"
#include "plataforma/costura.h"
#include "plataforma/rede.h"

struct TPar {
  int a;
  int b;
};

// Dois sockets conectados um ao outro por 127.0.0.1.
inline TPar criaPar() {
  TPar par = {-1, -1};
  uint32_t local = 0;
  if (!resolveEndereco("127.0.0.1", &local)) return par;
  int servidor = criaServidor(local, 0);
  if (servidor < 0) return par;
  par.a = criaSocket();
  if (par.a >= 0 && conectaSocket(par.a, local, portaLocal(servidor)))
    par.b = aceitaConexao(servidor);
  fechaSocketSistema(servidor);
  return par;
}

// Enche o envio de s até o sistema recusar; s fica não bloqueante.
inline void encheEnvio(int s) {
  socketNaoBloqueante(s);
  static char lixo[65536];
  while (enviaSocketSistema(s, lixo, sizeof lixo) > 0) {
  }
}

// Costura roteirizada: cada chamada passa pela função do teste, se houver;
// senão cai no sistema. Guarda as chamadas para o teste conferir.
struct TRoteiro {
  std::function<int(int, const char*, int)> envia;
  std::function<int(int, const char*, int, const char*, int)> enviaDuas;
  std::function<int(int, char*, int)> recebe;
  std::function<int(TConjuntoSockets*, TConjuntoSockets*, long, long)> espera;
  std::function<uint32_t()> relogio;
  std::vector<int> fechados;
  int chamadasEnvia = 0;
  int chamadasDuas = 0;
  // Os envios e os pedidos de segurar, na ordem: "e" um envio, "d" um envio
  // em duas partes, "S" segurar, "s" soltar.
  std::string passos;
  std::string enviado;   // tudo o que as duas formas de envio aceitaram
};

extern TRoteiro* roteiro;

namespace apoio {
inline int envia(int s, const char* d, int n) {
  ++roteiro->chamadasEnvia;
  roteiro->passos += 'e';
  int r = roteiro->envia ? roteiro->envia(s, d, n) : enviaSocketSistema(s, d, n);
  if (r > 0) roteiro->enviado.append(d, static_cast<size_t>(r));
  return r;
}
inline int enviaDuas(int s, const char* a, int na, const char* b, int nb) {
  ++roteiro->chamadasDuas;
  roteiro->passos += 'd';
  int r = roteiro->enviaDuas ? roteiro->enviaDuas(s, a, na, b, nb)
                             : enviaDuasPartesSistema(s, a, na, b, nb);
  if (r > 0) {
    int daA = r < na ? r : na;
    roteiro->enviado.append(a, static_cast<size_t>(daA));
    roteiro->enviado.append(b, static_cast<size_t>(r - daA));
  }
  return r;
}
inline int recebe(int s, char* b, int n) {
  return roteiro->recebe ? roteiro->recebe(s, b, n) : recebeSocketSistema(s, b, n);
}
inline void fecha(int s) {
  roteiro->fechados.push_back(s);
  // Sockets de mentira (1000 em diante) não existem no sistema.
  if (s < 1000) fechaSocketSistema(s);
}
inline int espera(TConjuntoSockets* l, TConjuntoSockets* e, long s, long u) {
  return roteiro->espera ? roteiro->espera(l, e, s, u) : esperaSocketsSistema(l, e, s, u);
}
inline bool segura(int, bool segurar) {
  roteiro->passos += segurar ? 'S' : 's';
  return true;
}
inline uint32_t relogio() { return roteiro->relogio ? roteiro->relogio() : relogioSistema(); }
}  // namespace apoio

class ArcaboucoLimpo : public ::testing::Test {
protected:
  void SetUp() override {
    recomecaArcabouco();
    roteiro = &r;
    costura.envia = apoio::envia;
    costura.enviaDuasPartes = apoio::enviaDuas;
    costura.recebe = apoio::recebe;
    costura.fecha = apoio::fecha;
    costura.espera = apoio::espera;
    costura.relogio = apoio::relogio;
    costura.segura = apoio::segura;
  }
  void TearDown() override {
    restauraCostura();
    roteiro = nullptr;
    recomecaArcabouco();
  }
  TRoteiro r;
};

#define DEFINE_ROTEIRO TRoteiro* roteiro = nullptr

// Uma conexão que anota seus eventos e pode rodar uma ação em cada um.
class TConexaoTeste : public TComunica {
public:
  struct TEvento {
    std::string dados;
    int tamanho;
    bool nulo;
    int nivel;
  };
  explicit TConexaoTeste(int socket = -1) {
    socketEscrita = static_cast<int16_t>(socket);
    socketLeitura = static_cast<int16_t>(socket);
  }
  void cEvento(char* dados, int tamanho) override {
    TEvento e;
    e.nulo = dados == nullptr;
    e.tamanho = tamanho;
    if (dados != nullptr) e.dados.assign(dados, static_cast<size_t>(tamanho));
    e.nivel = nivelAtual;
    eventos.push_back(e);
    // Cópia: a ação pode destruir this, e com ele a própria acao.
    if (acao) {
      auto copia = acao;
      copia(this, dados, tamanho);
    }
  }
  std::vector<TEvento> eventos;
  std::function<void(TConexaoTeste*, char*, int)> acao;
};

#endif
