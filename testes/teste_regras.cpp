// Apelidos, a linha de entrada do robô e o corte das linhas que ele manda.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ferramentas/regras.h"

namespace {

bool valido(const std::string& nome) {
  return nomeValido(nome.data(), static_cast<int>(nome.size()));
}

TEST(Regras, Nomes) {
  EXPECT_TRUE(valido("ana"));
  EXPECT_TRUE(valido("Z\xe9"));
  EXPECT_TRUE(valido(std::string(16, '\xe7')));
  EXPECT_TRUE(valido("a?b/c#"));
  const char* recusados[] = {"", "a b", "a\tb", "a\x7f", "a\x85", "a\xa0" "b",
                             "abcdefghijklmnopq"};
  for (const char* nome : recusados) EXPECT_FALSE(valido(nome)) << nome;
}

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
    EXPECT_EQ(std::string(texto, static_cast<size_t>(c.linha + tamanho - texto)), c.texto);
  }
}

}  // namespace
