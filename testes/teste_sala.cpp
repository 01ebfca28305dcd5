// TSala: nasce no diretório, morre levando seus jogadores, e ativa manda os
// dois textos de abertura a cada vez.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bot/diretorio.h"
#include "bot/sala.h"
#include "jogo/jogador.h"
#include "testes/captura.h"

namespace {

// Follows a room through the global directory: construction makes it findable by name, and delete
// takes it out together with its players. Setup empties the captured lines, so what each test
// compares is only its own output. Each test must delete the rooms it creates, because teardown
// expects both directory roots to be null.
class Sala : public ::testing::Test {
protected:
  void SetUp() override {
    montaTabelaCaixa();
    limpaCaptura();
  }
  void TearDown() override {
    EXPECT_EQ(raizSalas, nullptr);
    EXPECT_EQ(raizJogadores, nullptr);
  }
  static void daNome(Nome16& campo, const char* texto) { preencheNome(campo, texto, 16); }
  static TJogador* jogador(const char* texto) {
    Nome16 nome;
    daNome(nome, texto);
    return buscaJogador(nome);
  }
};

TEST_F(Sala, NasceVaziaNoDiretorio) {
  Nome16 nome;
  daNome(nome, "praca");
  TSala* sala = new TSala(nome);
  // Compared as 16 raw bytes because the name fills its field with blanks: 5 letters, then 11
  // spaces.
  EXPECT_EQ(std::memcmp(sala->nome, "praca           ", 16), 0);
  EXPECT_EQ(sala->jogadores, nullptr);
  EXPECT_FALSE(sala->jogoAtivo);
  EXPECT_EQ(buscaSala(nome), sala);
  delete sala;
  EXPECT_EQ(buscaSala(nome), nullptr);
  EXPECT_TRUE(linhasCapturadas.empty());
}

// Três jogadores saem do diretório com a sala; a outra sala e o jogador dela
// ficam intactos, e nada é enviado.
TEST_F(Sala, DestruirLevaOsJogadores) {
  Nome16 nome;
  daNome(nome, "praca");
  TSala* praca = new TSala(nome);
  daNome(nome, "bar");
  TSala* bar = new TSala(nome);
  const char* nomes[] = {"ana", "bia", "caio"};
  for (const char* n : nomes) {
    daNome(nome, n);
    ASSERT_NE(TJogador::cria(nome, praca), nullptr);
  }
  daNome(nome, "davi");
  TJogador* davi = TJogador::cria(nome, bar);
  ASSERT_NE(davi, nullptr);
  // The list head is the player created last, so caio rather than ana.
  EXPECT_EQ(praca->jogadores, jogador("caio"));

  delete praca;
  for (const char* n : nomes) EXPECT_EQ(jogador(n), nullptr) << n;
  // First in the directory and with no successor, davi is the only player left.
  EXPECT_EQ(primeiroJogador(), davi);
  EXPECT_EQ(jogadorSeguinte(davi), nullptr);
  EXPECT_EQ(primeiraSala(), bar);
  EXPECT_EQ(salaSeguinte(bar), nullptr);
  EXPECT_TRUE(linhasCapturadas.empty());

  delete bar;
}

TEST_F(Sala, AtivaDuasVezesMandaOsTextosDuasVezes) {
  Nome16 nome;
  daNome(nome, "praca");
  TSala* sala = new TSala(nome);
  sala->ativa();
  sala->ativa();
  EXPECT_TRUE(sala->jogoAtivo);
  // The literal is split because \xe9 would otherwise take the following c as another hex digit.
  const std::string abertura = "praca A qualquer momento tecle RR para ver os r\xe9" "cordes ou DD para desistir";
  const std::string pergunta = "praca Voc\xea \xe9 homem ou mulher? Tecle O ou A.";
  // A room that is already active still sends both texts again, in the same order.
  EXPECT_EQ(linhasCapturadas, (std::vector<std::string>{abertura, pergunta, abertura, pergunta}));
  delete sala;
}

}  // namespace
