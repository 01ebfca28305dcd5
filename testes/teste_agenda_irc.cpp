// A fila de saída para o IRC: ritmo, textos juntos por alvo, limites.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ferramentas/ponte-irc/agenda_irc.h"

namespace {

TRitmo ritmo(int rajada, int milesimos, int bytes) {
  TRitmo r;
  r.rajada = rajada;
  r.milesimosLinhas = milesimos;
  r.bytesPorSegundo = bytes;
  r.semRitmo = false;
  return r;
}

bool poe(TAgendaIrc* a, const std::string& alvo, const std::string& texto, bool aviso = false) {
  return a->acrescenta(alvo.data(), static_cast<int>(alvo.size()), aviso, texto.data(),
                       static_cast<int>(texto.size()));
}

std::string tira(TAgendaIrc* a, uint32_t agora) {
  char linha[tamanhoLinhaIrc + 8];
  int n = a->proxima(agora, linha);
  return std::string(linha, static_cast<size_t>(n));
}

TEST(AgendaIrc, JuntaPorAlvoNaOrdemDeCadaUm) {
  TAgendaIrc a;
  ASSERT_TRUE(a.cria(16, ritmo(5, 2000, 1000), 0));
  poe(&a, "#jogo", "ana: errado");
  poe(&a, "ze", "gato", true);
  poe(&a, "#jogo", "ana: rato");
  poe(&a, "ze", "pato");          // PRIVMSG: não se junta ao NOTICE
  poe(&a, "ze", "mais", true);
  EXPECT_EQ(tira(&a, 0), "PRIVMSG #jogo :ana: errado | ana: rato\r\n");
  EXPECT_EQ(tira(&a, 0), "NOTICE ze :gato | mais\r\n");
  EXPECT_EQ(tira(&a, 0), "PRIVMSG ze :pato\r\n");
  EXPECT_EQ(tira(&a, 0), "");
  EXPECT_EQ(a.pendentes(), 0);
  EXPECT_EQ(a.espera(0), -1);
}

TEST(AgendaIrc, NuncaPassaDe512ComOPrefixoENaoPulaQuemNaoCabe) {
  TAgendaIrc a;
  ASSERT_TRUE(a.cria(64, ritmo(100, 100000, 100000), 0));
  const int reserva = 80;  // ":apelido!usuario@host "
  a.defineReserva(reserva);
  int limite = a.limiteTexto(5);
  EXPECT_FALSE(poe(&a, "#jogo", std::string(static_cast<size_t>(limite + 1), 'x')));
  // Nada que quebre a linha: nem no texto, nem no alvo.
  EXPECT_FALSE(poe(&a, "ze", "a\rb"));
  EXPECT_FALSE(poe(&a, "ze", std::string("a\0b", 3)));
  EXPECT_FALSE(poe(&a, "z e", "x"));
  EXPECT_FALSE(poe(&a, ":ze", "x"));
  ASSERT_TRUE(poe(&a, "#jogo", std::string(static_cast<size_t>(limite), 'a')));
  ASSERT_TRUE(poe(&a, "#jogo", std::string(20, 'b')));   // não cabe junto
  ASSERT_TRUE(poe(&a, "#jogo", "c"));                    // caberia, mas não passa o b
  std::string l1 = tira(&a, 0);
  EXPECT_EQ(static_cast<int>(l1.size()) + reserva, tamanhoLinhaIrc);
  EXPECT_EQ(l1.find('b'), std::string::npos);
  EXPECT_EQ(tira(&a, 0), "PRIVMSG #jogo :" + std::string(20, 'b') + " | c\r\n");
}

TEST(AgendaIrc, RajadaDepoisLinhasPorSegundo) {
  TAgendaIrc a;
  ASSERT_TRUE(a.cria(64, ritmo(3, 2000, 100000), 1000));
  for (int i = 0; i < 10; ++i) poe(&a, "p" + std::to_string(i), "x");
  int saiu = 0;
  while (!tira(&a, 1000).empty()) ++saiu;
  EXPECT_EQ(saiu, 3);
  EXPECT_EQ(a.espera(1000), 500);
  EXPECT_EQ(tira(&a, 1499), "");
  EXPECT_NE(tira(&a, 1500), "");
  // Em 10 s sem pressa, nunca mais que a rajada de uma vez.
  int depois = 0;
  while (!tira(&a, 20000).empty()) ++depois;
  EXPECT_EQ(depois, 3);
}

TEST(AgendaIrc, BytesPorSegundoELinhasDeControle) {
  TAgendaIrc a;
  ASSERT_TRUE(a.cria(64, ritmo(10, 10000, 100), 0));
  std::string texto(80, 'z');
  for (int i = 0; i < 20; ++i) poe(&a, "p" + std::to_string(i), texto);
  // O balde de bytes começa com uma linha inteira (512): cinco de 95.
  int saiu = 0;
  while (!tira(&a, 0).empty()) ++saiu;
  EXPECT_EQ(saiu, 5);
  // A próxima linha tem 95 bytes: no máximo 95/100 s de espera.
  int espera = a.espera(0);
  EXPECT_GT(espera, 0);
  EXPECT_LE(espera, 950);
  EXPECT_NE(tira(&a, static_cast<uint32_t>(espera)), "");
  // Um PONG de 300 bytes por fora da fila atrasa a próxima.
  a.cobra(static_cast<uint32_t>(espera), 300);
  EXPECT_GE(a.espera(static_cast<uint32_t>(espera)), 3000);
}

TEST(AgendaIrc, FilaCheiaRecusaSemPerderOQueTem) {
  TAgendaIrc a;
  ASSERT_TRUE(a.cria(4, ritmo(100, 100000, 100000), 0));
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(poe(&a, "p" + std::to_string(i), "t"));
  EXPECT_FALSE(poe(&a, "p9", "t"));
  EXPECT_TRUE(a.atrasada());
  std::vector<std::string> saiu;
  for (std::string l = tira(&a, 0); !l.empty(); l = tira(&a, 0)) saiu.push_back(l);
  ASSERT_EQ(saiu.size(), 4u);
  EXPECT_EQ(saiu[3], "PRIVMSG p3 :t\r\n");
  EXPECT_FALSE(a.atrasada());
}

}  // namespace

namespace {

// Sem orçamento: aqui só importa o que cada linha leva.
TRitmo livre() {
  TRitmo r = ritmo(1, 1000, 1000);
  r.semRitmo = true;
  return r;
}

// A linha inteira que o servidor repassaria: prefixo mais a linha montada.
void confereLinhas(TAgendaIrc* a, int prefixo, int* quantas) {
  char linha[tamanhoLinhaIrc + 8];
  int n;
  while ((n = a->proxima(0, linha)) > 0) {
    ++*quantas;
    EXPECT_LE(n + prefixo, tamanhoLinhaIrc) << std::string(linha, static_cast<size_t>(n));
  }
}

TEST(AgendaIrc, ApelidoUmaVezPorSequenciaDaMesmaPessoa) {
  TAgendaIrc a;
  ASSERT_TRUE(a.cria(16, livre(), 0));
  auto fala = [&](const char* prefixo, const char* texto) {
    a.acrescentaCortado("#jogo", 5, false, prefixo, texto, static_cast<int>(std::strlen(texto)));
  };
  fala("ana: ", "Errado; N\xc3\xadvel 5");
  fala("ana: ", "vaca");
  fala("", "Aviso a todos: Caloura bia \xc3\xa9 n\xc3\xadvel 8");
  fala("bia: ", "gato");
  fala("bia: ", "rato");
  fala("ana: ", "pato");
  EXPECT_EQ(tira(&a, 0),
            "PRIVMSG #jogo :ana: Errado; N\xc3\xadvel 5 | vaca | Aviso a todos: Caloura bia \xc3\xa9 n\xc3\xadvel 8"
            " | bia: gato | rato | ana: pato\r\n");
}

TEST(AgendaIrc, TextoCortadoLevaOApelidoEmCadaPedaco) {
  // Um texto longo de ana que deixou de caber sai em pedaços, e cada um diz
  // de quem é; uma palavra sem brancos mais longa que a linha também acaba.
  TAgendaIrc a;
  ASSERT_TRUE(a.cria(16, livre(), 0));
  a.defineReserva(20);
  std::string longo(a.limiteTexto(5) - 5, 'x');
  ASSERT_TRUE(a.acrescentaCortado("#jogo", 5, false, "ana: ", longo.data(), static_cast<int>(longo.size())));
  a.defineReserva(200);
  int linhas = 0;
  std::string linha;
  while (!(linha = tira(&a, 0)).empty()) {
    ++linhas;
    EXPECT_EQ(linha.compare(0, 20, "PRIVMSG #jogo :ana: "), 0) << linha;
    ASSERT_LT(linhas, 10);
  }
  EXPECT_GE(linhas, 2);
}

TEST(AgendaIrc, TextoSozinhoNaoSeJuntaNemPassaNaFrente) {
  TAgendaIrc a;
  ASSERT_TRUE(a.cria(16, livre(), 0));
  poe(&a, "ana", "antes", true);
  ASSERT_TRUE(a.acrescentaSozinho("ana", 3, true, "\x01VERSION x\x01", 11));
  poe(&a, "ana", "depois", true);
  poe(&a, "ana", "mais", true);
  EXPECT_EQ(tira(&a, 0), "NOTICE ana :antes\r\n");
  EXPECT_EQ(tira(&a, 0), "NOTICE ana :\x01VERSION x\x01\r\n");
  EXPECT_EQ(tira(&a, 0), "NOTICE ana :depois | mais\r\n");
}

TEST(AgendaIrc, ReservaForaDoPossivelFicaNoTeto) {
  // Um servidor hostil declara prefixos absurdos (ou somados até passar do
  // int): a reserva fica entre 0 e o teto, e a linha nunca passa do buffer.
  const int reservas[] = {-2147483647, -100000, -1, 0, maximoReserva, 5000, 2147483647};
  for (int r : reservas) {
    TAgendaIrc a;
    ASSERT_TRUE(a.cria(64, livre(), 0));
    a.defineReserva(r);
    int limite = a.limiteTexto(maximoAlvoIrc);
    EXPECT_GE(limite, 100) << r;
    EXPECT_LE(limite, tamanhoLinhaIrc - 12 - maximoAlvoIrc) << r;
    std::string texto(3000, 'a');
    for (int i = 0; i < 3000; i += 7) texto[static_cast<size_t>(i)] = ' ';
    EXPECT_TRUE(a.acrescentaCortado("#jogo", 5, false, "ana: ", texto.data(), 3000)) << r;
    int quantas = 0;
    int teto = r < 0 ? 0 : r > maximoReserva ? maximoReserva : r;
    confereLinhas(&a, teto, &quantas);
    EXPECT_GT(quantas, 5) << r;
  }
}

TEST(AgendaIrc, ReservaQueCresceDepoisCortaOQueJaEsperava) {
  // O texto entrou com o prefixo curto; o servidor troca o apelido por um
  // mais longo antes de ele sair. Sai em pedaços, nenhum além dos 512, e
  // nada se perde nem troca de ordem.
  TAgendaIrc a;
  ASSERT_TRUE(a.cria(16, livre(), 0));
  a.defineReserva(20);
  std::string texto;
  for (int i = 0; i < 600; ++i) texto += i % 10 == 9 ? ' ' : static_cast<char>('a' + i % 26);
  int limite = a.limiteTexto(5);
  texto.resize(static_cast<size_t>(limite));
  ASSERT_TRUE(poe(&a, "#jogo", texto));
  ASSERT_TRUE(poe(&a, "#jogo", "depois"));
  a.defineReserva(120);
  std::string saiu;
  char linha[tamanhoLinhaIrc + 8];
  int n;
  int linhas = 0;
  while ((n = a.proxima(0, linha)) > 0) {
    ++linhas;
    EXPECT_LE(n + 120, tamanhoLinhaIrc);
    saiu += std::string(linha + 15, static_cast<size_t>(n - 17));  // sem "PRIVMSG #jogo :" e CR LF
  }
  EXPECT_EQ(a.pendentes(), 0);
  EXPECT_GE(linhas, 2);
  auto semBrancos = [](std::string t) {
    std::string r;
    for (char c : t)
      if (c != ' ' && c != '|') r += c;
    return r;
  };
  EXPECT_EQ(semBrancos(saiu), semBrancos(texto + "depois"));
}

}  // namespace
