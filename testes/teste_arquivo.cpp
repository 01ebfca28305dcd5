#include "plataforma/arquivo.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "testes/apoio_arquivos.h"

namespace {

std::string pastaTemporaria() {
  char modelo[] = "/tmp/teste_arquivoXXXXXX";
  const char* p = mkdtemp(modelo);
  return p ? p : "/tmp";
}

std::string leTudo(TArquivoTexto& a) {
  std::string r;
  int c;
  while ((c = a.leByte()) >= 0) r.push_back(static_cast<char>(c));
  return r;
}

TEST(ArquivoTexto, LeituraTraduzFinsDeLinhaEParaEm1A) {
  std::string pasta = pastaTemporaria();
  struct Caso { std::string disco; std::string lido; } casos[] = {
      {"a\r\nb\r\n", "a\nb\n"},
      {"a\rb\n", "a\rb\n"},          // CR sozinho fica
      {"a\r\r\nb", "a\r\nb"},
      {"fim\r", "fim\r"},
      {"ab\x1a" "cd", "ab"},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
      {"\xe1\xe9\xff", "\xe1\xe9\xff"},
  };
  for (const Caso& c : casos) {
    escreveBruto(pasta + "/x", c.disco);
    TArquivoTexto a;
    ASSERT_TRUE(a.abreLeitura((pasta + "/x").c_str()));
    EXPECT_EQ(leTudo(a), c.lido);
    EXPECT_EQ(a.leByte(), -1);
    ASSERT_TRUE(a.volta());
    EXPECT_EQ(leTudo(a), c.lido) << "segunda passagem";
  }
}

TEST(ArquivoTexto, LeituraEmBlocoParaNoLimite) {
  std::string pasta = pastaTemporaria();
  escreveBruto(pasta + "/x", "abc\r\ndef");
  TArquivoTexto a;
  ASSERT_TRUE(a.abreLeitura((pasta + "/x").c_str()));
  char b[8];
  EXPECT_EQ(a.le(b, 5), 5);
  EXPECT_EQ(std::string(b, 5), "abc\nd");
  EXPECT_EQ(a.le(b, 8), 2);
  EXPECT_EQ(a.le(b, 8), 0);
}

// A leitura em bloco traduz no próprio buffer; tem de dar, para qualquer
// tamanho de pedido e com leByte e le misturados, os bytes da leitura byte a
// byte: CR no fim de um pedido (que olha o seguinte), CR CR LF, 0x1A no meio.
TEST(ArquivoTexto, LeituraEmBlocoIgualAByteAByte) {
  std::string pasta = pastaTemporaria();
  const char alfabeto[] = {'\r', '\n', 'a', 'b', '\r', '\n', 'c', 0x1a};
  unsigned x = 7;
  for (int caso = 0; caso < 300; caso++) {
    std::string disco;
    x = x * 1103515245u + 12345u;
    int tamanho = static_cast<int>((x >> 8) % 40);
    for (int i = 0; i < tamanho; i++) {
      x = x * 1103515245u + 12345u;
      // O 0x1A é raro: quase todo caso chega ao fim sem ele.
      unsigned k = (x >> 8) % (caso % 5 == 0 ? 8 : 7);
      disco += alfabeto[k];
    }
    escreveBruto(pasta + "/x", disco);
    TArquivoTexto byteAByte;
    ASSERT_TRUE(byteAByte.abreLeitura((pasta + "/x").c_str()));
    const std::string esperado = leTudo(byteAByte);
    for (int pedido = 1; pedido <= 9; pedido++) {
      TArquivoTexto a;
      ASSERT_TRUE(a.abreLeitura((pasta + "/x").c_str()));
      std::string lido;
      char b[9];
      for (int volta = 0;; volta++) {
        if (volta % 3 == 2) {
          int c = a.leByte();
          if (c < 0) break;
          lido.push_back(static_cast<char>(c));
          continue;
        }
        int n = a.le(b, pedido);
        ASSERT_GE(n, 0);
        if (n == 0) break;
        lido.append(b, static_cast<size_t>(n));
      }
      EXPECT_EQ(lido, esperado) << "caso " << caso << ", pedidos de " << pedido;
      EXPECT_EQ(a.le(b, pedido), 0);
    }
  }
}

TEST(ArquivoTexto, EscritaTransformaLfEmCrLf) {
  std::string pasta = pastaTemporaria();
  TArquivoTexto a;
  ASSERT_TRUE(a.abreEscrita((pasta + "/y").c_str()));
  EXPECT_TRUE(a.escreve("a\nb", 3));
  EXPECT_TRUE(a.escreveFormatado("%s: %d\n", "x", 5));
  EXPECT_TRUE(a.fecha());
  EXPECT_EQ(leBruto(pasta + "/y"), "a\r\nbx: 5\r\n");

  // Texto formatado maior que o buffer interno.
  std::string longo(5000, 'q');
  ASSERT_TRUE(a.abreEscrita((pasta + "/y").c_str()));
  EXPECT_TRUE(a.escreveFormatado("%s\n", longo.c_str()));
  EXPECT_TRUE(a.fecha());
  EXPECT_EQ(leBruto(pasta + "/y"), longo + "\r\n");
}

TEST(ArquivoTexto, FalhasDaoErrno) {
  TArquivoTexto a;
  EXPECT_FALSE(a.abreLeitura("/nao/existe/arquivo"));
  EXPECT_EQ(a.erro(), ENOENT);
  EXPECT_FALSE(a.aberto());
  EXPECT_EQ(a.leByte(), -1);
  // Uma pasta: ou não abre, ou abre e não se lê; nos dois casos o erro é
  // EISDIR, sem caminho que passe calado.
  std::string pasta = pastaTemporaria();
  if (a.abreLeitura(pasta.c_str())) {
    char b[4];
    EXPECT_EQ(a.le(b, 4), -1);
  }
  EXPECT_EQ(a.erro(), EISDIR);
}

TEST(ArquivoTexto, SubstituiArquivoTrocaODestino) {
  std::string pasta = pastaTemporaria();
  escreveBruto(pasta + "/novo", "novo");
  escreveBruto(pasta + "/velho", "velho");
  EXPECT_TRUE(substituiArquivo((pasta + "/novo").c_str(), (pasta + "/velho").c_str()));
  EXPECT_EQ(leBruto(pasta + "/velho"), "novo");
  EXPECT_FALSE(substituiArquivo((pasta + "/novo").c_str(), (pasta + "/velho").c_str()));
  // A pasta do destino é sincronizada; numa pasta que não existe, não.
  EXPECT_TRUE(sincronizaPasta((pasta + "/velho").c_str()));
  EXPECT_FALSE(sincronizaPasta((pasta + "/nao_existe/velho").c_str()));
  EXPECT_TRUE(removeArquivo((pasta + "/velho").c_str()));
  EXPECT_FALSE(removeArquivo((pasta + "/velho").c_str()));
}

}  // namespace
