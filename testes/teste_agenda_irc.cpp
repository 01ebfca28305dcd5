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
  r.bytesSomados = false;
  r.msLote = 0;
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

// Quantas linhas saem a cada instante, de uma fila que nunca esvazia.
std::vector<int> saemEm(TAgendaIrc* a, const std::vector<uint32_t>& instantes) {
  std::vector<int> saidas;
  for (uint32_t t : instantes) {
    int n = 0;
    while (!tira(a, t).empty()) ++n;
    saidas.push_back(n);
  }
  return saidas;
}

TEST(AgendaIrc, AosLotesSaiUmaRajadaInteiraDeCadaVezNuncaAntesDoIntervalo) {
  // O servidor que lê aos lotes cobra a leitura: três linhas num envio,
  // e o lote seguinte só depois de msLote contados da primeira linha do
  // anterior, mesmo que ela tenha saído atrasada.
  TRitmo r = ritmo(3, 6000, 0);
  r.msLote = 500;
  TAgendaIrc a;
  ASSERT_TRUE(a.cria(64, r, 0));
  for (int i = 0; i < 40; ++i) poe(&a, "p" + std::to_string(i), "oi");
  EXPECT_EQ(saemEm(&a, {0, 100, 499, 500, 501, 999, 1000}), (std::vector<int>{3, 0, 0, 3, 0, 0, 3}));
  EXPECT_EQ(a.espera(1000), 500);
  EXPECT_EQ(a.espera(1200), 300);
  // Um lote que começa tarde (o laço acordou em 1700) empurra o seguinte.
  EXPECT_EQ(saemEm(&a, {1700, 2100, 2199, 2200}), (std::vector<int>{3, 0, 0, 3}));
}

TEST(AgendaIrc, AosLotesOsBytesSaoOsDeUmLote) {
  // Linhas cheias: só duas cabem nos 1024 bytes de um lote, e a terceira
  // espera o lote seguinte inteiro, não um pedaço de segundo.
  TRitmo r = ritmo(3, 6000, 1024);
  r.msLote = 500;
  TAgendaIrc a;
  ASSERT_TRUE(a.cria(64, r, 0));
  const std::string cheio(400, 'x');
  for (int i = 0; i < 10; ++i) poe(&a, "p" + std::to_string(i), cheio);
  EXPECT_EQ(saemEm(&a, {0, 499, 500, 1000}), (std::vector<int>{2, 0, 2, 2}));
  EXPECT_EQ(a.espera(1000), 500);
  // Curtas: três por lote, o teto de linhas.
  TAgendaIrc b;
  ASSERT_TRUE(b.cria(64, r, 0));
  for (int i = 0; i < 10; ++i) poe(&b, "p" + std::to_string(i), "oi");
  EXPECT_EQ(saemEm(&b, {0, 500}), (std::vector<int>{3, 3}));
}

TEST(AgendaIrc, AosLotesDepoisDoSilencioOLoteComecaNaPrimeiraLinha) {
  TRitmo r = ritmo(3, 6000, 0);
  r.msLote = 500;
  TAgendaIrc a;
  ASSERT_TRUE(a.cria(64, r, 0));
  // O balde encheu no silêncio; a primeira linha sai em 5000, e o que
  // sobrou do lote dela não sai depois: um envio só por lote.
  poe(&a, "ana", "oi");
  EXPECT_EQ(saemEm(&a, {5000}), std::vector<int>{1});
  for (int i = 0; i < 6; ++i) poe(&a, "p" + std::to_string(i), "oi");
  EXPECT_EQ(a.espera(5200), 300);
  EXPECT_EQ(saemEm(&a, {5200, 5499, 5500}), (std::vector<int>{0, 0, 3}));
  // Uma linha de controle (o PONG) com o balde cheio também começa um lote.
  TAgendaIrc b;
  ASSERT_TRUE(b.cria(64, r, 0));
  b.cobra(9000, 20);
  for (int i = 0; i < 6; ++i) poe(&b, "p" + std::to_string(i), "oi");
  EXPECT_EQ(saemEm(&b, {9000, 9499, 9500}), (std::vector<int>{2, 0, 3}));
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

bool poeCtcp(TAgendaIrc* a, const std::string& alvo, const std::string& texto) {
  return a->acrescentaCtcp(alvo.data(), static_cast<int>(alvo.size()), texto.data(), static_cast<int>(texto.size()));
}

TEST(AgendaIrc, RespostaCtcpSaiSozinhaDepoisDoJogoEComUmDecimoDoRitmo) {
  TAgendaIrc a;
  ASSERT_TRUE(a.cria(16, ritmo(100, 10000, 0), 0));  // dez linhas por segundo, rajada larga
  const std::string versao = "\x01VERSION x\x01";
  ASSERT_TRUE(poeCtcp(&a, "ana", versao));
  EXPECT_FALSE(poeCtcp(&a, "ana", versao));  // uma por alvo
  poe(&a, "ana", "antes", true);
  poe(&a, "ana", "depois", true);
  // O jogo primeiro, mesmo tendo chegado depois; a resposta nunca se junta.
  EXPECT_EQ(tira(&a, 0), "NOTICE ana :antes | depois\r\n");
  EXPECT_EQ(tira(&a, 0), "NOTICE ana :" + versao + "\r\n");
  EXPECT_EQ(a.ctcpPendentes(), 0);
  // Um décimo do ritmo: uma por segundo, sem rajada, com o balde do jogo cheio.
  for (const char* alvo : {"ze", "bia", "rui", "lu"}) EXPECT_TRUE(poeCtcp(&a, alvo, versao));
  EXPECT_FALSE(poeCtcp(&a, "edu", versao));  // a fila dela é pequena
  EXPECT_EQ(tira(&a, 0), "");
  EXPECT_EQ(a.espera(0), 1000);
  poe(&a, "ana", "jogo", true);
  EXPECT_EQ(tira(&a, 1), "NOTICE ana :jogo\r\n");
  EXPECT_EQ(tira(&a, 999), "");
  EXPECT_EQ(tira(&a, 1000), "NOTICE ze :" + versao + "\r\n");
  EXPECT_EQ(tira(&a, 1000), "");
  EXPECT_EQ(tira(&a, 2000), "NOTICE bia :" + versao + "\r\n");
  // Nada que a reserva ou um nome mais longo fossem cortar.
  EXPECT_FALSE(poeCtcp(&a, "edu", "\x01PING " + std::string(200, '1') + "\x01"));
}

TEST(AgendaIrc, AosLotesARespostaCtcpGastaUmDecimoDosLotes) {
  // Sozinha, cada resposta é um lote inteiro para o servidor: dois lotes
  // por segundo dão uma resposta a cada 5 s, não um décimo das linhas.
  TRitmo r = ritmo(3, 6000, 1024);
  r.msLote = 500;
  TAgendaIrc a;
  ASSERT_TRUE(a.cria(16, r, 0));
  const std::string versao = "\x01VERSION x\x01";
  for (const char* alvo : {"ze", "bia"}) EXPECT_TRUE(poeCtcp(&a, alvo, versao));
  EXPECT_EQ(tira(&a, 0), "NOTICE ze :" + versao + "\r\n");
  EXPECT_EQ(a.espera(0), 5000);
  EXPECT_EQ(tira(&a, 4999), "");
  EXPECT_EQ(tira(&a, 5000), "NOTICE bia :" + versao + "\r\n");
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

namespace {

// Sem orçamento: aqui só a janela segura.
TRitmo folgado() { return livre(); }

int contam(const std::vector<std::string>& linhas, const std::string& linha) {
  int n = 0;
  for (const std::string& l : linhas) n += l == linha;
  return n;
}

std::vector<std::string> tiraTudo(TAgendaIrc* a, uint32_t agora) {
  std::vector<std::string> saiu;
  for (std::string l = tira(a, agora); !l.empty(); l = tira(a, agora)) saiu.push_back(l);
  return saiu;
}

int bytesDeTexto(const std::vector<std::string>& linhas) {
  int n = 0;
  for (const std::string& l : linhas)
    if (l.compare(0, 5, "PING ") != 0) n += static_cast<int>(l.size());
  return n;
}

TEST(AgendaIrc, JanelaCheiaEsperaOPongDaMarca) {
  TAgendaIrc a;
  ASSERT_TRUE(a.cria(256, folgado(), 0));
  a.defineJanela({2000, 0, true});
  for (int i = 0; i < 60; ++i) poe(&a, "p" + std::to_string(i), std::string(80, 'x'));
  // Metade da janela sem confirmação: o PING vai na frente; três quartos:
  // nada mais sai, e só o PONG acorda.
  std::vector<std::string> saiu = tiraTudo(&a, 0);
  ASSERT_EQ(contam(saiu, "PING :ponte-irc-1\r\n"), 1);
  EXPECT_LE(a.bytesSemConfirmacao(), 1500);
  EXPECT_GT(a.bytesSemConfirmacao(), 1500 - 100);
  EXPECT_TRUE(a.pingPendente());
  EXPECT_EQ(a.espera(10000), -1);
  EXPECT_TRUE(tiraTudo(&a, 10000).empty());
  // Outra marca, ou a marca pela metade, não confirma.
  EXPECT_FALSE(a.confirma("ponte-irc-2", 11));
  EXPECT_FALSE(a.confirma("ponte-irc-", 10));
  EXPECT_TRUE(tiraTudo(&a, 10000).empty());
  // O PONG certo confirma o que saiu até o PING; o resto da janela anda.
  ASSERT_TRUE(a.confirma("ponte-irc-1", 11));
  EXPECT_FALSE(a.pingPendente());
  std::vector<std::string> depois = tiraTudo(&a, 10000);
  EXPECT_GE(bytesDeTexto(depois), 1000 - 100);
  EXPECT_EQ(contam(depois, "PING :ponte-irc-2\r\n"), 1);
  // Sem PONG nunca, a fila fica: nada se perde, só espera.
  EXPECT_GT(a.pendentes(), 0);
  int antes = a.pendentes();
  EXPECT_TRUE(tiraTudo(&a, 60000).empty());
  EXPECT_EQ(a.pendentes(), antes);
}

TEST(AgendaIrc, JanelaDeLinhasEOPingNoOrcamento) {
  // Um servidor que conta linhas esperando (o Solanum, 20): no máximo três
  // quartos delas sem confirmação, o PING contado como uma.
  TAgendaIrc a;
  ASSERT_TRUE(a.cria(64, folgado(), 0));
  a.defineJanela({100000, 8, true});
  for (int i = 0; i < 20; ++i) poe(&a, "p" + std::to_string(i), "t");
  std::vector<std::string> saiu = tiraTudo(&a, 0);
  EXPECT_EQ(saiu.size(), 6u);
  EXPECT_EQ(saiu[4], "PING :ponte-irc-1\r\n");
  // Num orçamento de uma linha por segundo o PING cobrado ocupa a vez de
  // um texto; o que o servidor não cobra, não.
  for (bool cobrado : {true, false}) {
    TAgendaIrc b;
    ASSERT_TRUE(b.cria(64, ritmo(1, 1000, 100000), 0));
    b.defineJanela({100000, 2, cobrado});
    poe(&b, "p1", "t");
    poe(&b, "p2", "t");
    EXPECT_EQ(tira(&b, 0), "PRIVMSG p1 :t\r\n");
    EXPECT_EQ(tira(&b, 1000), "PING :ponte-irc-1\r\n");
    ASSERT_TRUE(b.confirma("ponte-irc-1", 11));
    EXPECT_EQ(tira(&b, 1000).empty(), cobrado) << cobrado;
    EXPECT_EQ(tira(&b, 2000).empty(), false) << cobrado;
  }
}

TEST(AgendaIrc, LinhasDeControleContamNaJanelaEO001ConfirmaTudo) {
  TAgendaIrc a;
  ASSERT_TRUE(a.cria(16, folgado(), 0));
  a.defineJanela({1024, 0, true});
  a.cobra(0, 700);  // o registro, um JOIN comprido
  poe(&a, "p", std::string(100, 'x'));
  EXPECT_EQ(tira(&a, 0), "PING :ponte-irc-1\r\n");
  EXPECT_EQ(tira(&a, 0), "");  // 700 + 19 + 112 passa de 768
  a.confirmaTudo();
  EXPECT_EQ(tira(&a, 0), "PRIVMSG p :" + std::string(100, 'x') + "\r\n");
  // O PING de silêncio é o mesmo: um de cada vez, e a conexão nova zera.
  char linha[64];
  EXPECT_EQ(a.pingAgora(0, linha), 0);
  a.limpa();
  EXPECT_FALSE(a.pingPendente());
  EXPECT_EQ(a.bytesSemConfirmacao(), 0);
  int n = a.pingAgora(5, linha);
  EXPECT_EQ(std::string(linha, static_cast<size_t>(n)), "PING :ponte-irc-1\r\n");
  EXPECT_EQ(a.pingDesde(), 5u);
}

TEST(AgendaIrc, BytesSomadosAoTempoDaLinha) {
  // O ircu: 2 s por mensagem mais 1 s a cada 120 bytes.
  TAgendaIrc a;
  TRitmo r = ritmo(1, 500, 120);
  r.bytesSomados = true;
  ASSERT_TRUE(a.cria(16, r, 0));
  std::string texto(240 - 13, 'x');  // "PRIVMSG p :" + texto + CR LF = 240
  poe(&a, "p", texto);
  poe(&a, "q", texto);
  EXPECT_NE(tira(&a, 0), "");
  // 2 s da linha e 2 dos 240 bytes.
  EXPECT_EQ(a.espera(0), 4000);
  EXPECT_EQ(tira(&a, 3999), "");
  EXPECT_NE(tira(&a, 4000), "");
  // Uma linha que custa mais que a rajada inteira sai com o balde cheio
  // (o UnrealIRCd: 1 s mais 1 s a cada 90 bytes, 450 bytes custam 6 s).
  TAgendaIrc b;
  TRitmo u = ritmo(2, 1000, 90);
  u.bytesSomados = true;
  ASSERT_TRUE(b.cria(16, u, 0));
  poe(&b, "p", std::string(450, 'y'));
  poe(&b, "q", std::string(450, 'y'));
  EXPECT_NE(tira(&b, 0), "");
  EXPECT_EQ(tira(&b, 5000), "");
  EXPECT_NE(tira(&b, 8000), "");
}

TEST(AgendaIrc, SemBaldeDeBytesSoAsLinhasContam) {
  // Bytes por segundo 0 (o InspIRCd não conta bytes): linhas longas saem
  // no ritmo das linhas, sem esperar um balde que nunca enche.
  TAgendaIrc a;
  ASSERT_TRUE(a.cria(64, ritmo(2, 1000, 0), 0));
  for (int i = 0; i < 10; ++i) poe(&a, "p" + std::to_string(i), std::string(400, 'z'));
  int saiu = 0;
  for (uint32_t t = 0; t <= 8000; t += 100) saiu += static_cast<int>(tiraTudo(&a, t).size());
  EXPECT_EQ(saiu, 10);
  EXPECT_EQ(a.espera(8000), -1);
}

TEST(AgendaIrc, RitmoNovoGuardaAsFichasAteOTeto) {
  // O cauteloso gastou a rajada no registro; o modelo novo não a devolve.
  TAgendaIrc a;
  ASSERT_TRUE(a.cria(64, ritmo(3, 1000, 100000), 0));
  for (int i = 0; i < 3; ++i) a.cobra(0, 20);
  a.defineRitmo(ritmo(11, 1000, 100000), 0);
  for (int i = 0; i < 20; ++i) poe(&a, "p" + std::to_string(i), "t");
  EXPECT_EQ(tiraTudo(&a, 0).size(), 0u);
  EXPECT_EQ(tiraTudo(&a, 1000).size(), 1u);
  // E um teto menor corta as que sobravam.
  TAgendaIrc b;
  ASSERT_TRUE(b.cria(64, ritmo(11, 1000, 100000), 0));
  b.defineRitmo(ritmo(2, 1000, 100000), 0);
  for (int i = 0; i < 20; ++i) poe(&b, "p" + std::to_string(i), "t");
  EXPECT_EQ(tiraTudo(&b, 0).size(), 2u);
}

}  // namespace

namespace {

TEST(AgendaIrc, RitmoLentoNaoPerdeFichasEmVoltasCurtas) {
  // Meia linha por segundo (ritmo-linhas = 0,5, o ircu) e o laço acordando
  // a cada milissegundo: cada volta rende meio milésimo, que não pode se
  // perder na conta.
  TAgendaIrc a;
  ASSERT_TRUE(a.cria(16, ritmo(1, 500, 100000), 0));
  poe(&a, "p", "um");
  poe(&a, "q", "dois");
  EXPECT_NE(tira(&a, 0), "");
  uint32_t saiu = 0;
  for (uint32_t t = 1; t <= 3000 && saiu == 0; ++t)
    if (!tira(&a, t).empty()) saiu = t;
  EXPECT_EQ(saiu, 2000u);
}

}  // namespace

namespace {

TEST(AgendaIrc, LinhaQueNaoCabeNaJanelaPedeOPingAntesDaMetade) {
  // Duas linhas de 400 bytes numa janela de 1024 (768 usados): depois da
  // primeira, a metade (512) ainda não chegou, mas a segunda já não cabe.
  // Sem o PING nessa hora, a janela nunca mais andaria.
  TAgendaIrc a;
  ASSERT_TRUE(a.cria(16, livre(), 0));
  a.defineJanela({1024, 0, true});
  std::string texto(400 - 13, 'x');
  poe(&a, "p", texto);
  poe(&a, "q", texto);
  EXPECT_EQ(tira(&a, 0).size(), 400u);
  EXPECT_EQ(a.espera(0), 0);
  EXPECT_EQ(tira(&a, 0), "PING :ponte-irc-1\r\n");
  EXPECT_EQ(a.espera(0), -1);
  ASSERT_TRUE(a.confirma("ponte-irc-1", 11));
  EXPECT_EQ(tira(&a, 0).size(), 400u);
}

}  // namespace

namespace {

TEST(AgendaIrc, OQueEsperaPorUmNomeSomeOuSegueONomeNovo) {
  TAgendaIrc a;
  ASSERT_TRUE(a.cria(16, ritmo(10, 10000, 100000), 0));
  const std::string longo(60, 'b');
  a.defineReserva(maximoReserva);
  poe(&a, "bob", "um");
  poe(&a, "#jogo", "bob: dois");
  poe(&a, "Bob", "tres", true);
  poe(&a, "ana", "quatro");
  poe(&a, "bob", std::string(static_cast<size_t>(a.limiteTexto(3)), 'x'));
  ASSERT_TRUE(a.acrescentaCtcp("bob", 3, "\x01VERSION x\x01", 11));
  ASSERT_TRUE(a.acrescentaCtcp("ana", 3, "\x01VERSION x\x01", 11));
  // A caixa é a da rede: na rfc1459, Bob e bob são um nome só. A resposta
  // CTCP era a quem perguntou com o nome de antes: some, não segue.
  EXPECT_EQ(a.renomeiaAlvo(caixaRfc1459, "BOB", 3, longo.data(), static_cast<int>(longo.size())), 3);
  EXPECT_EQ(a.ctcpPendentes(), 1);
  EXPECT_EQ(a.descartaAlvo(caixaRfc1459, "ANA", 3), 1);
  EXPECT_EQ(a.ctcpPendentes(), 0);
  EXPECT_EQ(a.descartaAlvo(caixaRfc1459, "bob", 3), 0);
  EXPECT_EQ(tira(&a, 0), "PRIVMSG " + longo + " :um\r\n");
  EXPECT_EQ(tira(&a, 0), "PRIVMSG #jogo :bob: dois\r\n");   // o canal não é o alvo
  EXPECT_EQ(tira(&a, 0), "NOTICE " + longo + " :tres\r\n");
  // O que deixou de caber com o nome mais longo sai em pedaços, inteiro.
  size_t texto = 0;
  uint32_t agora = 0;
  for (std::string l = tira(&a, agora); !l.empty(); l = tira(&a, agora += 1000)) {
    EXPECT_LE(l.size() + maximoReserva, static_cast<size_t>(tamanhoLinhaIrc)) << l;
    EXPECT_EQ(l.compare(0, 9 + longo.size(), "PRIVMSG " + longo + " "), 0) << l;
    texto += l.size() - (12 + longo.size());
  }
  EXPECT_EQ(texto, static_cast<size_t>(a.limiteTexto(3)));
  EXPECT_EQ(a.pendentes(), 0);
  EXPECT_EQ(a.bytesPendentes(), 0);
}

}  // namespace

namespace {

TEST(AgendaIrc, OPingDaJanelaSoPertoDoLimite) {
  // Janela de 16384 (12288 usados): com linhas cheias o PING sai só a
  // duas linhas do limite, não na metade; sem PONG, nada passa do limite.
  TAgendaIrc a;
  ASSERT_TRUE(a.cria(256, folgado(), 0));
  a.defineJanela({16384, 0, true});
  for (int i = 0; i < 60; ++i) poe(&a, "p" + std::to_string(i), std::string(480, 'x'));
  int antesDoPing = 0;
  std::vector<std::string> saiu = tiraTudo(&a, 0);
  for (const std::string& l : saiu) {
    if (l.compare(0, 5, "PING ") == 0) break;
    antesDoPing += static_cast<int>(l.size());
  }
  ASSERT_EQ(contam(saiu, "PING :ponte-irc-1\r\n"), 1);
  EXPECT_GE(antesDoPing, 12288 - 2 * 512);
  EXPECT_LE(a.bytesSemConfirmacao(), 12288);
  EXPECT_EQ(a.espera(1000), -1);
}

}  // namespace

namespace {

TEST(AgendaIrc, OMesmoTextoAMuitasPessoasNumaLinhaOndeOServidorDeixa) {
  const std::string aviso = "A qualquer momento tecle RR";
  const std::string pergunta = "Tecle O ou A.";
  const std::string juntos = aviso + " | " + pergunta;
  struct {
    const char* caso;
    int modelo;
    int servidor;
    std::vector<std::string> esperadas;
  } casos[] = {
      {"o modelo e o servidor deixam", 20, 20,
       {"PRIVMSG ana,bia,cid :" + juntos + "\r\n", "PRIVMSG bia :gato\r\n", "PRIVMSG #jogo :" + aviso + "\r\n"}},
      {"o servidor deixa dois", 20, 2,
       {"PRIVMSG ana,bia :" + juntos + "\r\n", "PRIVMSG cid :" + juntos + "\r\n", "PRIVMSG bia :gato\r\n",
        "PRIVMSG #jogo :" + aviso + "\r\n"}},
      {"o servidor não disse", 20, 1,
       {"PRIVMSG ana :" + juntos + "\r\n", "PRIVMSG bia :" + juntos + " | gato\r\n", "PRIVMSG cid :" + juntos + "\r\n",
        "PRIVMSG #jogo :" + aviso + "\r\n"}},
      {"a família cobra cada alvo", 1, 20,
       {"PRIVMSG ana :" + juntos + "\r\n", "PRIVMSG bia :" + juntos + " | gato\r\n", "PRIVMSG cid :" + juntos + "\r\n",
        "PRIVMSG #jogo :" + aviso + "\r\n"}},
  };
  for (const auto& c : casos) {
    TAgendaIrc a;
    ASSERT_TRUE(a.cria(64, livre(), 0));
    a.defineAlvos(c.modelo);
    a.defineAlvosServidor(c.servidor);
    // bia tem um texto a mais depois dos dois; dan tem outro texto antes:
    // nada dele passa na frente. O canal nunca se junta a pessoas.
    poe(&a, "dan", "outro");
    for (const char* p : {"ana", "bia", "cid", "dan"}) {
      poe(&a, p, aviso);
      poe(&a, p, pergunta);
    }
    poe(&a, "bia", "gato");
    poe(&a, "#jogo", aviso);
    EXPECT_EQ(tira(&a, 0), "PRIVMSG dan :outro | " + juntos + "\r\n") << c.caso;
    for (const std::string& l : c.esperadas) EXPECT_EQ(tira(&a, 0), l) << c.caso;
    EXPECT_EQ(a.pendentes(), 0) << c.caso;
  }
}

TEST(AgendaIrc, AListaDeAlvosCabeNaLinhaComOPrefixo) {
  // Texto longo: cada alvo a mais tira espaço dele; o que não cabe vai só.
  TAgendaIrc a;
  ASSERT_TRUE(a.cria(64, livre(), 0));
  a.defineAlvos(20);
  a.defineAlvosServidor(20);
  a.defineReserva(60);
  std::string texto(a.limiteTexto(21), 'x');  // cabe com dois alvos de 10, não com três
  const char* nomes[] = {"ana_ana_an", "bia_bia_bi", "cid_cid_ci"};
  for (const char* p : nomes) poe(&a, p, texto);
  std::string primeira = tira(&a, 0);
  EXPECT_EQ(primeira.compare(0, 30, "PRIVMSG ana_ana_an,bia_bia_bi "), 0) << primeira;
  EXPECT_LE(primeira.size() + 60, static_cast<size_t>(tamanhoLinhaIrc));
  EXPECT_EQ(tira(&a, 0), "PRIVMSG cid_cid_ci :" + texto + "\r\n");
}

TEST(AgendaIrc, DizParaQuemFalaCadaLinhaSemRelerOQueMontou) {
  TAgendaIrc a;
  ASSERT_TRUE(a.cria(64, livre(), 0));
  a.defineAlvos(20);
  a.defineAlvosServidor(20);
  for (const char* p : {"ana", "bia", "cid"}) poe(&a, p, "oi");
  poe(&a, "#jogo", "aviso");
  poe(&a, "ze", "gato", true);
  const struct {
    std::string linha;
    std::vector<std::string> alvos;
  } esperadas[] = {
      {"PRIVMSG ana,bia,cid :oi\r\n", {"ana", "bia", "cid"}},
      {"PRIVMSG #jogo :aviso\r\n", {"#jogo"}},
      {"NOTICE ze :gato\r\n", {}},  // um aviso não pede resposta
  };
  for (const auto& e : esperadas) {
    char linha[tamanhoLinhaIrc + 8];
    TAlvosFala alvos;
    int n = a.proxima(0, linha, &alvos);
    ASSERT_EQ(std::string(linha, static_cast<size_t>(n)), e.linha);
    std::vector<std::string> vistos;
    for (int i = 0; i < alvos.quantos; ++i) vistos.emplace_back(alvos.alvo[i], static_cast<size_t>(alvos.tamanho[i]));
    EXPECT_EQ(vistos, e.alvos) << e.linha;
  }
}

}  // namespace
