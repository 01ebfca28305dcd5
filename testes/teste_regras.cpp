// Apelidos, a linha de entrada do robô e o corte das linhas que ele manda.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "bot/texto.h"
#include "ferramentas/comum/protocolo_robo.h"
#include "ferramentas/comum/regras.h"
#include "ferramentas/servidor-local/configuracao_local.h"

namespace {

// The tests run the rules for names, the login line, the split of a line into name and text, and
// the configuration through tables of cases, each with its expected answer. Most inputs are
// Latin-1 bytes given with an explicit length, so this helper passes the size of the string and a
// zero byte inside a name reaches the rule instead of ending it. The configuration text goes in as
// a C string, and its results come back through buffers owned by the test.
bool valido(const std::string& nome) {
  return nomeValido(nome.data(), static_cast<int>(nome.size()));
}

// Length is counted in bytes, from 1 to 16: the name from a to q has 17 and is refused. The
// no-break space 0xA0 counts as a blank, and the soft hyphen 0xAD is refused although its
// neighbours 0xAC and 0xAE pass.
TEST(Regras, Nomes) {
  EXPECT_TRUE(valido("ana"));
  EXPECT_TRUE(valido("Z\xe9"));
  EXPECT_TRUE(valido(std::string(16, '\xe7')));
  EXPECT_TRUE(valido("a?b/c#"));
  EXPECT_TRUE(valido("\xa1\xac\xae\xff"));  // vizinhos do hífen oculto
  struct TCaso {
    std::string nome;
    TProblemaNome problema;
  } casos[] = {
      {"", nomeTamanho},
      {"abcdefghijklmnopq", nomeTamanho},
      {"a b", nomeBranco},
      {"a\xa0" "b", nomeBranco},
      {"a\tb", nomeInvisivel},
      {std::string("a\0b", 3), nomeInvisivel},
      {"a\x7f", nomeInvisivel},
      {"a\x85", nomeInvisivel},
      {"gem\xad" "eo", nomeInvisivel},
  };
  for (const TCaso& c : casos) {
    EXPECT_EQ(confereNome(c.nome.data(), static_cast<int>(c.nome.size())), c.problema) << c.nome;
    EXPECT_FALSE(valido(c.nome)) << c.nome;
  }
}

// A dobra é a do robô: caixa das letras sem acento e das acentuadas que ele
// dobra; acento diferente é outro nome.
TEST(Regras, NomesParecidos) {
  // This test has no fixture to build the case table, so it does so itself before comparing.
  montaTabelaCaixa();
  struct TCaso {
    const char* a;
    const char* b;
    bool parecidos;
  } casos[] = {
      {"gemeo", "GEMEO", true},
      {"praca", "PrAcA", true},
      {"\xe7\xe3o", "\xc7\xc3O", true},
      {"gemeo", "gemeos", false},
      {"Ze", "Z\xe9", false},
      {"\xf1", "\xd1", false},
  };
  for (const TCaso& c : casos) EXPECT_EQ(nomesParecidos(c.a, c.b), c.parecidos) << c.a << " " << c.b;
}

// Blanks and a CR are forgiven at the end of the line and nowhere else: a doubled space after the
// command or an extra word refuses it. The command is matched with its case, and a password
// missing its last letter does not pass.
TEST(Regras, Login) {
  struct TCaso {
    const char* linha;
    bool aceita;
  } casos[] = {
      {"#bot praca segredo", true},
      {"#bot praca segredo  \r", true},
      {"#bot praca errada", false},
      {"#bot sala segredo", false},
      {"#bot praca segredo extra", false},
      {"#bot praca", false},
      {"#bot  praca segredo", false},
      {"#BOT praca segredo", false},
      {"#bot praca segred", false},
      {"", false},
  };
  for (const TCaso& c : casos)
    EXPECT_EQ(confereLogin(c.linha, static_cast<int>(std::strlen(c.linha)), "praca", "segredo"),
              c.aceita)
        << c.linha;
}

// The first space alone divides the line, so a second one stays in the text. With no space the
// whole line is the name and texto points at its end, which makes the text length zero.
TEST(Regras, SeparaNome) {
  struct TCaso {
    const char* linha;
    const char* nome;
    const char* texto;
  } casos[] = {
      {"ana Voc\xea \xe9 homem", "ana", "Voc\xea \xe9 homem"},
      {"praca  dois brancos", "praca", " dois brancos"},
      {"ana ", "ana", ""},
      {"ana", "ana", ""},
      {" x", "", "x"},
  };
  for (const TCaso& c : casos) {
    const char* texto = nullptr;
    int tamanho = static_cast<int>(std::strlen(c.linha));
    int n = separaNome(c.linha, tamanho, &texto);
    EXPECT_EQ(std::string(c.linha, static_cast<size_t>(n)), c.nome);
    // texto points into the line itself, so the subtraction gives what is left: 19 bytes with the
    // text starting at offset 6 leave 13.
    EXPECT_EQ(std::string(texto, static_cast<size_t>(c.linha + tamanho - texto)), c.texto);
  }
}

// Tudo o que o servidor aceita tem de dar ao robô os mesmos campos; o que
// daria campos diferentes, ou nenhum, é recusado com o motivo.
TEST(Regras, Configuracao) {
  // These strings must outlive the table below, which keeps just their c_str pointers. linhaLonga
  // exceeds the limit by a single byte.
  const std::string senhaMaxima(maximoSenha, 's');
  const std::string linhaMaxima = "h 1 p " + senhaMaxima + "\n";
  const std::string linhaLonga = "h 1 p " + senhaMaxima + "s\n";
  struct TCaso {
    const char* texto;
    TLeituraConfiguracao resultado;
    uint16_t porta;
    const char* sala;
    const char* senha;
  } casos[] = {
      {"127.0.0.1 4000 praca segredo\n", configuracaoCerta, 4000, "praca", "segredo"},
      // Latin-1 fica como está; o que passa da senha não conta, como no robô.
      {"  h   0  pra\xe7" "a   a\xe7" "a\xed extra\nlixo", configuracaoCerta, 0, "pra\xe7" "a",
       "a\xe7" "a\xed"},
      {"h 65535 praca segredo", configuracaoCerta, 65535, "praca", "segredo"},
      {"h 1 praca segredo\rresto", configuracaoCerta, 1, "praca", "segredo"},
      {"h 1 p a\tb\n", configuracaoCerta, 1, "p", "a\tb"},
      {linhaMaxima.c_str(), configuracaoCerta, 1, "p", senhaMaxima.c_str()},
      {"", configuracaoIncompleta, 0, "", ""},
      {"127.0.0.1 4000 praca\n", configuracaoIncompleta, 0, "", ""},
      {"127.0.0.1 4000 praca \n", configuracaoIncompleta, 0, "", ""},
      // O robô acharia a senha na linha de baixo; o servidor não aceita.
      {"127.0.0.1 4000 praca\nsegredo\n", configuracaoIncompleta, 0, "", ""},
      {"127.0.0.1\n4000 praca segredo\n", configuracaoIncompleta, 0, "", ""},
      {"h 4000x praca segredo", configuracaoPortaInvalida, 0, "", ""},
      {"h +4000 praca segredo", configuracaoPortaInvalida, 0, "", ""},
      {"h 65536 praca segredo", configuracaoPortaInvalida, 0, "", ""},
      {"h \rpraca segredo x", configuracaoPortaInvalida, 0, "", ""},
      {"h 1 abcdefghijklmnopq segredo", configuracaoSalaInvalida, 0, "", ""},
      {"h 1 a\tb segredo", configuracaoSalaInvalida, 0, "", ""},
      {linhaLonga.c_str(), configuracaoSenhaLonga, 0, "", ""},
  };
  for (const TCaso& c : casos) {
    // The outputs start at zero and empty, and a refused configuration must leave them reading
    // that way. Each buffer has one byte more than its maximum for the terminator, which the
    // longest accepted password needs.
    uint16_t porta = 0;
    char sala[maximoNome + 1] = "";
    char senha[maximoSenha + 1] = "";
    EXPECT_EQ(leConfiguracao(c.texto, &porta, sala, senha), c.resultado) << c.texto;
    EXPECT_EQ(porta, c.porta) << c.texto;
    EXPECT_STREQ(sala, c.sala) << c.texto;
    EXPECT_STREQ(senha, c.senha) << c.texto;
  }
}

}  // namespace
