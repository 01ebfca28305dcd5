// As linhas do servidor IRC: o corte em linhas e a leitura de cada uma.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ferramentas/ponte-irc/mensagem_irc.h"

namespace {

// Builds the string from pointer and length, so the span needs no NUL at its end and a length of
// zero gives "".
std::string s(const TTrecho& t) { return std::string(t.p, static_cast<size_t>(t.n)); }

// Feeds dados in pieces of at most pedaco bytes and drains the finished lines after each piece.
// Every line is copied at once, so the result does not depend on what later calls do to the
// reader's buffer.
std::vector<std::string> linhas(TLeitorIrc* leitor, const std::string& dados, int pedaco) {
  std::vector<std::string> saida;
  size_t i = 0;
  while (i < dados.size()) {
    // Como a ponte lê: nunca mais do que cabe.
    int n = pedaco < leitor->livres() ? pedaco : leitor->livres();
    // The loop advances by n, so a full reader must have room again once proxima has returned
    // false; at 0 it would never move on.
    EXPECT_GT(n, 0);
    std::string parte = dados.substr(i, static_cast<size_t>(n));
    i += parte.size();
    leitor->acrescenta(parte.data(), static_cast<int>(parte.size()));
    const char* l;
    int tamanho;
    while (leitor->proxima(&l, &tamanho))
      saida.push_back(std::string(l, static_cast<size_t>(tamanho)));
  }
  return saida;
}

// CR LF, a lone LF and a lone CR each end a line, the empty line yields nothing, and "sem fim"
// stays undelivered because no ending follows it.
TEST(LeitorIrc, CortaEmQualquerPedacoETiraOCr) {
  const std::string dados = "PING :a\r\n\r\n:x PRIVMSG #c :oi\nPING :b\rsem fim";
  // Size 1 puts the CR and the LF in separate calls; 100 exceeds the 44 bytes of dados, leaving
  // livres as the only limit.
  for (int pedaco : {1, 2, 7, 100}) {
    TLeitorIrc leitor;
    std::vector<std::string> esperadas = {"PING :a", ":x PRIVMSG #c :oi", "PING :b"};
    EXPECT_EQ(linhas(&leitor, dados, pedaco), esperadas) << pedaco;
  }
}

// An oversized line is dropped without returning any part of it, and the reader picks up again at
// the next line.
TEST(LeitorIrc, LinhaLongaDemaisSomeInteira) {
  TLeitorIrc leitor;
  std::string longa(capacidadeLinhaIrc + 500, 'x');
  std::vector<std::string> esperadas = {"PING :1", "PING :2"};
  EXPECT_EQ(linhas(&leitor, "PING :1\r\n" + longa + "\r\nPING :2\r\n", 1000), esperadas);
  // Uma linha exatamente do tamanho do buffer (sem o LF) também não cabe.
  TLeitorIrc outro;
  std::string cheia(capacidadeLinhaIrc, 'y');
  EXPECT_EQ(linhas(&outro, cheia + "\nPING :1\nPING :2\n", 333), esperadas);
}

// One m serves all the calls, so each successful parse must replace what the previous one left.
TEST(MensagemIrc, Formas) {
  TMensagemIrc m;
  std::string privmsg = ":ana!u@h PRIVMSG #jogo :ol\xc3\xa1 mundo ";
  ASSERT_TRUE(analisaMensagemIrc(privmsg.data(), static_cast<int>(privmsg.size()), &m));
  EXPECT_EQ(s(m.origem), "ana!u@h");
  EXPECT_EQ(s(m.apelido), "ana");
  EXPECT_EQ(s(m.comando), "PRIVMSG");
  ASSERT_EQ(m.quantidade, 2);
  EXPECT_EQ(s(m.parametros[0]), "#jogo");
  EXPECT_EQ(s(m.parametros[1]), "ol\xc3\xa1 mundo ");

  std::string marcas = "@time=2026 :srv 353 eu = #c :@ana +ze";
  ASSERT_TRUE(analisaMensagemIrc(marcas.data(), static_cast<int>(marcas.size()), &m));
  EXPECT_EQ(s(m.apelido), "srv");
  EXPECT_EQ(s(m.comando), "353");
  ASSERT_EQ(m.quantidade, 4);
  EXPECT_EQ(s(m.parametros[3]), "@ana +ze");

  // Sem prefixo, parâmetro final vazio, brancos repetidos.
  std::string ping = "PING  x  :";
  ASSERT_TRUE(analisaMensagemIrc(ping.data(), static_cast<int>(ping.size()), &m));
  // The previous parse set the origin to "srv"; a line without a prefix has to clear it.
  EXPECT_EQ(s(m.origem), "");
  ASSERT_EQ(m.quantidade, 2);
  EXPECT_EQ(s(m.parametros[0]), "x");
  EXPECT_EQ(s(m.parametros[1]), "");

  // O 15º parâmetro leva o resto da linha, com ou sem ':'.
  std::string muitos = "X 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16";
  ASSERT_TRUE(analisaMensagemIrc(muitos.data(), static_cast<int>(muitos.size()), &m));
  ASSERT_EQ(m.quantidade, 15);
  EXPECT_EQ(s(m.parametros[14]), "15 16");

  // A prefix or tags with no command after them is refused.
  EXPECT_FALSE(analisaMensagemIrc(":so.prefixo", 11, &m));
  EXPECT_FALSE(analisaMensagemIrc("@a=b", 4, &m));
}

}  // namespace
