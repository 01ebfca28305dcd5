// Conversão entre o UTF-8 das pessoas e o Latin-1 do robô.

#include <gtest/gtest.h>

#include <string>

#include "ferramentas/comum/conversao.h"

namespace {

std::string paraLatin1(const std::string& utf8, int capacidade = 100) {
  char destino[100];
  int n = utf8ParaLatin1(utf8.data(), static_cast<int>(utf8.size()), destino, capacidade);
  EXPECT_EQ(destino[n], 0);
  return std::string(destino, static_cast<size_t>(n));
}

std::string paraUtf8(const std::string& latin1, int capacidade = 100) {
  char destino[100];
  int n = latin1ParaUtf8(latin1.data(), static_cast<int>(latin1.size()), destino, capacidade);
  EXPECT_EQ(destino[n], 0);
  return std::string(destino, static_cast<size_t>(n));
}

struct TCaso {
  const char* utf8;
  const char* latin1;
};

TEST(Conversao, Utf8ParaLatin1) {
  const TCaso casos[] = {
      {"gato", "gato"},
      {"a\xc3\xa7\xc3\xa3o", "a\xe7\xe3o"},                        // ação
      {"\xc3\x81RVORE \xc3\xbf", "\xc1RVORE \xff"},                // Á e ÿ, os extremos
      {"\xe2\x82\xac", "?"},                                       // € não tem forma Latin-1
      {"\xf0\x9f\x98\x80!", "?!"},                                 // fora do plano básico
      {"\xc2\x85x", "?x"},                                         // controle C1
      {"\xff\xfe", "??"},                                          // bytes que nunca são UTF-8
      {"\xc3(", "?("},                                             // continuação que falta
      {"\xe2\x82", "?"},                                           // cortado no fim
      {"\xc0\xaf", "??"},                                          // forma longa demais
      {"\xed\xa0\x80", "?"},                                       // metade de par substituto
      {"\x80z", "?z"},                                             // continuação solta
      {"a\tb\x1b[1m\x7f\x01", "a b[1m"},                           // TAB vira branco; controles somem
  };
  for (const TCaso& c : casos) EXPECT_EQ(paraLatin1(c.utf8), c.latin1) << c.utf8;
}

TEST(Conversao, Latin1ParaUtf8) {
  const TCaso casos[] = {
      {"gato", "gato"},
      {"a\xc3\xa7\xc3\xa3o", "a\xe7\xe3o"},
      {"\xc3\x81\xc3\xbf", "\xc1\xff"},
      {"?[31m", "\x1b[31m"},      // nada de sequências de terminal vindas do robô
      {"a?b?", "a\rb\x85"},
      {"a\tb", "a\tb"},
  };
  for (const TCaso& c : casos) EXPECT_EQ(paraUtf8(c.latin1), c.utf8) << c.latin1;
}

TEST(Conversao, NuncaPassaDaCapacidadeNemCortaUmCaractere) {
  EXPECT_EQ(paraUtf8("\xe7\xe3o", 4), "\xc3\xa7");       // o 'ã' não cabe inteiro
  EXPECT_EQ(paraUtf8("\xe7\xe3o", 6), "\xc3\xa7\xc3\xa3o");
  EXPECT_EQ(paraLatin1("abc", 3), "ab");
  EXPECT_EQ(paraLatin1("abc", 1), "");
  char nada = 'x';
  EXPECT_EQ(utf8ParaLatin1("abc", 3, &nada, 0), 0);
  EXPECT_EQ(latin1ParaUtf8("abc", 3, &nada, 0), 0);
  EXPECT_EQ(nada, 'x');
}

}  // namespace
