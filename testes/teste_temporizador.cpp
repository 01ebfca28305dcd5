// Roda de temporizadores: armar, restante, avanço, ordem e mudanças dentro de expira.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "testes/apoio_comunica.h"

DEFINE_ROTEIRO;

namespace {

std::string ordem;

class TMarcador : public TTemporizador {
public:
  explicit TMarcador(char nome) : nome(nome) {}
  void expira() override {
    ordem += nome;
    ++vezes;
    if (acao) acao();
  }
  char nome;
  int vezes = 0;
  std::function<void()> acao;
};

class Roda : public ArcaboucoLimpo {
protected:
  void SetUp() override {
    ArcaboucoLimpo::SetUp();
    iniciaTabelas();   // senão o primeiro temporizador zeraria casaAtual
    ordem.clear();
  }
};

TEST_F(Roda, ArmarLimitaEDesarma) {
  struct {
    int pedido;
    int usado;
    int casa;
    int restante;
  } casos[] = {
    {0, 0, -1, 0},   {-5, 0, -1, 0},  {1, 1, 11, 1},
    {5, 5, 15, 5},   {299, 299, 9, 299}, {300, 300, 10, 0},
    {1000, 300, 10, 0},
  };
  avancaRoda(10);
  for (auto& c : casos) {
    TTemporizador t;
    t.arma(7);   // armado antes: arma(0) também desarma
    EXPECT_EQ(t.arma(c.pedido), c.usado) << c.pedido;
    EXPECT_EQ(t.casa, c.casa) << c.pedido;
    EXPECT_EQ(t.restante(), c.restante) << c.pedido;
    if (c.casa < 0) {
      EXPECT_EQ(roda[17], nullptr);
    }
  }
  for (int k = 0; k < 301; ++k) EXPECT_EQ(roda[k], nullptr);
}

TEST_F(Roda, TrezentosSegundosDaoAVoltaInteira) {
  TMarcador t('t');
  t.arma(300);
  EXPECT_EQ(t.restante(), 0);
  avancaRoda(1);
  EXPECT_EQ(t.restante(), 299);
  avancaRoda(298);
  EXPECT_EQ(t.vezes, 0);
  avancaRoda(1);
  EXPECT_EQ(t.vezes, 1);
  EXPECT_EQ(t.casa, -1);

  TMarcador c('c');
  c.arma(5);
  EXPECT_EQ(c.restante(), 5);
  avancaRoda(5);
  EXPECT_EQ(c.vezes, 1);
  EXPECT_EQ(c.restante(), 0);
}

TEST_F(Roda, OrdemDasCasasEInversaDentroDeUma) {
  avancaRoda(295);   // a ordem atravessa a casa 0
  TMarcador a('a'), b('b'), c('c'), d('d'), e('e');
  a.arma(10);
  b.arma(3);
  c.arma(3);
  d.arma(300);   // a casa atual: a última da volta
  e.arma(1);
  c.arma(3);     // mesma casa: fica onde estava
  avancaRoda(0);
  avancaRoda(-4);
  EXPECT_EQ(ordem, "");
  avancaRoda(300);
  EXPECT_EQ(ordem, "ecbad");
  for (TMarcador* t : {&a, &b, &c, &d, &e}) EXPECT_EQ(t->vezes, 1);
}

TEST_F(Roda, ExpiraQueRearmaDestroiOuDesarma) {
  TMarcador repete('r');
  repete.acao = [&] {
    if (repete.vezes == 1) repete.arma(10);
  };
  repete.arma(1);
  avancaRoda(1);
  EXPECT_EQ(repete.restante(), 10);
  avancaRoda(9);
  EXPECT_EQ(repete.vezes, 1);
  avancaRoda(1);
  EXPECT_EQ(repete.vezes, 2);

  // Três na mesma casa expiram na ordem z y x; z destrói x e desarma y, que
  // esperavam na lista dos expirados.
  TMarcador* x = new TMarcador('x');
  TMarcador y('y');
  TMarcador z('z');
  TMarcador w('w');
  x->arma(2);
  y.arma(2);
  z.arma(2);
  w.arma(3);
  z.acao = [&] {
    EXPECT_EQ(x->casa, 300);
    delete x;
    x = nullptr;
    y.arma(0);
  };
  ordem.clear();
  avancaRoda(3);
  EXPECT_EQ(ordem, "zw");
  EXPECT_EQ(y.casa, -1);
  EXPECT_EQ(roda[300], nullptr);
}

TEST_F(Roda, DestruirArmadoSaiDaCasa) {
  TMarcador* a = new TMarcador('a');
  TMarcador b('b');
  a->arma(4);
  b.arma(4);
  delete a;
  avancaRoda(4);
  EXPECT_EQ(ordem, "b");
}

}  // namespace
