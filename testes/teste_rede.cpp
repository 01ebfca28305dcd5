// Sockets da plataforma sobre pares TCP reais em 127.0.0.1.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "plataforma/costura.h"
#include "plataforma/espera.h"
#include "plataforma/rede.h"
#include "plataforma/relogio.h"
#include "testes/apoio_comunica.h"

DEFINE_ROTEIRO;

namespace {

class Rede : public ::testing::Test {
protected:
  void SetUp() override {
    restauraCostura();
    par = criaPar();
    ASSERT_GE(par.a, 0);
    ASSERT_GE(par.b, 0);
  }
  void TearDown() override {
    fechaSocket(par.a);
    fechaSocket(par.b);
  }
  TPar par;
};

TEST(Endereco, NumeroComPontosOuNome) {
  struct {
    const char* nome;
    bool achou;
    uint32_t esperado;   // em ordem de rede, visto como bytes 127.0.0.1
  } casos[] = {
    {"127.0.0.1", true, 0},
    {"localhost", true, 0},
    {"", false, 0},
  };
  for (auto& c : casos) {
    uint32_t e = 0;
    EXPECT_EQ(resolveEndereco(c.nome, &e), c.achou) << c.nome;
    if (c.achou) {
      unsigned char b[4];
      std::memcpy(b, &e, 4);
      EXPECT_EQ(b[0], 127) << c.nome;
      EXPECT_EQ(b[3], 1) << c.nome;
    }
  }
}

TEST(Conjunto, SessentaEQuatroSemRepetir) {
  TConjuntoSockets c;
  limpaConjunto(&c);
  EXPECT_TRUE(conjuntoVazio(&c));
  for (int s = 0; s < maximoConjunto; ++s) ASSERT_TRUE(incluiConjunto(&c, s));
  EXPECT_TRUE(incluiConjunto(&c, 5));          // já está: não ocupa outra vaga
  EXPECT_EQ(c.quantidade, maximoConjunto);
  EXPECT_FALSE(incluiConjunto(&c, 64));        // o 65º fica de fora
  EXPECT_FALSE(estaNoConjunto(&c, 64));
  EXPECT_TRUE(estaNoConjunto(&c, 63));
}

TEST(Espera, ConjuntosVaziosVoltamNaHora) {
  TConjuntoSockets l, e;
  limpaConjunto(&l);
  limpaConjunto(&e);
  // Sem limite: se dormisse, o teste não terminaria.
  EXPECT_EQ(esperaSockets(&l, &e, -1, 0), 0);
}

TEST_F(Rede, IdaEVoltaEEsperaSoOsProntos) {
  ASSERT_TRUE(socketNaoBloqueante(par.b));
  char buffer[64];
  EXPECT_EQ(recebeSocket(par.b, buffer, sizeof buffer), resultadoBloqueio);

  EXPECT_EQ(enviaDuasPartes(par.a, "abc", 3, "defg", 4), 7);
  TConjuntoSockets l, e;
  limpaConjunto(&l);
  limpaConjunto(&e);
  incluiConjunto(&l, par.a);
  incluiConjunto(&l, par.b);
  incluiConjunto(&e, par.a);
  EXPECT_EQ(esperaSockets(&l, &e, 5, 0), 2);
  EXPECT_FALSE(estaNoConjunto(&l, par.a));
  EXPECT_TRUE(estaNoConjunto(&l, par.b));
  EXPECT_TRUE(estaNoConjunto(&e, par.a));

  std::string recebido;
  while (recebido.size() < 7) {
    int n = recebeSocket(par.b, buffer, sizeof buffer);
    ASSERT_GT(n, 0);
    recebido.append(buffer, static_cast<size_t>(n));
  }
  EXPECT_EQ(recebido, "abcdefg");
}

TEST_F(Rede, ParFechadoDaZeroEEnviarNaoMataOProcesso) {
  fechaSocket(par.a);
  par.a = -1;
  char buffer[16];
  EXPECT_EQ(recebeSocket(par.b, buffer, sizeof buffer), 0);
  // O primeiro envio pode ainda ser aceito; os seguintes falham com EPIPE,
  // que sem MSG_NOSIGNAL seria um SIGPIPE fatal.
  int r = 0;
  for (int i = 0; i < 100 && r != resultadoErro; ++i) r = enviaSocket(par.b, "x", 1);
  EXPECT_EQ(r, resultadoErro);
  EXPECT_EQ(enviaDuasPartes(par.b, "a", 1, "b", 1), resultadoErro);
}

TEST_F(Rede, EnvioCheioBloqueia) {
  encheEnvio(par.a);
  EXPECT_EQ(enviaSocket(par.a, "x", 1), resultadoBloqueio);
  EXPECT_EQ(enviaDuasPartes(par.a, "x", 1, "y", 1), resultadoBloqueio);
}

// Não anda para trás e anda de fato: depois de dormir 50 ms passaram ao
// menos uns 50 ms (só o piso: numa máquina lenta pode passar muito mais).
TEST_F(Rede, EsperaLargaNaoAcordaPorQuemNadaPediu) {
  // Fechar com bytes não lidos manda RST: o outro lado fica com erro e HUP,
  // que a espera acusa mesmo sem pedido. Um socket que o dono deixou de
  // ler (entrada cheia) e que caiu assim não pode fazer o laço girar.
  TEspera espera;
  ASSERT_TRUE(espera.reserva(2));
  ASSERT_EQ(enviaSocket(par.a, "x", 1), 1);
  espera.vigia(par.b, true, false);
  ASSERT_EQ(espera.espera(5000), 1);
  fechaSocket(par.b);
  par.b = -1;
  espera.limpa();
  int indice = espera.vigia(par.a, true, false);
  ASSERT_EQ(espera.espera(5000), 1);
  EXPECT_TRUE(espera.podeLer(indice));
  espera.limpa();
  indice = espera.vigia(par.a, false, false);
  EXPECT_EQ(espera.espera(200), 0);
  EXPECT_FALSE(espera.podeLer(indice));
  EXPECT_FALSE(espera.podeEscrever(indice));
}

TEST(Relogio, NaoAndaParaTras) {
  uint32_t a = relogioMilissegundos();
  uint32_t b = relogioMilissegundos();
  EXPECT_LT(static_cast<int32_t>(a - b), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  uint32_t c = relogioMilissegundos();
  EXPECT_GE(static_cast<int32_t>(c - b), 49);
}

}  // namespace
