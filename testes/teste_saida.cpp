// A saída do servidor local: tudo ou nada no acréscimo, a compactação que
// abre espaço no começo do buffer e o envio que o socket aceita, encenado
// pela costura (socket de mentira: cada chamada de envio segue o roteiro).

#include "ferramentas/comum/saida.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "plataforma/costura.h"
#include "plataforma/rede.h"
#include "testes/apoio_envio.h"

namespace {

class Saida : public ::testing::Test {
protected:
  void SetUp() override {
    aceitaRoteiro.clear();
    recebidoRoteiro.clear();
    costura.envia = enviaRoteiro;
    // Guardas dos dois lados: a saída não pode escrever fora do que recebeu.
    std::memset(memoria, '#', sizeof memoria);
  }
  void TearDown() override {
    restauraCostura();
    for (int i = 0; i < 8; i++) EXPECT_EQ(memoria[i], '#') << "guarda antes, " << i;
    for (int i = 8 + capacidade; i < static_cast<int>(sizeof memoria); i++)
      EXPECT_EQ(memoria[i], '#') << "guarda depois, " << i;
  }
  static constexpr int capacidade = 16;
  char memoria[8 + capacidade + 8];
  TSaida saida{memoria + 8, capacidade};
};

bool acrescenta(TSaida& s, const std::string& t) { return s.acrescenta(t.data(), static_cast<int>(t.size())); }

// Uma linha entra inteira ou não entra: o que não cabe é recusado sem tocar
// no que já espera.
TEST_F(Saida, AcrescimoTudoOuNada) {
  EXPECT_TRUE(acrescenta(saida, "0123456789"));
  EXPECT_EQ(saida.pendentes(), 10);
  EXPECT_EQ(saida.livres(), 6);
  EXPECT_FALSE(acrescenta(saida, "abcdefg"));
  EXPECT_EQ(saida.pendentes(), 10);
  EXPECT_FALSE(saida.acrescenta("x", -1));
  EXPECT_TRUE(saida.acrescenta("", 0));
  EXPECT_TRUE(acrescenta(saida, "abcdef"));   // enche até a última casa
  EXPECT_EQ(saida.livres(), 0);
  EXPECT_FALSE(acrescenta(saida, "z"));
  aceitaRoteiro = {100};
  EXPECT_TRUE(saida.descarrega(socketFalso));
  EXPECT_EQ(recebidoRoteiro, "0123456789abcdef");
  EXPECT_EQ(saida.pendentes(), 0);
  EXPECT_EQ(saida.livres(), capacidade);
}

// Depois de um envio parcial o começo do buffer está livre: um acréscimo que
// não cabe no fim move o que espera para o começo, sem perder nem trocar a
// ordem de um byte.
TEST_F(Saida, CompactaQuandoOFimNaoBasta) {
  EXPECT_TRUE(acrescenta(saida, "0123456789"));
  aceitaRoteiro = {6};
  EXPECT_TRUE(saida.descarrega(socketFalso));   // o socket parou de aceitar
  EXPECT_EQ(recebidoRoteiro, "012345");
  EXPECT_EQ(saida.pendentes(), 4);
  EXPECT_FALSE(acrescenta(saida, "abcdefghijklm"));   // 13 > 12 livres
  EXPECT_TRUE(acrescenta(saida, "abcdefghijkl"));     // 12: só cabe compactando
  EXPECT_EQ(saida.livres(), 0);
  aceitaRoteiro = {3, 100};
  EXPECT_TRUE(saida.descarrega(socketFalso));
  EXPECT_EQ(recebidoRoteiro, "0123456789abcdefghijkl");
  EXPECT_EQ(saida.pendentes(), 0);
}

// O envio segue enquanto o socket aceita; um bloqueio guarda o resto para a
// próxima vez, e um erro (ou um envio de 0 bytes) é o par que falhou.
TEST_F(Saida, DescarregaAteBloquearOuFalhar) {
  EXPECT_TRUE(saida.descarrega(socketFalso));   // nada pendente, nada enviado
  EXPECT_EQ(recebidoRoteiro, "");
  EXPECT_TRUE(acrescenta(saida, "abcdefgh"));
  aceitaRoteiro = {2, 3};
  EXPECT_TRUE(saida.descarrega(socketFalso));
  EXPECT_EQ(recebidoRoteiro, "abcde");
  EXPECT_EQ(saida.pendentes(), 3);
  aceitaRoteiro = {resultadoErro};
  EXPECT_FALSE(saida.descarrega(socketFalso));
  EXPECT_EQ(recebidoRoteiro, "abcde");
  aceitaRoteiro = {0};
  EXPECT_FALSE(saida.descarrega(socketFalso));
  aceitaRoteiro = {1, 100};
  EXPECT_TRUE(saida.descarrega(socketFalso));
  EXPECT_EQ(recebidoRoteiro, "abcdefgh");
  EXPECT_EQ(saida.pendentes(), 0);
}

}  // namespace
