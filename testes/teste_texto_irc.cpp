// O texto entre o IRC e o robô, e os nomes das pessoas diante do robô.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "ferramentas/ponte-irc/nomes_irc.h"
#include "ferramentas/ponte-irc/texto_irc.h"

namespace {

// Runs one conversion and folds its two outcomes into a single string that can be compared: a
// negative count becomes "<ctcp>", anything else the bytes written. The length comes from the
// return value, not from a NUL, and n, when given, receives the raw count.
std::string paraRobo(const std::string& irc, int* n = nullptr) {
  char destino[600];
  int m = textoIrcParaRobo(irc.data(), static_cast<int>(irc.size()), destino, sizeof destino);
  if (n != nullptr) *n = m;
  return m < 0 ? std::string("<ctcp>") : std::string(destino, static_cast<size_t>(m));
}

// Colour codes take at most two digits per number, and a comma only when a digit follows: after
// \x03, "123" leaves "3" and "5,x" leaves ",x".
TEST(TextoIrc, ParaORobo) {
  struct {
    const char* irc;
    const char* robo;
  } casos[] = {
      {"gato", "gato"},
      {"a\xc3\xa7\xc3\xa3o \xe2\x82\xac", "a\xe7\xe3o ?"},            // UTF-8; o euro não cabe
      {"a\xe7\xe3o", "a\xe7\xe3o"},                                 // não é UTF-8: Latin-1
      {"\x93" "aspas\x94 \x80", "?aspas? ?"},                       // CP1252 fora do Latin-1
      {"\x02negrito\x02 \x1ditalico\x0f", "negrito italico"},
      {"\x03" "4,12vermelho\x03 \x03" "5,x \x03" "123", "vermelho ,x 3"},
      {"\x04" "ff00AA,000000hex\x04", "hex"},
      {"a\rb\nc\0d\te", "abcd e"},                                  // nada de controle ao robô
      {"\x16\x1e\x1f\x11z", "z"},
  };
  for (const auto& c : casos) {
    std::string irc = c.irc;
    // The table holds a const char*, so the copy above stopped at the embedded NUL. The full 9
    // bytes are rebuilt here; CR, LF and NUL vanish and the tab becomes a blank, giving "abcd e".
    if (irc == "a\rb\nc") irc = std::string("a\rb\nc\0d\te", 9);
    EXPECT_EQ(paraRobo(irc), c.robo) << c.irc;
  }
  EXPECT_EQ(paraRobo("\x01" "ACTION acena\x01"), "<ctcp>");
  EXPECT_EQ(paraRobo("\x01VERSION\x01"), "<ctcp>");
  // Embrulhado em formatação, ou no meio: ainda é CTCP, não resposta.
  EXPECT_EQ(paraRobo("\x02\x01" "ACTION x\x01\x02"), "<ctcp>");
  EXPECT_EQ(paraRobo("\x03" "4\x01" "ACTION x\x01"), "<ctcp>");
  EXPECT_EQ(paraRobo("gato \x01" "ACTION x\x01"), "<ctcp>");
}

// n is the length of the piece and seguinte the offset where the rest begins; they differ when
// blanks are swallowed. For "um   dois" with limit 4, n is 2 and seguinte is 5.
TEST(TextoIrc, CorteRespeitaBrancosECaracteres) {
  struct {
    std::string texto;
    int limite;
    std::string pedaco;
    std::string resto;
  } casos[] = {
      {"curto", 10, "curto", ""},
      {"um dois tres", 8, "um dois", "tres"},
      {"um   dois", 4, "um", "dois"},
      {"abcdefghij", 4, "abcd", "efghij"},
      {"\xc3\xa7\xc3\xa7\xc3\xa7", 5, "\xc3\xa7\xc3\xa7", "\xc3\xa7"},   // não parte o ç
      {"\xe2\x82\xac\xe2\x82\xac", 5, "\xe2\x82\xac", "\xe2\x82\xac"},
  };
  for (const auto& c : casos) {
    int seguinte = -1;
    int n = cortaTextoUtf8(c.texto.data(), static_cast<int>(c.texto.size()), c.limite, &seguinte);
    EXPECT_EQ(c.texto.substr(0, static_cast<size_t>(n)), c.pedaco) << c.texto;
    EXPECT_EQ(c.texto.substr(static_cast<size_t>(seguinte)), c.resto) << c.texto;
  }
}

TEST(TextoIrc, CorteSempreAvancaENuncaPassa) {
  // Um texto qualquer cortado até o fim: pedaços no limite, nada perdido
  // além dos brancos das emendas, nenhum pedaço começando em continuação.
  std::string texto;
  for (int i = 0; i < 300; ++i) texto += (i % 7 == 0) ? " " : (i % 3 ? "\xc3\xa9" : "a");
  // Starts at 4, the longest UTF-8 character, so one whole character fits under every limit tried.
  for (int limite = 4; limite < 40; ++limite) {
    int pos = 0;
    std::string junto;
    while (pos < static_cast<int>(texto.size())) {
      int seguinte;
      int n = cortaTextoUtf8(texto.data() + pos, static_cast<int>(texto.size()) - pos, limite,
                             &seguinte);
      ASSERT_LE(n, limite);
      // Must be an ASSERT: with seguinte at 0, pos would stand still and the while would never
      // end. An empty piece is accepted as long as the position advances.
      ASSERT_GT(seguinte, 0);
      if (n > 0) {
        // UTF-8 continuation bytes have the form 10xxxxxx, so masking with 0xC0 gives 0x80: 0xA9,
        // the second byte of é, would be caught here.
        EXPECT_NE(static_cast<unsigned char>(texto[pos]) & 0xC0, 0x80);
      }
      junto += texto.substr(static_cast<size_t>(pos), static_cast<size_t>(n));
      pos += seguinte;
    }
    // Cuts may drop blanks, so both sides are compared without them; any other lost, repeated or
    // reordered byte still shows.
    std::string semBrancos = texto;
    semBrancos.erase(std::remove(semBrancos.begin(), semBrancos.end(), ' '), semBrancos.end());
    junto.erase(std::remove(junto.begin(), junto.end(), ' '), junto.end());
    EXPECT_EQ(junto, semBrancos) << limite;
  }
}

TEST(NomesIrc, MapasDeCaixa) {
  EXPECT_TRUE(mesmoNome(caixaRfc1459, "Ana[x]", 6, "ana{X}", 6));
  // The pair ~ and ^ is what separates the two rfc1459 maps: equal here, distinct in the strict
  // one.
  EXPECT_TRUE(mesmoNome(caixaRfc1459, "a~", 2, "A^", 2));
  EXPECT_FALSE(mesmoNome(caixaRfc1459Estrito, "a~", 2, "A^", 2));
  EXPECT_TRUE(mesmoNome(caixaRfc1459Estrito, "a\\", 2, "A|", 2));
  EXPECT_FALSE(mesmoNome(caixaAscii, "a[", 2, "a{", 2));
  EXPECT_TRUE(mesmoNome(caixaAscii, "ZE", 2, "ze", 2));
  EXPECT_FALSE(mesmoNome(caixaAscii, "ze", 2, "zed", 3));
  EXPECT_EQ(leMapaCaixa("ascii", 5), caixaAscii);
  EXPECT_EQ(leMapaCaixa("rfc1459", 7), caixaRfc1459);
  EXPECT_EQ(leMapaCaixa("strict-rfc1459", 14), caixaRfc1459Estrito);
  // A map name other than the three above yields caixaAscii, which folds letters but not brackets.
  EXPECT_EQ(leMapaCaixa("rfc7613", 7), caixaAscii);
}

// Lengths count bytes: 16 still passes and 17 is too long. The é makes "jos\xc3\xa9" strange,
// though its 5 bytes are well within the limit.
TEST(NomesIrc, ApelidoDianteDoRobo) {
  EXPECT_EQ(avaliaApelido("ana", 3), apelidoJogavel);
  EXPECT_EQ(avaliaApelido("[Ze]_|^", 7), apelidoJogavel);
  EXPECT_EQ(avaliaApelido("exatamente16byte", 16), apelidoJogavel);
  EXPECT_EQ(avaliaApelido("dezessete_bytes__", 17), apelidoLongo);
  EXPECT_EQ(avaliaApelido("jos\xc3\xa9", 5), apelidoEstranho);
}

}  // namespace
