// A sessão IRC da ponte sobre a rede de mentira, sem servidor nenhum: o
// registro, o apelido recusado, o PING e a reconexão.

#include <gtest/gtest.h>

#include <string>

#include "testes/rede_falsa.h"

namespace {

const char configuracao[] =
    "servidor = irc.teste\n"
    "tls = nao\n"
    "apelido = robo\n"
    "apelidos-reserva = robo_\n"
    "ping = 5\n"
    "reconexao-minima = 1\n"
    "reconexao-maxima = 1\n"
    "canal = #digitacao\n"
    "robo-sala = sala\n"
    "robo-senha = segredo\n";

bool temLinha(const std::vector<std::string>& linhas, const std::string& linha) {
  for (const std::string& l : linhas)
    if (l == linha) return true;
  return false;
}

TEST(SessaoIrc, RegistraEntraNosCanaisESeDespede) {
  TRedeFalsa rede;
  rede.doServidor(":s 001 robo :oi\r\n");
  ASSERT_EQ(rede.roda(configuracao), 0);
  std::vector<std::string> esperado = {"NICK robo", "USER robo 0 * :Jogo de digita\xc3\xa7\xc3\xa3o", "JOIN #digitacao",
                                       "QUIT :at\xc3\xa9 logo"};
  EXPECT_EQ(rede.paraIrc, esperado);
  EXPECT_EQ(rede.noRegistro("ponte-irc: registrada como robo"), 1);
}

TEST(SessaoIrc, ApelidoRecusadoVaiAReservaDepoisAoSorteado) {
  TRedeFalsa rede;
  rede.doServidor(":s 433 * robo :em uso\r\n");
  rede.anda(10);
  rede.doServidor(":s 433 * robo_ :em uso\r\n");
  rede.anda(1500);  // depois das reservas, a troca espera 1 s
  rede.doServidor(":s 001 robo042 :oi\r\n");
  rede.doServidor(":s 433 * robo042 :em uso\r\n");  // depois do registro, nada
  ASSERT_EQ(rede.roda(configuracao), 0);
  ASSERT_EQ(TRedeFalsa::contam(rede.paraIrc, "NICK "), 3);
  EXPECT_TRUE(temLinha(rede.paraIrc, "NICK robo_"));
  std::string sorteado;
  for (const std::string& l : rede.paraIrc)
    if (l.compare(0, 9, "NICK robo") == 0 && l != "NICK robo" && l != "NICK robo_") sorteado = l;
  ASSERT_EQ(sorteado.size(), 12u) << sorteado;
  EXPECT_NE(sorteado.find_first_of("0123456789", 9), std::string::npos);
  EXPECT_EQ(rede.noRegistro("registrada como robo042"), 1);
}

TEST(SessaoIrc, RespondeAoPingEDesisteDoServidorCalado) {
  TRedeFalsa rede;
  rede.registraNoCanal();
  rede.doServidor("PING :abc\r\n");
  rede.anda(6000);  // silêncio: a ponte pergunta
  rede.anda(6000);  // sem resposta: a ponte desiste e volta
  rede.anda(2000);
  ASSERT_EQ(rede.roda(configuracao), 0);
  EXPECT_TRUE(temLinha(rede.paraIrc, "PONG :abc"));
  EXPECT_EQ(TRedeFalsa::contam(rede.paraIrc, "PING :ponte-irc"), 1);
  EXPECT_EQ(rede.noRegistro("o servidor n\xc3\xa3o respondeu ao PING"), 1);
  // O robô perde a sala com a rede, e a ponte se registra de novo.
  EXPECT_EQ(rede.paraRobo.back(), "S-digitacao");
  EXPECT_EQ(rede.noRegistro("conectando a irc.teste:6667"), 2);
  EXPECT_EQ(TRedeFalsa::contam(rede.paraIrc, "NICK robo"), 2);
}

TEST(SessaoIrc, QuedaDizServidorPortaEArquivoAltaNaPrimeiraESomadaNasRepeticoes) {
  // O servidor fecha a conexão seis vezes seguidas: a primeira queda sai
  // marcada, com o que conferir e a conferência; as de mesmo motivo, somadas.
  TRedeFalsa rede;
  for (int i = 0; i < 6; ++i) {
    rede.passo(TPassoRede::servidorFecha);
    rede.anda(1500);
  }
  rede.doServidor(":s 001 robo :oi\r\n");
  rede.daPongs();
  for (int i = 0; i < 4; ++i) {  // a janela da soma (10 min) fecha, com a sessão viva
    rede.anda(4000);
    rede.daPongs();
  }
  rede.anda(600000);
  rede.daPongs();
  ASSERT_EQ(rede.roda(configuracao), 0);
  const std::string queda = "sem conex\xc3\xa3o com o IRC em irc.teste:6667 (o servidor fechou a conex\xc3\xa3o)";
  EXPECT_EQ(rede.noRegistro("ponte-irc: ERRO: " + queda +
                            ": confira servidor, porta e tls; edite ponte.conf e confira com ponte-irc --testa ponte.conf"),
            1);
  // A alta, a segunda (que abre a soma) e a soma das outras quatro.
  EXPECT_EQ(rede.noRegistro(queda), 3);
  EXPECT_EQ(rede.noRegistro("ponte-irc: mais 4 quedas iguais nos \xc3\xbaltimos "), 1);
  EXPECT_EQ(rede.noRegistro(" s: " + queda), 1);
  // As tentativas que terminam somadas também não enchem o registro.
  EXPECT_EQ(rede.noRegistro("conectando a irc.teste:6667"), 3);
  EXPECT_EQ(rede.noRegistro("registrada como robo"), 1);
}

TEST(SessaoIrc, LinhasDaSessaoComParametrosDeMenosNaoFazemNada) {
  // O mínimo de cada comando na tabela: sem ele, a linha não muda nada.
  TRedeFalsa rede;
  rede.doServidor(":s CAP * LS\r\n:s AUTHENTICATE\r\n");
  rede.registraNoCanal();
  ASSERT_EQ(rede.roda(configuracao), 0);
  EXPECT_EQ(rede.noRegistro("sem conex\xc3\xa3o"), 0);
  EXPECT_EQ(TRedeFalsa::contam(rede.paraIrc, "CAP "), 0);
  EXPECT_EQ(TRedeFalsa::contam(rede.paraIrc, "AUTHENTICATE"), 0);
  EXPECT_EQ(TRedeFalsa::contam(rede.paraRobo, "S="), 1);
}

}  // namespace
