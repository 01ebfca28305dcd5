#include "bot/texto.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "testes/apoio_pagina.h"

namespace {

class Texto : public ::testing::Test {
protected:
  void SetUp() override { montaTabelaCaixa(); }
};

TEST_F(Texto, TabelaDobraAsciiEAcentuadasSo) {
  for (int c = 'A'; c <= 'Z'; c++) EXPECT_EQ(tabelaCaixa[c], c + 32);
  const unsigned char maiusculas[] = {0xC1, 0xC9, 0xCD, 0xD3, 0xDA, 0xC0, 0xC8, 0xCC, 0xD2, 0xD9, 0xC3, 0xD5,
                                      0xC7, 0xC2, 0xCA, 0xCE, 0xD4, 0xDB, 0xC4, 0xCB, 0xCF, 0xD6, 0xDC};
  int dobrados = 0;
  for (unsigned char m : maiusculas) EXPECT_EQ(tabelaCaixa[m], m + 0x20) << std::hex << int(m);
  for (int c = 0; c < 256; c++)
    if (tabelaCaixa[c] != c) dobrados++;
  EXPECT_EQ(dobrados, 26 + 23);
  // Ñ, Ý, Å, Æ, Ø e ß não são dobrados.
  for (int c : {0xD1, 0xDD, 0xC5, 0xC6, 0xD8, 0xDF, 0x00, 0x20}) EXPECT_EQ(tabelaCaixa[c], c);
}

TEST_F(Texto, ComparaPalavra) {
  struct Caso { const char* a; const char* b; int esperado; } casos[] = {
      {"Casa", "casa", 0},
      {"\xc1RVORE", "\xe1rvore", 0},
      {"\xe7\xc9", "\xc7\xe9", 0},
      {"casa", "casa grande", 0},
      {"casa", "casas", -1},
      {"b", "a", 1},
      {"zebra", "\xe1" "baco", -1},
      {"\xf1", "\xd1", 1},
      {"", " x", 0},
      {"gato=cat", "gato", 1},
  };
  for (const Caso& c : casos) EXPECT_EQ(comparaPalavra(c.a, c.b), c.esperado) << c.a << " / " << c.b;
}

// comparaPalavra passa de 8 em 8 bytes enquanto os bytes crus são iguais e
// nenhum é fim. Um prefixo comum, de qualquer tamanho, não muda o resultado
// de um par; nem um prefixo que só a caixa faz igual (o atalho para nele e o
// laço de sempre segue). O par de cada caso fica no fim do texto, ora dentro
// dos 8 bytes de uma leitura, ora na seguinte, e cada texto acaba rente a
// uma página protegida (de 0 a 8 bytes antes dela), para que nenhuma leitura
// de 8 passe do fim da página.
TEST_F(Texto, ComparaPalavraComPrefixoComum) {
  struct Caso { std::string a; std::string b; int esperado; } casos[] = {
      {"", "", 0},
      {"a", "a", 0},
      {"a", "A", 0},
      {"a", "", 1},
      {"", "a", -1},
      {"a", "b", -1},
      {"b", "a", 1},
      {" ", "", 0},
      {"", " ", 0},
      {" x", " y", 0},
      {"a x", "a", 0},
      {"a", "a y", 0},
      {"a", "ab", -1},
      {"ab", "a", 1},
      {"ab", "a b", 1},
      {"\xc1rvore", "\xe1rvore", 0},
      {"\xe7\xc9", "\xc7\xe9", 0},
      {"\xf1", "\xd1", 1},
      {"\xd1", "\xf1", -1},
      {"z", "\xe1", -1},
      {"\xff", "\xfe", 1},
      {"\x01", "\x02", -1},
      {"a\tb", "a\tb", 0},
      {"a\tb", "a\tc", -1},
      {"a\x1f", "a", 1},
      {"gato=cat", "gato", 1},
      {"gato=cat", "GATO=CAT resto", 0},
  };
  const std::string comum = "aBcDeFgHiJkLmNoPqRsTuVwXyZ\xe1\xc9\xed\xd3=#!~";
  std::string trocado = comum;
  for (char& c : trocado) c = static_cast<char>(tabelaCaixa[static_cast<unsigned char>(c)]);
  TPaginaGuardada paginaA, paginaB;
  ASSERT_TRUE(paginaA.pronta() && paginaB.pronta());
  for (const Caso& c : casos) {
    for (size_t n = 0; n <= comum.size(); ++n) {
      for (const std::string& outro : {comum, trocado}) {
        const std::string a = comum.substr(0, n) + c.a, b = outro.substr(0, n) + c.b;
        for (size_t folga : {0u, 1u, 3u, 7u, 8u}) {
          const char* x = paginaA.rente(a, folga);
          const char* y = paginaB.rente(b, (folga * 5) % 9);
          EXPECT_EQ(comparaPalavra(x, y), c.esperado) << n << ": " << a << " / " << b << " / " << folga;
        }
      }
    }
  }
}

// formata num buffer maior que a capacidade dada, para ver que nada passa dela.
struct Formatado {
  std::string texto;
  long fim;         // deslocamento do resultado a partir do buffer
  bool intocado;    // os bytes além da capacidade ficaram como estavam
};

template <typename... A>
Formatado formataEm(int capacidade, const char* formato, A... argumentos) {
  char buffer[64];
  memset(buffer, '#', sizeof buffer);
  char* fim = formata(buffer, capacidade, formato, argumentos...);
  Formatado r;
  r.fim = fim - buffer;
  int guardados = capacidade > 0 ? static_cast<int>(strlen(buffer)) : 0;
  r.texto.assign(buffer, guardados);
  int limite = capacidade > 0 ? capacidade : 0;
  r.intocado = true;
  for (int i = limite; i < static_cast<int>(sizeof buffer); i++)
    if (buffer[i] != '#') r.intocado = false;
  return r;
}

TEST_F(Texto, FormataDiretivasECortes) {
  Nome16 ana;
  preencheNome(ana, "Ana", 16);
  Nome16 cheio;
  memcpy(cheio, "abcdefghijklmnop", 16);
  char cheioSeguido[20];
  memcpy(cheioSeguido, cheio, 16);
  memcpy(cheioSeguido + 16, "XYZ", 4);

  struct Caso { Formatado r; const char* texto; long fim; } casos[] = {
      {formataEm(4, "%d", -123), "-12", 3},
      {formataEm(3, "%d", 456), "45", 2},
      {formataEm(2, "%d", -5), "-", 1},
      {formataEm(20, "%d", 0), "0", 1},
      {formataEm(20, "%d", INT_MIN), "-2147483648", 11},
      {formataEm(20, "%d", INT_MAX), "2147483647", 10},
      {formataEm(20, "%t %s", ana, "oi"), "Ana oi", 6},
      {formataEm(20, "%t", cheioSeguido), "abcdefghijklmnop", 16},
      {formataEm(20, "%x%"), "x", 1},
      {formataEm(20, "%5d"), "5d", 2},
      {formataEm(20, "100%% %c!", 'z'), "100% z!", 7},
      {formataEm(20, ""), "", 0},
      {formataEm(1, "abc"), "", 0},
      {formataEm(6, "%s|%d", "abcdef", 7), "abcde", 5},
  };
  for (const Caso& c : casos) {
    EXPECT_EQ(c.r.texto, c.texto);
    EXPECT_EQ(c.r.fim, c.fim) << c.texto;
    EXPECT_TRUE(c.r.intocado) << c.texto;
  }
}

TEST_F(Texto, FormataSemCapacidadeNaoGuardaNada) {
  for (int capacidade : {0, -1, -100}) {
    Formatado r = formataEm(capacidade, "abc%d", 5);
    EXPECT_EQ(r.fim, 0);
    EXPECT_TRUE(r.intocado);
  }
}

TEST_F(Texto, FormataConsomeArgumentosQueNaoCabem) {
  // O %s que não cabe ainda toma seu argumento: o %d seguinte pega o 7.
  char buffer[8];
  formata(buffer, 3, "ab%s%d", "xyz", 7);
  EXPECT_STREQ(buffer, "ab");
  char largo[16];
  formata(largo, sizeof largo, "%c%s%d", 'a', "b", 7);
  EXPECT_STREQ(largo, "ab7");
}

TEST_F(Texto, CopiasLimitadas) {
  char d[16];
  memset(d, '#', sizeof d);
  EXPECT_EQ(copiaLimite(d, "abcdef", 4), d + 3);
  EXPECT_STREQ(d, "abc");
  EXPECT_EQ(d[4], '#');
  EXPECT_EQ(copiaLimite(d, "abcdef", 1), d);
  EXPECT_EQ(d[0], 0);
  d[0] = '#';
  EXPECT_EQ(copiaLimite(d, "abcdef", 0), d);
  EXPECT_EQ(d[0], '#');
  EXPECT_EQ(copiaLimite(d, "ab", 10), d + 2);
  EXPECT_STREQ(d, "ab");

  EXPECT_EQ(copiaTexto(d, "xyz"), d + 3);
  EXPECT_STREQ(d, "xyz");

  // O limite conta os bytes examinados da origem, brancos inclusive.
  EXPECT_EQ(copiaSemBrancos(d, "a b c d", 6), d + 3);
  EXPECT_STREQ(d, "abc");
  EXPECT_EQ(copiaSemBrancos(d, "a b", 0), d);
}

TEST_F(Texto, PreencheNome) {
  struct Caso { const char* origem; unsigned n; const char* campo; } casos[] = {
      {"Ana Maria", 16, "Ana             "},
      {" ana", 16, "                "},
      {"", 16, "                "},
      {"abcdefghijklmnopqrs", 16, "abcdefghijklmnop"},
      {"abc", 2, "ab"},
  };
  for (const Caso& c : casos) {
    char campo[17];
    memset(campo, '#', sizeof campo);
    preencheNome(campo, c.origem, c.n);
    EXPECT_EQ(std::string(campo, c.n), c.campo);
    EXPECT_EQ(campo[c.n], '#');
  }
  char campo = '#';
  preencheNome(&campo, "abc", 0);
  EXPECT_EQ(campo, '#');
}

// A forma de 16 bytes em palavras dá o mesmo campo que preencheNome, com o
// nome acabando em cada posição, por NUL ou por branco, e sem acabar.
TEST_F(Texto, PreencheNome16ValeOMesmoQuePreencheNome) {
  for (int fim = 0; fim <= 17; ++fim) {
    for (char final : {'\0', ' '}) {
      char origem[32];
      for (int i = 0; i < 32; ++i) origem[i] = static_cast<char>(i % 2 ? 0xe9 : 'a' + i);
      if (fim < 32) origem[fim] = final;
      if (fim + 1 < 32) origem[fim + 1] = 'z';   // o que vem depois não conta
      char esperado[16], campo[16];
      preencheNome(esperado, origem, 16);
      preencheNome16(campo, origem);
      EXPECT_EQ(std::string(campo, 16), std::string(esperado, 16)) << fim << " " << static_cast<int>(final);
    }
  }
}

}  // namespace
