// A ponte inteira sobre a rede de mentira: um servidor IRC hostil e um robô
// que escreve demais, sem ngIRCd e sem esperar relógio de verdade.

#include <gtest/gtest.h>

#include <string>

#include "testes/rede_falsa.h"

namespace {

const char configuracao[] =
    "servidor = irc.teste\n"
    "porta = 6667\n"
    "tls = nao\n"
    "apelido = robo\n"
    "apelidos-reserva = robo_\n"
    "canal = #digitacao entrada=canal respostas=canal\n"
    "robo-endereco = 127.0.0.1\n"
    "robo-porta = 4000\n"
    "robo-sala = sala\n"
    "robo-senha = segredo\n";

std::string vezes(int n, const std::string& linha) {
  std::string r;
  for (int i = 0; i < n; ++i) r += linha;
  return r;
}

TEST(Ponte, ApelidoNovoQueJaTemDonoNaoDeixaFantasma) {
  TRedeFalsa rede;
  rede.registraNoCanal();
  rede.doServidor(":ana!u@h NICK ze\r\n");
  ASSERT_EQ(rede.roda(configuracao), 0);
  // ze tinha saído sem a ponte saber: sai antes da troca, e o robô fica com
  // um ze só.
  std::vector<std::string> esperado = {"S+digitacao", "U+digitacao ana", "U+digitacao ze", "S=digitacao",
                                       "U-digitacao ze", "Uadigitacao ana ze"};
  EXPECT_EQ(rede.paraRobo, esperado);
}

TEST(Ponte, EcosRepetidosNaoRegistramNemEntramDeNovo) {
  TRedeFalsa rede;
  rede.registraNoCanal();
  rede.doServidor(vezes(50, ":s 001 robo :oi\r\n:robo!u@h JOIN #digitacao\r\n"));
  ASSERT_EQ(rede.roda(configuracao), 0);
  EXPECT_EQ(TRedeFalsa::contam(rede.paraIrc, "JOIN "), 1);
  EXPECT_EQ(TRedeFalsa::contam(rede.paraRobo, "S+"), 1);
  EXPECT_EQ(rede.noRegistro("registrada como"), 1);
}

TEST(Ponte, AntesDoRegistroNinguemEntraEmCanal) {
  // Um servidor hostil conta entradas antes do 001, e a troca de apelido do
  // 433 ainda nem chegou a ele: o "robo" desse JOIN seria a própria ponte.
  TRedeFalsa rede;
  rede.doServidor(":s 433 * robo :em uso\r\n:robo!u@h JOIN #digitacao\r\n"
                  ":s 353 robo = #digitacao :ana robo\r\n:s 366 robo #digitacao :fim\r\n"
                  ":ana!u@h PRIVMSG #digitacao :o\r\n");
  rede.anda(1000);
  ASSERT_EQ(rede.roda(configuracao), 0);
  EXPECT_TRUE(rede.paraRobo.empty());
}

TEST(Ponte, PrefixoEnormeNaoCalaAsRespostas) {
  // Um eco do JOIN com 8 KB de máquina: a reserva fica no teto, as respostas
  // saem, e nenhuma linha passa dos 512.
  TRedeFalsa rede;
  rede.registraNoCanal(std::string(8000, 'x'));
  rede.doRobo("ana Escreva para mim: gato\r\n");
  rede.doRobo("digitacao " + std::string(600, 'a') + "\r\n");
  for (int i = 0; i < 10; ++i) rede.anda(2000);
  ASSERT_EQ(rede.roda(configuracao), 0);
  EXPECT_EQ(rede.noRegistro("fila para o IRC cheia"), 0);
  EXPECT_GE(TRedeFalsa::contam(rede.paraIrc, "PRIVMSG #digitacao :ana: Escreva para mim: gato"), 1);
  EXPECT_GE(TRedeFalsa::contam(rede.paraIrc, "PRIVMSG #digitacao :aaaa"), 2);
  for (const std::string& l : rede.paraIrc) EXPECT_LE(l.size() + 2, 512u) << l;
}

TEST(Ponte, ApelidoRecusadoSemFimNaoViraEnxurrada) {
  // Um servidor que responde 433 a todo NICK: uma troca por NICK mandado,
  // as reservas na hora e depois com espera crescente; o registro não cresce
  // com os 433.
  TRedeFalsa rede;
  for (int i = 0; i < 20; ++i) {
    rede.doServidor(vezes(500, ":s 433 * robo :em uso\r\n"));
    rede.anda(1000);
  }
  ASSERT_EQ(rede.roda(configuracao), 0);
  int nicks = TRedeFalsa::contam(rede.paraIrc, "NICK ");
  EXPECT_GE(nicks, 3);
  EXPECT_LE(nicks, 10);
  EXPECT_LE(rede.noRegistro("apelido em uso"), 4);
}

TEST(Ponte, RepetidosDoServidorVaoAoRegistroSomados) {
  struct {
    const char* nome;
    bool entra;
    std::string enxurrada;
    const char* trecho;
  } casos[] = {
      {"KICK", true, vezes(1000, ":x!u@h KICK #digitacao robo :fora\r\n:robo!u@h JOIN #digitacao\r\n"),
       "expulsa de"},
      {"ERROR", true, vezes(1000, "ERROR :vai embora\r\n"), "o servidor encerrou"},
      {"471", false, vezes(1000, ":s 471 robo #digitacao :cheio\r\n"), "consegui entrar"},
  };
  for (const auto& c : casos) {
    TRedeFalsa rede;
    if (c.entra) rede.registraNoCanal();
    else rede.doServidor(":s 001 robo :oi\r\n");
    rede.doServidor(c.enxurrada);
    rede.anda(11000);
    rede.doServidor("PING :x\r\n");
    ASSERT_EQ(rede.roda(configuracao), 0) << c.nome;
    // A primeira na hora, a soma quando a janela fecha.
    EXPECT_EQ(rede.noRegistro(c.trecho), 1) << c.nome;
    EXPECT_EQ(rede.noRegistro("mais 999 "), 1) << c.nome;
    EXPECT_LE(rede.registro.size(), 12u) << c.nome;
  }
}

TEST(Ponte, RoboQueEscreveDemaisNaoEnchaORegistro) {
  // Com o IRC parado, a fila para ele enche; cada resposta recusada seria
  // uma linha de registro.
  TRedeFalsa rede;
  rede.registraNoCanal();
  rede.passo(TPassoRede::servidorParaDeLer);
  rede.doRobo(vezes(20000, "ana uma resposta qualquer do robo\r\n"));
  rede.anda(11000);
  rede.passo(TPassoRede::servidorVoltaALer);
  ASSERT_EQ(rede.roda(configuracao), 0);
  EXPECT_EQ(rede.noRegistro("n\xc3\xa3o saiu"), 1);
  EXPECT_EQ(rede.noRegistro("respostas n\xc3\xa3o sa\xc3\xadram (fila para o IRC cheia)"), 1);
  EXPECT_LE(rede.registro.size(), 12u);
}

TEST(Ponte, FalasDescartadasDizemQueOAtrasoEDoRobo) {
  TRedeFalsa rede;
  rede.registraNoCanal();
  rede.passo(TPassoRede::roboParaDeLer);
  rede.doServidor(vezes(3000, ":ana!u@h PRIVMSG #digitacao :gato\r\n"));
  ASSERT_EQ(rede.roda(configuracao), 0);
  // Cinco falas chegam à fila do robô, que não lê; as outras esperam a
  // resposta que não vem.
  EXPECT_EQ(rede.noRegistro("o rob\xc3\xb4 ainda n\xc3\xa3o respondeu"), 1);
  EXPECT_EQ(rede.noRegistro("para o IRC atrasada"), 0);
}

TEST(Ponte, RajadaNaoPassaDoQueOAnelDoRoboGuarda) {
  // 1.500 falas de 300 jogadores numa leitura só. O robô do roteiro não
  // responde a fala nenhuma, só à sonda, e cada resposta dela solta mais
  // cinco: 5 * 354 bytes no pior caso, mais os 123 da sonda, cabem nos 2046
  // do anel. Enquanto esperam, j001 troca de nome e j002 sai.
  TRedeFalsa rede;
  rede.doServidor(":s 001 robo :oi\r\n:robo!u@h JOIN #digitacao\r\n");
  std::vector<std::string> nomes;
  for (int i = 0; i < 300; ++i) nomes.push_back("j" + std::to_string(1000 + i).substr(1));
  for (int i = 0; i < 300; i += 50) {
    std::string lista;
    for (int j = i; j < i + 50; ++j) lista += (j > i ? " " : "") + nomes[j];
    rede.doServidor(":s 353 robo = #digitacao :" + lista + "\r\n");
  }
  rede.doServidor(":s 366 robo #digitacao :fim\r\n");
  std::string rajada;
  for (int volta = 0; volta < 5; ++volta)
    for (const std::string& n : nomes)
      rajada += ":" + n + "!u@h PRIVMSG #digitacao :gato" + std::to_string(volta) + "\r\n";
  rede.doServidor(rajada);
  rede.marca();
  rede.doServidor(":j001!u@h NICK k001\r\n:j002!u@h QUIT :tchau\r\n");
  const std::string sonda = "\x7fsonda A qualquer momento\r\n\x7fsonda Voc\xea \xe9 homem ou mulher?\r\n";
  for (int i = 0; i < 320; ++i) {
    rede.doRobo(sonda);
    rede.marca();
  }
  ASSERT_EQ(rede.roda(configuracao), 0);

  // Em cada marca: quantas falas o robô já recebeu, e quantas sondas.
  auto conta = [&](size_t ate, const std::string& comeco) {
    int n = 0;
    for (size_t i = 0; i < ate; ++i) n += rede.paraRobo[i].compare(0, comeco.size(), comeco) == 0;
    return n;
  };
  ASSERT_EQ(rede.marcas.size(), 321u);
  int antes = 0;
  for (size_t m = 0; m < rede.marcas.size(); ++m) {
    int falas = conta(rede.marcas[m], "Um");
    EXPECT_LE(falas - antes, 5) << "marca " << m;
    EXPECT_LE(conta(rede.marcas[m], "S=\x7fsonda"), static_cast<int>(m) + 1) << "marca " << m;
    antes = falas;
  }
  EXPECT_EQ(conta(rede.marcas[0], "Um"), 5);

  // Tudo chega, na ordem; j001 segue a troca, j002 levou as suas.
  std::vector<std::string> esperadas, chegaram;
  for (int volta = 0; volta < 5; ++volta)
    for (int i = 0; i < 300; ++i) {
      bool mandada = volta == 0 && i < 5;
      if (i == 2 && !mandada) continue;
      std::string nome = i == 1 && !mandada ? "k001" : nomes[i];
      esperadas.push_back("Umdigitacao " + nome + " gato" + std::to_string(volta));
    }
  for (const std::string& l : rede.paraRobo)
    if (l.compare(0, 2, "Um") == 0) chegaram.push_back(l);
  ASSERT_EQ(chegaram.size(), esperadas.size());
  for (size_t i = 0; i < chegaram.size(); ++i) ASSERT_EQ(chegaram[i], esperadas[i]) << i;
  EXPECT_EQ(rede.contam(rede.paraRobo, "S+\x7fsonda"), 1);
}

TEST(Ponte, EntradaQueEsperaSegueATrocaDeNomeESaiSemRastro) {
  // Com o voo cheio (cinco falas sem resposta), quem entra na sala aberta
  // espera na fila: o robô responderia às boas-vindas. Quem troca de nome
  // ou sai antes de a entrada ir não manda Ua nem U- de quem o robô não
  // conhece.
  TRedeFalsa rede;
  rede.registraNoCanal();
  rede.doServidor(vezes(5, ":ana!u@h PRIVMSG #digitacao :gato\r\n") + ":ze!u@h PRIVMSG #digitacao :rato\r\n");
  rede.doServidor(":rui!u@h JOIN #digitacao\r\n:lia!u@h JOIN #digitacao\r\n");
  rede.doServidor(":rui!u@h NICK rei\r\n:lia!u@h PART #digitacao\r\n");
  rede.marca();
  rede.doRobo("\x7fsonda A qualquer momento\r\n\x7fsonda Voc\xea \xe9 homem ou mulher?\r\n");
  ASSERT_EQ(rede.roda(configuracao), 0);
  std::vector<std::string> esperado = {"S+digitacao",          "U+digitacao ana",      "U+digitacao ze",
                                       "S=digitacao",          "Umdigitacao ana gato", "Umdigitacao ana gato",
                                       "Umdigitacao ana gato", "Umdigitacao ana gato", "Umdigitacao ana gato",
                                       "S+\x7fsonda",          "S=\x7fsonda",          "Umdigitacao ze rato",
                                       "U+digitacao rei"};
  EXPECT_EQ(rede.paraRobo, esperado);
  ASSERT_EQ(rede.marcas.size(), 1u);
  EXPECT_EQ(rede.marcas[0], 11u);
}

TEST(Ponte, ControlesDoServidorNaoChegamAoTerminal) {
  // ESC, o CSI de oito bits (U+009B em UTF-8) e um byte C1 solto.
  TRedeFalsa rede;
  rede.registraNoCanal();
  rede.doServidor("ERROR :a\x1b[31mb\xc2\x9b" "31mc\x9b" "d \xc3\xa9\r\n");
  ASSERT_EQ(rede.roda(configuracao), 0);
  ASSERT_EQ(rede.noRegistro("o servidor encerrou"), 1);
  for (const std::string& l : rede.registro) {
    if (l.find("encerrou") == std::string::npos) continue;
    EXPECT_NE(l.find("a?[31mb??31mc?d \xc3\xa9"), std::string::npos) << l;
  }
}

TEST(Ponte, RecusasNaPortaDoRoboSomadasMesmoNaMetadeDeCimaDoRelogio) {
  // Vinte endereços errando de uma vez passam das linhas de uma janela do
  // registro; o resto sai somado quando ela fecha. Na metade de cima do
  // relógio, longe da volta, uma janela marcada em 0 só fecharia dali a
  // semanas.
  TRedeFalsa rede;
  rede.relogio = 0x90000000u;
  rede.registraNoCanal();
  for (uint32_t i = 2; i < 22; ++i) rede.ligaRobo("#bot sala errada", 0x7fu | i << 24);
  rede.anda(11000);
  rede.anda(11000);
  ASSERT_EQ(rede.roda(configuracao), 0);
  EXPECT_EQ(rede.noRegistro("rob\xc3\xb4 recusado (sala ou senha erradas)"), 8);
  EXPECT_EQ(rede.noRegistro("mais 12 recusas na porta do rob\xc3\xb4, de v\xc3\xa1rios endere\xc3\xa7os"), 1);
}


TEST(Ponte, RespondeAoCtcpComoTodoClienteNoRitmo) {
  TRedeFalsa rede;
  rede.registraNoCanal();
  rede.doServidor(":ana!u@h PRIVMSG robo :\x01VERSION\x01\r\n");
  rede.anda(1500);
  rede.doServidor(":ana!u@h PRIVMSG robo :\x01PING 12345\x01\r\n");
  rede.anda(1500);
  rede.doServidor(":ana!u@h PRIVMSG robo :\x01" "CLIENTINFO\x01\r\n");
  rede.anda(1500);
  // Uma enxurrada de CTCP leva uma resposta por segundo, não cem.
  rede.doServidor(vezes(100, ":ze!u@h PRIVMSG robo :\x01VERSION\x01\r\n"));
  rede.doServidor(":ana!u@h PRIVMSG #digitacao :\x01VERSION\x01\r\n");  // no canal: não
  rede.anda(5000);
  ASSERT_EQ(rede.roda(configuracao), 0);
  EXPECT_EQ(TRedeFalsa::contam(rede.paraIrc, "NOTICE ana :\x01VERSION ponte-irc do jogo de digita\xc3\xa7\xc3\xa3o\x01"), 1);
  EXPECT_EQ(TRedeFalsa::contam(rede.paraIrc, "NOTICE ana :\x01PING 12345\x01"), 1);
  EXPECT_EQ(TRedeFalsa::contam(rede.paraIrc, "NOTICE ana :\x01" "CLIENTINFO CLIENTINFO PING VERSION\x01"), 1);
  EXPECT_EQ(TRedeFalsa::contam(rede.paraIrc, "NOTICE ze :"), 1);
  EXPECT_EQ(TRedeFalsa::contam(rede.paraRobo, "Um"), 0);
}

TEST(Ponte, QuemFalaSemRoboOuForaDosCanaisSabeUmaVez) {
  TRedeFalsa rede;
  rede.roboPendente = false;  // o robô ainda não se ligou
  rede.registraNoCanal();
  rede.doServidor(vezes(3, ":ana!u@h PRIVMSG #digitacao :gato\r\n"));
  rede.anda(2000);
  rede.doServidor(vezes(3, ":estranho!u@h PRIVMSG robo :oi\r\n"));
  rede.anda(2000);
  rede.ligaRobo("#bot sala segredo");
  rede.anda(2000);
  rede.doServidor(":ana!u@h PRIVMSG #digitacao :gato\r\n");
  rede.anda(2000);
  ASSERT_EQ(rede.roda(configuracao), 0);
  EXPECT_EQ(TRedeFalsa::contam(rede.paraIrc, "NOTICE ana :O jogo est\xc3\xa1 fora do ar agora"), 1);
  EXPECT_EQ(TRedeFalsa::contam(rede.paraIrc, "NOTICE ana :O jogo voltou"), 1);
  EXPECT_EQ(TRedeFalsa::contam(rede.paraIrc, "NOTICE estranho :Para jogar, entre em #digitacao"), 1);
  EXPECT_EQ(TRedeFalsa::contam(rede.paraIrc, "NOTICE ze :"), 0);
  // A fala de depois da volta vai ao robô; as de antes, não.
  EXPECT_EQ(TRedeFalsa::contam(rede.paraRobo, "Umdigitacao ana gato"), 1);
}

}  // namespace

namespace {

TEST(Ponte, OutroRoboQueRespondeNaHoraPassaAReceberNotice) {
  // O padrão fala em privado por PRIVMSG. eco é um robô que responde na hora
  // a toda mensagem privada; ana leva um segundo e meio para digitar.
  TRedeFalsa rede;
  rede.registraNoCanal();
  rede.doServidor(":s 353 robo = #digitacao :eco\r\n:eco!u@h JOIN #digitacao\r\n");
  for (int i = 0; i < 6; ++i) {
    rede.doRobo("eco Errado; N\xedvel 0 | gato\r\n");
    rede.doServidor(":eco!u@h PRIVMSG robo :isto \xc3\xa9 uma resposta autom\xc3\xa1tica\r\n");
    rede.doRobo("ana Escreva: gato\r\n");
    rede.anda(1500);
    rede.doServidor(":ana!u@h PRIVMSG robo :gato\r\n");
  }
  ASSERT_EQ(rede.roda("servidor = irc.teste\ntls = nao\napelido = robo\ncanal = #digitacao\n"
                      "robo-sala = sala\nrobo-senha = segredo\nsem-ritmo = sim\n"),
            0);
  EXPECT_EQ(TRedeFalsa::contam(rede.paraIrc, "PRIVMSG eco :"), 4);
  EXPECT_EQ(TRedeFalsa::contam(rede.paraIrc, "NOTICE eco :"), 2);
  EXPECT_EQ(TRedeFalsa::contam(rede.paraIrc, "PRIVMSG ana :"), 6);
  EXPECT_EQ(rede.noRegistro("parece outro rob\xc3\xb4"), 1);
}

}  // namespace
