// O que está em voo no robô: o pior caso de cada linha e quando o voo
// termina, pela ordem em que o robô responde.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ferramentas/ponte-irc/voo_robo.h"

namespace {

int custo(const char* texto) { return TVooRobo::custoFala(texto, static_cast<int>(std::strlen(texto))); }

void fala(TVooRobo* v, const char* nome, const char* texto = "gato") {
  v->parte(vooFala, nome, static_cast<int>(std::strlen(nome)), "sala", 4, custo(texto));
}

void chega(TVooRobo* v, const std::string& linha) { v->chegou(linha.data(), static_cast<int>(linha.size())); }

TEST(VooRobo, PiorCasoDeCadaLinha) {
  struct {
    const char* texto;
    int custo;
  } casos[] = {
      {"rr", 1027}, {"RR mais", 1027}, {"  rR", 1027}, {"rrr", 354}, {"r", 354}, {"gato", 354}, {"", 354},
  };
  for (const auto& c : casos) EXPECT_EQ(custo(c.texto), c.custo) << c.texto;
  EXPECT_EQ(TVooRobo::custoBoasVindas(4), 119);
  EXPECT_EQ(TVooRobo::custoBoasVindas(40), 143);  // o robô corta o nome em 16
  EXPECT_EQ(TVooRobo::custoBoasVindas(nomeDaSonda), 123);
}

TEST(VooRobo, CincoFalasOuUmRrEDuas) {
  TVooRobo v;
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(v.cabe(354)) << i;
    fala(&v, "ana");
  }
  EXPECT_FALSE(v.cabe(354));
  // O lugar da sonda fica: com ela, tudo cabe no anel.
  v.parteSonda();
  EXPECT_EQ(v.bytesReservados(), 5 * 354 + 123);
  EXPECT_LE(v.bytesReservados(), anelDoRobo);

  TVooRobo r;
  fala(&r, "ana", "rr");
  fala(&r, "ze");
  EXPECT_TRUE(r.cabe(354));
  EXPECT_FALSE(r.cabe(1027));
}

TEST(VooRobo, UmaRespostaTiraDoVooOQueVeioAntes) {
  TVooRobo v;
  fala(&v, "ana");  // sem resposta (o robô não a conhece)
  fala(&v, "ze");
  fala(&v, "bia");
  chega(&v, "ze Errado; N\xedvel 0");  // 20 bytes com o CR LF
  EXPECT_EQ(v.emVoo(), 2);
  EXPECT_EQ(v.bytesReservados(), 354 - 20 + 354);
  // O aviso à sala é da mais antiga que pode falar com ela.
  chega(&v, "sala Aviso a todos");
  EXPECT_EQ(v.emVoo(), 2);
  // Resposta a quem não está em voo não mexe em nada.
  chega(&v, "rui gato");
  EXPECT_EQ(v.emVoo(), 2);
  chega(&v, "bia gato");
  EXPECT_EQ(v.emVoo(), 1);
}

TEST(VooRobo, BoasVindasTerminamNaSegundaLinhaESoDoSeuLado) {
  TVooRobo v;
  v.parte(vooEntrada, "ana", 3, "", 0, TVooRobo::custoBoasVindas(3));
  v.parte(vooSala, "", 0, "sala", 4, TVooRobo::custoBoasVindas(4));
  // U+ não fala com a sala: a linha da sala é do S=, e o U+ de antes já
  // terminou (sem resposta: a sala estava fechada, por exemplo).
  chega(&v, "sala A qualquer momento");
  EXPECT_EQ(v.emVoo(), 1);
  chega(&v, "sala Voc\xea \xe9 homem ou mulher?");
  EXPECT_EQ(v.emVoo(), 0);
  EXPECT_EQ(v.bytesReservados(), 0);
}

TEST(VooRobo, ASondaTerminaOVooInteiro) {
  TVooRobo v;
  fala(&v, "ana");
  fala(&v, "ze", "rr");
  v.parteSonda();
  EXPECT_TRUE(v.temSonda());
  std::string sonda(salaDaSonda);
  chega(&v, sonda + " A qualquer momento");
  EXPECT_EQ(v.emVoo(), 1);
  chega(&v, sonda + " Voc\xea \xe9 homem ou mulher?");
  EXPECT_EQ(v.emVoo(), 0);
  EXPECT_FALSE(v.temSonda());
  EXPECT_EQ(v.bytesReservados(), 0);
}

TEST(VooRobo, UmaFalaTerminaQuandoChegaOPiorCaso) {
  TVooRobo v;
  fala(&v, "ana");
  std::string longa = "ana " + std::string(110, 'x');  // 116 bytes com o CR LF
  for (int i = 0; i < 3; ++i) chega(&v, longa);
  EXPECT_EQ(v.emVoo(), 1);  // 354 - 348: ainda cabe uma linha curta
  chega(&v, "ana x");
  EXPECT_EQ(v.emVoo(), 0);
  EXPECT_EQ(v.bytesReservados(), 0);
}

}  // namespace
