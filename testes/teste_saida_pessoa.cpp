// A saída de uma pessoa no servidor local: cresce quando ela fica para trás,
// sem perder nem trocar a ordem de um byte, e devolve o buffer maior (e o
// orçamento dele) quando esvazia ou a conexão acaba. O socket é a costura:
// cada chamada de envio segue o roteiro.

#include "ferramentas/servidor-local/saida_pessoa.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plataforma/costura.h"
#include "plataforma/rede.h"
#include "testes/apoio_envio.h"

namespace {

// Texto que muda a cada byte: uma troca de ordem aparece na comparação.
std::string bytes(int n, int semente) {
  std::string t;
  for (int i = 0; i < n; ++i) t += static_cast<char>('a' + (i * 7 + semente) % 26);
  return t;
}

class SaidaPessoa : public ::testing::Test {
 protected:
  void SetUp() override {
    aceitaRoteiro.clear();
    recebidoRoteiro.clear();
    costura.envia = enviaRoteiro;
  }
  void TearDown() override { restauraCostura(); }
  TAcrescimo acrescenta(TSaidaPessoa& s, const std::string& t) {
    return s.acrescenta(t.data(), static_cast<int>(t.size()), &orcamento);
  }
  TOrcamentoSaidas orcamento{tetoSaidasGrandes, 0};
};

// Quem fica para trás cresce em dobras até o teto, com o que já esperava na
// frente; esvaziada pelo socket, a saída volta ao embutido e o orçamento a 0.
TEST_F(SaidaPessoa, CresceEmOrdemEVoltaQuandoEsvazia) {
  TSaidaPessoa s;
  std::string esperado;
  int passo = 0;
  const struct { int tamanho; int capacidade; } casos[] = {
      {capacidadeSaidaInicial, capacidadeSaidaInicial},   // cabe no embutido
      {1, 2 * capacidadeSaidaInicial},
      {3 * capacidadeSaidaInicial, 8 * capacidadeSaidaInicial},
      {capacidadeSaidaPessoa - 4 * capacidadeSaidaInicial - 1, capacidadeSaidaPessoa},
  };
  for (const auto& c : casos) {
    std::string t = bytes(c.tamanho, passo++);
    EXPECT_EQ(acrescenta(s, t), acrescimoFeito) << c.tamanho;
    esperado += t;
    EXPECT_EQ(s.capacidade(), c.capacidade) << c.tamanho;
    EXPECT_EQ(orcamento.emUso, s.grande());
  }
  EXPECT_EQ(s.pendentes(), capacidadeSaidaPessoa);
  EXPECT_EQ(acrescenta(s, "x"), acrescimoSemLugar);   // o teto é de cada um
  aceitaRoteiro = {1000};
  EXPECT_TRUE(s.descarrega(socketFalso, &orcamento));
  EXPECT_EQ(s.capacidade(), capacidadeSaidaPessoa);   // ainda há o que mandar
  aceitaRoteiro = {capacidadeSaidaPessoa};
  EXPECT_TRUE(s.descarrega(socketFalso, &orcamento));
  EXPECT_EQ(recebidoRoteiro, esperado);
  EXPECT_EQ(s.capacidade(), capacidadeSaidaInicial);
  EXPECT_EQ(s.grande(), 0);
  EXPECT_EQ(orcamento.emUso, 0);
  // E volta a servir, do embutido.
  EXPECT_EQ(acrescenta(s, "fim"), acrescimoFeito);
  aceitaRoteiro = {100};
  EXPECT_TRUE(s.descarrega(socketFalso, &orcamento));
  EXPECT_EQ(recebidoRoteiro, esperado + "fim");
}

// O orçamento é de todas juntas: o crescimento que passaria dele é recusado
// sem tocar no que espera; a conexão que acaba devolve o seu, e o mesmo
// crescimento passa.
TEST_F(SaidaPessoa, OrcamentoComumRecusaEDevolve) {
  orcamento.teto = 3 * capacidadeSaidaInicial;
  TSaidaPessoa a, b;
  std::string cheio = bytes(capacidadeSaidaInicial, 1);
  EXPECT_EQ(acrescenta(a, cheio), acrescimoFeito);
  EXPECT_EQ(acrescenta(b, cheio), acrescimoFeito);
  EXPECT_EQ(acrescenta(a, "1"), acrescimoFeito);   // 2 de 3 no orçamento
  EXPECT_EQ(orcamento.emUso, 2 * capacidadeSaidaInicial);
  EXPECT_EQ(acrescenta(b, "2"), acrescimoSemOrcamento);
  EXPECT_EQ(b.pendentes(), capacidadeSaidaInicial);
  EXPECT_EQ(b.capacidade(), capacidadeSaidaInicial);
  a.esvazia(&orcamento);
  EXPECT_EQ(a.pendentes(), 0);
  EXPECT_EQ(orcamento.emUso, 0);
  EXPECT_EQ(acrescenta(b, "2"), acrescimoFeito);
  aceitaRoteiro = {2 * capacidadeSaidaInicial};
  EXPECT_TRUE(b.descarrega(socketFalso, &orcamento));
  EXPECT_EQ(recebidoRoteiro, cheio + "2");
  EXPECT_EQ(orcamento.emUso, 0);
  EXPECT_EQ(acrescenta(a, "x"), acrescimoFeito);
  EXPECT_EQ(a.acrescenta("x", -1, &orcamento), acrescimoSemLugar);
}

// Um par que falha não perde a conta: o buffer maior fica até a conexão
// acabar, e então volta.
TEST_F(SaidaPessoa, ParQueFalhaDevolveAoFechar) {
  TSaidaPessoa s;
  EXPECT_EQ(acrescenta(s, bytes(capacidadeSaidaInicial + 1, 3)), acrescimoFeito);
  aceitaRoteiro = {resultadoErro};
  EXPECT_FALSE(s.descarrega(socketFalso, &orcamento));
  EXPECT_EQ(orcamento.emUso, 2 * capacidadeSaidaInicial);
  s.esvazia(&orcamento);
  EXPECT_EQ(orcamento.emUso, 0);
  EXPECT_EQ(s.capacidade(), capacidadeSaidaInicial);
}

}  // namespace
