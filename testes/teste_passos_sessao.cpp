// Os passos puros da sessão IRC: a espera entre reconexões, o CAP LS, as
// credenciais SASL PLAIN, o apelido sorteado e o ISUPPORT.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ferramentas/ponte-irc/passos_sessao.h"

namespace {

TEST(PassosSessao, EsperaDobraAteOTetoEFicaEntreAMetadeEOTodo) {
  struct {
    int minimo, maximo, falhas;
    uint32_t sorteio, esperado;
  } casos[] = {
      {2, 300, 0, 0, 1000},          // a metade de 2 s
      {2, 300, 0, 1000, 2000},       // o todo
      {2, 300, 0, 1001, 1000},       // o sorteio dá a volta na faixa
      {2, 300, 3, 0, 8000},          // 16 s: a metade
      {2, 300, 20, 0, 150000},       // o teto de 300 s
      {2, 300, 2000000000, 150000, 300000},
      {1, 1, 5, 500, 1000},
  };
  for (const auto& c : casos)
    EXPECT_EQ(esperaReconexao(c.minimo, c.maximo, c.falhas, c.sorteio), c.esperado)
        << c.minimo << " " << c.maximo << " " << c.falhas << " " << c.sorteio;
}

TEST(PassosSessao, SaslNaListaDoCapLs) {
  struct {
    const char* lista;
    bool oferece;
  } casos[] = {
      {"sasl", true},
      {"multi-prefix sasl=PLAIN,EXTERNAL away-notify", true},
      {"  sasl  ", true},
      {"multi-prefix away-notify", false},
      {"sasl2 xsasl", false},
      {"sasl=", false},
      {"", false},
  };
  for (const auto& c : casos) {
    TTrecho t = {c.lista, static_cast<int>(std::strlen(c.lista))};
    EXPECT_EQ(ofereceSasl(t), c.oferece) << c.lista;
  }
}

TEST(PassosSessao, CredenciaisPlainEmBase64) {
  char saida[2048];
  // O exemplo do IRCv3: "jilles\0jilles\0sesame".
  int n = credenciaisPlain("jilles", "sesame", saida);
  EXPECT_EQ(std::string(saida, static_cast<size_t>(n)), "amlsbGVzAGppbGxlcwBzZXNhbWU=");
  // Longas: passam de um pedaço do AUTHENTICATE.
  std::string conta(255, 'c'), senha(255, 's');
  n = credenciaisPlain(conta.c_str(), senha.c_str(), saida);
  EXPECT_EQ(n, 4 * ((2 * 255 + 255 + 2 + 2) / 3));
  EXPECT_GT(n, pedacoAutenticacao);
}

TEST(PassosSessao, ApelidoSorteadoCabeEmDoze) {
  char saida[16];
  apelidoSorteado("robo", 7, saida);
  EXPECT_STREQ(saida, "robo007");
  apelidoSorteado("digitacaobot", 123456, saida);
  EXPECT_STREQ(saida, "digitacao456");
}

TEST(PassosSessao, IsupportDizACaixaEOsPrefixos) {
  const char linha[] = ":s 005 robo NICKLEN=30 CASEMAPPING=ascii PREFIX=(qov)~@+ :are supported";
  TMensagemIrc m;
  ASSERT_TRUE(analisaMensagemIrc(linha, static_cast<int>(std::strlen(linha)), &m));
  TMapaCaixa mapa = caixaRfc1459;
  char prefixos[16] = "~&@%+!";
  leIsupport(m, &mapa, prefixos, sizeof prefixos);
  EXPECT_EQ(mapa, caixaAscii);
  EXPECT_STREQ(prefixos, "~@+");
  // O texto final (":are supported") não é um token, e uma linha sem os
  // dois não muda nada.
  const char outra[] = ":s 005 robo NICKLEN=30 :CASEMAPPING=rfc1459";
  ASSERT_TRUE(analisaMensagemIrc(outra, static_cast<int>(std::strlen(outra)), &m));
  leIsupport(m, &mapa, prefixos, sizeof prefixos);
  EXPECT_EQ(mapa, caixaAscii);
  EXPECT_STREQ(prefixos, "~@+");
}

}  // namespace
