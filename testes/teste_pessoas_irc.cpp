// Os canais e as pessoas da ponte sobre a rede de mentira: quem entra, sai
// e joga onde, a expulsão e a volta.

#include <gtest/gtest.h>

#include <string>

#include "testes/rede_falsa.h"

namespace {

const char umCanal[] =
    "servidor = irc.teste\n"
    "tls = nao\n"
    "apelido = robo\n"
    "volta-kick = 3\n"
    "canal = #digitacao\n"
    "robo-sala = sala\n"
    "robo-senha = segredo\n";

const char doisCanais[] =
    "servidor = irc.teste\n"
    "tls = nao\n"
    "apelido = robo\n"
    "canal = #digitacao\n"
    "canal = #praca\n"
    "robo-sala = sala\n"
    "robo-senha = segredo\n";

std::vector<std::string> depoisDaEntrada(const TRedeFalsa& rede) {
  // Os quatro primeiros são a entrada: S+, ana, ze, S=.
  return std::vector<std::string>(rede.paraRobo.begin() + 4, rede.paraRobo.end());
}

TEST(PessoasIrc, QuemEntraSaiETrocaDeNomeChegaAoRobo) {
  TRedeFalsa rede;
  rede.registraNoCanal();
  rede.doServidor(":bia!u@h JOIN #digitacao\r\n");
  rede.doServidor(":ze!u@h PART #digitacao\r\n");
  rede.doServidor(":bia!u@h NICK bianca\r\n");
  rede.doServidor(":ana!u@h NICK " + std::string(20, 'a') + "\r\n");  // longo: sai do jogo
  rede.doServidor(":bianca!u@h QUIT :tchau\r\n");
  rede.anda(5000);  // o aviso espera o orçamento do modelo cauteloso (sem 004)
  ASSERT_EQ(rede.roda(umCanal), 0);
  std::vector<std::string> esperado = {"U+digitacao bia", "U-digitacao ze", "Uadigitacao bia bianca",
                                       "U-digitacao ana", "U-digitacao bianca"};
  EXPECT_EQ(depoisDaEntrada(rede), esperado);
  // Quem saiu do jogo pelo nome é avisado do porquê.
  EXPECT_EQ(TRedeFalsa::contam(rede.paraIrc, "NOTICE " + std::string(20, 'a') + " :Seu apelido tem mais de 16"), 1);
}

TEST(PessoasIrc, CadaPessoaJogaNumCanalSo) {
  TRedeFalsa rede;
  rede.doServidor(":s 001 robo :oi\r\n");
  rede.doServidor(":robo!u@h JOIN #digitacao\r\n:s 353 robo = #digitacao :ana\r\n:s 366 robo #digitacao :fim\r\n");
  rede.doServidor(":robo!u@h JOIN #praca\r\n:s 353 robo = #praca :ana bia\r\n:s 366 robo #praca :fim\r\n");
  rede.doServidor(":ana!u@h PART #digitacao\r\n");  // passa a jogar na praça
  ASSERT_EQ(rede.roda(doisCanais), 0);
  // Respostas em privado: o jogo liga antes das pessoas.
  std::vector<std::string> esperado = {"S+digitacao", "S=digitacao", "U+digitacao ana", "S+praca",
                                       "S=praca", "U+praca bia", "U-digitacao ana", "U+praca ana"};
  EXPECT_EQ(rede.paraRobo, esperado);
}

TEST(PessoasIrc, QuemJaEstaNoCanalGanhaCumprimentoProprioOndeResponde) {
  // Respostas em privado, com gente no canal quando a ponte entra, quando o
  // robô chega e quando ela volta de uma expulsão: cada um é cumprimentado em
  // privado, e o cumprimento da sala vazia não vai ao canal, onde ninguém
  // responde. O que o robô diz depois à sala vai.
  const std::string cumprimento = " A qualquer momento tecle RR para ver os r\xe9" "cordes ou DD para desistir\r\n";
  const std::string pergunta = " Voc\xea \xe9 homem ou mulher? Tecle O ou A.\r\n";
  auto robo = [&](TRedeFalsa* rede) {
    rede->doRobo("digitacao" + cumprimento + "digitacao" + pergunta);
    rede->doRobo("ana" + cumprimento + "ana" + pergunta + "ze" + cumprimento + "ze" + pergunta);
    rede->doRobo("digitacao Aviso a todos: Caloura ana \xe9 n\xedvel 8\r\n");
    for (int i = 0; i < 4; ++i) {
      rede->anda(3000);
      rede->daPongs();
    }
  };
  for (bool expulsa : {false, true}) {
    TRedeFalsa rede;
    rede.registraNoCanal();
    if (expulsa) {
      robo(&rede);
      rede.doServidor(":op!u@h KICK #digitacao robo :fora\r\n");
      rede.anda(3000);
      rede.daPongs();
      rede.doServidor(":robo!u@h JOIN #digitacao\r\n:s 353 robo = #digitacao :ana ze robo\r\n"
                      ":s 366 robo #digitacao :fim\r\n");
    }
    robo(&rede);
    ASSERT_EQ(rede.roda(umCanal), 0);
    std::vector<std::string> entrada = {"S+digitacao", "S=digitacao", "U+digitacao ana", "U+digitacao ze"};
    EXPECT_EQ(std::vector<std::string>(rede.paraRobo.end() - 4, rede.paraRobo.end()), entrada) << expulsa;
    int vezes = expulsa ? 2 : 1;
    EXPECT_EQ(TRedeFalsa::contam(rede.paraIrc, "PRIVMSG #digitacao :A qualquer"), 0) << expulsa;
    EXPECT_EQ(TRedeFalsa::contam(rede.paraIrc, "PRIVMSG #digitacao :Aviso a todos"), vezes) << expulsa;
    for (const char* quem : {"ana", "ze"})
      EXPECT_EQ(TRedeFalsa::contam(rede.paraIrc, std::string("PRIVMSG ") + quem +
                                                     " :A qualquer momento tecle RR para ver os r\xc3\xa9" "cordes ou DD "
                                                     "para desistir | Voc\xc3\xaa \xc3\xa9 homem ou mulher?"),
                vezes)
          << quem << expulsa;
  }
}

TEST(PessoasIrc, ExpulsaVoltaDepoisDaEsperaUmaVezSo) {
  TRedeFalsa rede;
  rede.registraNoCanal();
  rede.doServidor(":op!u@h KICK #digitacao robo :fora\r\n");
  rede.anda(1000);
  rede.doServidor(":s 474 robo #digitacao :banida\r\n");  // ainda não tentou: não é desta entrada...
  rede.anda(3000);
  rede.anda(1000);
  ASSERT_EQ(rede.roda(umCanal), 0);
  EXPECT_EQ(rede.paraRobo.back(), "S-digitacao");
  EXPECT_EQ(rede.noRegistro("expulsa de #digitacao por op; volto em 3 s"), 1);
  EXPECT_EQ(rede.noRegistro("n\xc3\xa3o consegui entrar em #digitacao (474); tento de novo em 3 s"), 1);
  // ...mas remarca a volta (uma só): o JOIN sai de novo uma vez.
  EXPECT_EQ(TRedeFalsa::contam(rede.paraIrc, "JOIN #digitacao"), 2);
}

TEST(PessoasIrc, LinhasDeCanalComParametrosDeMenosNaoFazemNada) {
  TRedeFalsa rede;
  rede.registraNoCanal();
  rede.doServidor(":op!u@h KICK #digitacao\r\n:s 353 robo = #digitacao\r\n:s 366 robo\r\n:ana!u@h JOIN\r\n");
  ASSERT_EQ(rede.roda(umCanal), 0);
  EXPECT_TRUE(depoisDaEntrada(rede).empty());
}

}  // namespace
