// O corte da entrada em linhas: os três fins de linha, inclusive divididos
// entre leituras, e a linha longa demais.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ferramentas/comum/linhas.h"

namespace {

// Entrega os pedaços um a um, como leituras do socket, e junta as linhas.
std::vector<std::string> corta(const std::vector<std::string>& pedacos, int maximo) {
  char buffer[64];
  TEntradaLinhas entrada(buffer, sizeof buffer, maximo);
  std::vector<std::string> linhas;
  char linha[64];
  for (const std::string& p : pedacos) {
    size_t feito = 0;
    while (feito < p.size()) {
      int n = static_cast<int>(p.size() - feito);
      if (n > entrada.livres()) n = entrada.livres();
      EXPECT_GT(n, 0) << "sem lugar para ler com uma linha por tirar";
      if (n <= 0) return linhas;
      std::memcpy(entrada.espaco(), p.data() + feito, static_cast<size_t>(n));
      entrada.recebeu(n);
      feito += static_cast<size_t>(n);
      int t;
      while ((t = entrada.tiraLinha(linha)) >= 0) linhas.push_back(std::string(linha, t));
    }
  }
  return linhas;
}

TEST(Linhas, FinsDeLinhaECortes) {
  struct TCaso {
    std::vector<std::string> pedacos;
    int maximo;
    std::vector<std::string> linhas;
  } casos[] = {
      {{"a\nb\rc\r\nd\n"}, 16, {"a", "b", "c", "d"}},
      {{"a\r", "\nb\r", "", "\n"}, 16, {"a", "b"}},                 // CR LF em duas leituras
      {{"a\r", "b\n"}, 16, {"a", "b"}},                             // CR só, depois outra linha
      {{"\r\n\r\n", "\n\r"}, 16, {"", "", "", ""}},                  // vazias continuam linhas
      {{"a\n\rb"}, 16, {"a", ""}},                                  // LF CR: dois fins
      {{"sem fim"}, 16, {}},
      {{"0123456789ABCDEFGHIJ\nk\n"}, 8, {"01234567", "k"}},        // o resto da longa some
      {{"0123456789", "ABCDEFGHIJ", "KLM\r", "\nk\n"}, 8, {"01234567", "k"}},
      {{"0123456789", "AB\r", "k\n"}, 8, {"01234567", "k"}},
      {{std::string(200, 'x') + "\ny\n"}, 8, {"xxxxxxxx", "y"}},    // maior que o buffer
  };
  for (const TCaso& c : casos) {
    std::string nome;
    for (const std::string& p : c.pedacos) nome += "[" + p + "]";
    EXPECT_EQ(corta(c.pedacos, c.maximo), c.linhas) << nome;
  }
}

}  // namespace
