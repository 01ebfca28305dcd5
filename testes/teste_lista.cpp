// O núcleo do gera-lista: o que fica e o que sai do dicionário, as palavras
// que o robô tomaria pela mesma, a nota de dificuldade e a escolha espalhada.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "bot/texto.h"
#include "ferramentas/gera-lista/lista.h"

namespace {

class TesteLista : public ::testing::Test {
 protected:
  void SetUp() override { montaTabelaCaixa(); }
};

struct TCasoLinha {
  const char* linha;     // como está no dicionário
  TVeredito veredito;
  const char* latin1;    // a palavra que fica, quando fica
  TCodificacao codificacao;
};

TEST_F(TesteLista, CadaLinhaDoDicionarioFicaOuSaiPeloMotivoCerto) {
  const TCasoLinha casos[] = {
      {"casa", palavraAceita, "casa", codificacaoAscii},
      {"ma\xc3\xa7\xc3\xa3", palavraAceita, "ma\xe7\xe3", codificacaoUtf8},     // maçã em UTF-8
      {"ma\xe7\xe3", palavraAceita, "ma\xe7\xe3", codificacaoLatin1},             // e em Latin-1
      {"caf\xe9", palavraAceita, "caf\xe9", codificacaoLatin1},
      {"tranq\xc3\xbc" "ilo", palavraAceita, "tranq\xfcilo", codificacaoUtf8},   // ü tem Ü
      {"\xc3\xa0", palavraAceita, "\xe0", codificacaoUtf8},                      // à
      {"bem-te-vi", palavraAceita, "bem-te-vi", codificacaoAscii},
      {"  casa \r", palavraAceita, "casa", codificacaoAscii},
      {"\xef\xbb\xbf" "casa", palavraAceita, "casa", codificacaoAscii},        // marca BOM
      {"Casa", palavraNomeProprio, nullptr, codificacaoAscii},
      {"\xc3\x81vila", palavraNomeProprio, nullptr, codificacaoUtf8},          // Ávila
      {"McDonald", palavraNomeProprio, nullptr, codificacaoAscii},
      {"DNA", palavraSigla, nullptr, codificacaoAscii},
      {"N", palavraSigla, nullptr, codificacaoAscii},
      {"km", palavraAbreviacao, nullptr, codificacaoAscii},
      {"d", palavraAbreviacao, nullptr, codificacaoAscii},
      {"rr", palavraAbreviacao, nullptr, codificacaoAscii},   // o robô a toma por pedido
      {"etc", palavraAbreviacao, nullptr, codificacaoAscii},
      {"p\xc3\xa1g", palavraAbreviacao, nullptr, codificacaoUtf8},
      {"sr.", palavraSimbolo, nullptr, codificacaoAscii},
      {"mp3", palavraSimbolo, nullptr, codificacaoAscii},
      {"casa grande", palavraSimbolo, nullptr, codificacaoAscii},
      {"d'\xc3\xa1gua", palavraSimbolo, nullptr, codificacaoUtf8},
      {"-ismo", palavraSimbolo, nullptr, codificacaoAscii},
      {"ex-", palavraSimbolo, nullptr, codificacaoAscii},
      {"guarda--chuva", palavraSimbolo, nullptr, codificacaoAscii},
      {"a\xc3\x97" "b", palavraSimbolo, nullptr, codificacaoUtf8},             // a×b
      {"c\xc2\xaa", palavraSimbolo, nullptr, codificacaoUtf8},                 // ª
      {"ni\xc3\xb1o", palavraLetraSemCaixa, nullptr, codificacaoUtf8},         // ñ: sem Ñ no robô
      {"stra\xc3\x9f" "e", palavraLetraSemCaixa, nullptr, codificacaoUtf8},    // ß
      {"\xc5\x93uvre", palavraForaDoLatin1, nullptr, codificacaoUtf8},         // œ
      {"a\xcc\x81rvore", palavraForaDoLatin1, nullptr, codificacaoUtf8},       // acento combinado
      {"", palavraVazia, nullptr, codificacaoAscii},
      {" \t ", palavraVazia, nullptr, codificacaoAscii},
  };
  for (const TCasoLinha& caso : casos) {
    char palavra[maximoPalavra + 1];
    TCodificacao codificacao;
    TVeredito v = avaliaLinha(caso.linha, static_cast<int>(std::strlen(caso.linha)), palavra,
                              &codificacao);
    EXPECT_EQ(v, caso.veredito) << caso.linha;
    EXPECT_EQ(codificacao, caso.codificacao) << caso.linha;
    if (caso.latin1 != nullptr && v == palavraAceita) {
      EXPECT_STREQ(palavra, caso.latin1) << caso.linha;
    }
  }
}

TEST_F(TesteLista, NulNoMeioEPalavraLongaDemaisSaem) {
  char palavra[maximoPalavra + 1];
  TCodificacao codificacao;
  EXPECT_EQ(avaliaLinha("ca\0sa", 5, palavra, &codificacao), palavraSimbolo);

  std::string longa(maximoPalavra, 'a');
  EXPECT_EQ(avaliaLinha(longa.c_str(), static_cast<int>(longa.size()), palavra, &codificacao),
            palavraAceita);
  longa += 'a';
  EXPECT_EQ(avaliaLinha(longa.c_str(), static_cast<int>(longa.size()), palavra, &codificacao),
            palavraLonga);
  // Em UTF-8 a conta é de letras, não de bytes.
  std::string acentos;
  for (int i = 0; i < maximoPalavra; i++) acentos += "\xc3\xa1";
  EXPECT_EQ(avaliaLinha(acentos.c_str(), static_cast<int>(acentos.size()), palavra, &codificacao),
            palavraAceita);
  EXPECT_EQ(std::strlen(palavra), static_cast<size_t>(maximoPalavra));
}

// Fica a primeira lida de cada grupo que o robô toma pela mesma palavra; as
// que ele distingue (com e sem acento) ficam as duas.
TEST_F(TesteLista, RepetidasPelaComparacaoDoRoboSaem) {
  struct TCaso {
    const char* palavras[5];
    int repetidas;
  } casos[] = {
      {{"casa", "casa", "p\xe9", nullptr}, 1},
      {{"casa", "CASA", "Casa", nullptr}, 2},
      {{"ma\xe7\xe3", "MA\xc7\xc3", "ma\xe7\xe3", nullptr}, 2},
      {{"e", "\xe9", "\xc9", nullptr}, 1},   // é e É são a mesma; e é outra
      {{"casa", "casas", "cas", nullptr}, 0},
  };
  for (const TCaso& caso : casos) {
    TPalavras palavras;
    int lidas = 0;
    for (; caso.palavras[lidas] != nullptr; lidas++) ASSERT_TRUE(palavras.acrescenta(caso.palavras[lidas]));
    EXPECT_EQ(palavras.ordena(), caso.repetidas) << caso.palavras[0];
    ASSERT_EQ(palavras.quantidade(), lidas - caso.repetidas);
    for (int32_t i = 0; i < palavras.quantidade(); i++)
      for (int32_t j = i + 1; j < palavras.quantidade(); j++)
        EXPECT_NE(comparaPalavra(palavras.palavra(i), palavras.palavra(j)), 0);
  }
  // A primeira lida fica: a minúscula, não a maiúscula que veio depois.
  TPalavras palavras;
  palavras.acrescenta("casa");
  palavras.acrescenta("CASA");
  palavras.ordena();
  EXPECT_STREQ(palavras.palavra(0), "casa");
}

// Um dicionário de que nada fica.
TEST_F(TesteLista, NenhumaPalavraOrdenaSemNada) {
  TPalavras palavras;
  EXPECT_EQ(palavras.ordena(), 0);
  EXPECT_EQ(palavras.quantidade(), 0);
  EXPECT_EQ(contaNaFaixa(palavras, 0, 100), 0);
}

// As notas de doc/gera-lista.md, conta a conta.
TEST_F(TesteLista, NotaDeDificuldadeSomaAsParcelasDoReadme) {
  struct TCaso {
    const char* palavra;
    int nota;
  } casos[] = {
      {"casa", 8},             // 4 letras
      {"p\xe9", 7},            // 2 letras + acento
      {"carro", 10},           // rr é um som só
      {"banho", 10},           // nh também
      {"a\xe7\xfa" "car", 18}, // 6 letras + cedilha + acento
      {"estrutura", 22},       // 9 letras + s-t + t-r
      {"kiwi", 12},            // 4 letras + k + w
      {"xadrez", 16},          // 6 letras + x + z + d-r
      {"bem-te-vi", 22},       // 9 caracteres + 2 hífens
      {"tranq\xfcilo", 26},    // 9 letras + ü + q + t-r + n-q
  };
  for (const TCaso& caso : casos) EXPECT_EQ(notaDificuldade(caso.palavra), caso.nota) << caso.palavra;
}

TEST_F(TesteLista, OrdenaDaMaisFacilAMaisDificilDesempatandoPeloRobo) {
  const char acucar[] = "a\xe7\xfa" "car";
  const char* entrada[] = {"estrutura", "casa", "p\xe9", "bola", acucar, "kiwi", "cama"};
  TPalavras palavras;
  for (const char* p : entrada) palavras.acrescenta(p);
  ASSERT_EQ(palavras.ordena(), 0);
  const char* esperada[] = {"p\xe9", "bola", "cama", "casa", "kiwi", acucar, "estrutura"};
  ASSERT_EQ(palavras.quantidade(), 7);
  for (int i = 0; i < 7; i++) {
    EXPECT_STREQ(palavras.palavra(i), esperada[i]);
    EXPECT_EQ(palavras.nota(i), notaDificuldade(esperada[i]));
  }
}

TEST_F(TesteLista, EscolheUmaPosicaoPorFatiaEmOrdemEIgualPorSemente) {
  const int32_t n = 50;
  int32_t a[n], b[n], c[n];
  escolhePosicoes(1000, 11000, n, 7, a);
  escolhePosicoes(1000, 11000, n, 7, b);
  escolhePosicoes(1000, 11000, n, 8, c);
  int iguaisOutraSemente = 0;
  for (int32_t k = 0; k < n; k++) {
    EXPECT_EQ(a[k], b[k]);
    // A fatia k de 10000 posições em 50 é [1000 + 200k, 1200 + 200k).
    EXPECT_GE(a[k], 1000 + 200 * k);
    EXPECT_LT(a[k], 1200 + 200 * k);
    if (a[k] == c[k]) iguaisOutraSemente++;
  }
  EXPECT_LT(iguaisOutraSemente, 5);

  // Pedindo todas, vêm todas, em ordem.
  int32_t todas[7];
  escolhePosicoes(3, 10, 7, 1, todas);
  for (int32_t k = 0; k < 7; k++) EXPECT_EQ(todas[k], 3 + k);
}

// Cada nota leva a mesma parte; a que tem menos dá tudo o que tem e o resto
// vai para as outras.
TEST_F(TesteLista, EscolheEntradasEspalhadasPelaEscalaDeNotas) {
  TPalavras palavras;
  char palavra[8];
  const char consoantes[] = "bcdfglmnpt";
  // Nota 7: pé e fé; nota 8: 100 palavras como baba; nota 10: 100 como
  // babae; nota 22: estrutura.
  palavras.acrescenta("p\xe9");
  palavras.acrescenta("f\xe9");
  for (int i = 0; i < 100; i++) {
    formata(palavra, sizeof palavra, "%ca%ca", consoantes[i / 10], consoantes[i % 10]);
    palavras.acrescenta(palavra);
    formata(palavra, sizeof palavra, "%ca%cae", consoantes[i / 10], consoantes[i % 10]);
    palavras.acrescenta(palavra);
  }
  palavras.acrescenta("estrutura");
  ASSERT_EQ(palavras.ordena(), 0);
  ASSERT_EQ(contaNaFaixa(palavras, 7, 22), 203);
  ASSERT_EQ(contaNaFaixa(palavras, 8, 10), 200);

  int32_t a[10], b[10];
  ASSERT_TRUE(escolheEntradas(palavras, 7, 22, 10, 5, a));
  ASSERT_TRUE(escolheEntradas(palavras, 7, 22, 10, 5, b));
  int porNota[64] = {};
  for (int k = 0; k < 10; k++) {
    EXPECT_EQ(a[k], b[k]);
    if (k > 0) {
      EXPECT_LT(a[k - 1], a[k]);
    }
    porNota[palavras.nota(a[k])]++;
  }
  // 10 em 4 notas: 7 e 22 dão as 2 e a 1 que têm; 8 e 10 dividem as 7.
  EXPECT_EQ(porNota[7], 2);
  EXPECT_EQ(porNota[22], 1);
  EXPECT_EQ(porNota[8] + porNota[10], 7);
  EXPECT_LE(porNota[8] > porNota[10] ? porNota[8] - porNota[10] : porNota[10] - porNota[8], 1);

  // Só uma faixa: nada de fora dela.
  int32_t c[4];
  ASSERT_TRUE(escolheEntradas(palavras, 10, 22, 4, 5, c));
  for (int k = 0; k < 4; k++) EXPECT_GE(palavras.nota(c[k]), 10);
  EXPECT_EQ(palavras.nota(c[3]), 22);

  // Pedindo todas da faixa, vêm todas.
  int32_t todas[203];
  ASSERT_TRUE(escolheEntradas(palavras, 7, 22, 203, 9, todas));
  for (int k = 0; k < 203; k++) EXPECT_EQ(todas[k], k);
}

}  // namespace
