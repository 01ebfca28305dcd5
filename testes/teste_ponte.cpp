// A ponte inteira sobre a rede de mentira: um servidor IRC hostil e um robô
// que escreve demais, sem ngIRCd e sem esperar relógio de verdade.

#include <gtest/gtest.h>

#include <string>

#include "ferramentas/ponte-irc/modelos_irc.h"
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

// O jogo em privado, no ritmo cauteloso: as respostas do robô esperam na
// fila para o IRC enquanto o orçamento não as deixa sair.
const char configuracaoPrivada[] =
    "servidor = irc.teste\ntls = nao\napelido = robo\ncanal = #digitacao\n"
    "robo-sala = sala\nrobo-senha = segredo\n";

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
      {"439", true, vezes(1000, ":s 439 robo ana :Target change too fast. Please wait 104 seconds.\r\n"),
       "pessoas novas depressa demais"},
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
  rede.marcaRobo();
  rede.doServidor(":j001!u@h NICK k001\r\n:j002!u@h QUIT :tchau\r\n");
  const std::string sonda = "\x7fsonda A qualquer momento\r\n\x7fsonda Voc\xea \xe9 homem ou mulher?\r\n";
  for (int i = 0; i < 320; ++i) {
    rede.doRobo(sonda);
    rede.marcaRobo();
  }
  ASSERT_EQ(rede.roda(configuracao), 0);

  // Em cada marca: quantas falas o robô já recebeu, e quantas sondas.
  auto conta = [&](size_t ate, const std::string& comeco) {
    int n = 0;
    for (size_t i = 0; i < ate; ++i) n += rede.paraRobo[i].compare(0, comeco.size(), comeco) == 0;
    return n;
  };
  ASSERT_EQ(rede.marcasRobo.size(), 321u);
  int antes = 0;
  for (size_t m = 0; m < rede.marcasRobo.size(); ++m) {
    int falas = conta(rede.marcasRobo[m], "Um");
    EXPECT_LE(falas - antes, 5) << "marca " << m;
    EXPECT_LE(conta(rede.marcasRobo[m], "S=\x7fsonda"), static_cast<int>(m) + 1) << "marca " << m;
    antes = falas;
  }
  EXPECT_EQ(conta(rede.marcasRobo[0], "Um"), 5);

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
  rede.marcaRobo();
  rede.doRobo("\x7fsonda A qualquer momento\r\n\x7fsonda Voc\xea \xe9 homem ou mulher?\r\n");
  ASSERT_EQ(rede.roda(configuracao), 0);
  std::vector<std::string> esperado = {"S+digitacao",          "U+digitacao ana",      "U+digitacao ze",
                                       "S=digitacao",          "Umdigitacao ana gato", "Umdigitacao ana gato",
                                       "Umdigitacao ana gato", "Umdigitacao ana gato", "Umdigitacao ana gato",
                                       "S+\x7fsonda",          "S=\x7fsonda",          "Umdigitacao ze rato",
                                       "U+digitacao rei"};
  EXPECT_EQ(rede.paraRobo, esperado);
  ASSERT_EQ(rede.marcasRobo.size(), 1u);
  EXPECT_EQ(rede.marcasRobo[0], 11u);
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


TEST(Ponte, RespondeAoCtcpComoTodoClienteSoAQuemEstaNosCanais) {
  TRedeFalsa rede;
  rede.registraNoCanal();
  rede.doServidor(":ana!u@h PRIVMSG robo :\x01VERSION\x01\r\n");
  rede.anda(31000);
  rede.daPongs();
  rede.doServidor(":ana!u@h PRIVMSG robo :\x01PING 12345\x01\r\n");
  rede.anda(31000);
  rede.daPongs();
  rede.doServidor(":ana!u@h PRIVMSG robo :\x01" "CLIENTINFO\x01\r\n");
  rede.anda(1500);
  rede.doServidor(":ana!u@h PRIVMSG robo :\x01VERSION\x01\r\n");  // cedo demais
  // Uma enxurrada de uma pessoa leva uma resposta a cada 30 s, não cem.
  rede.doServidor(vezes(100, ":ze!u@h PRIVMSG robo :\x01VERSION\x01\r\n"));
  rede.doServidor(":ana!u@h PRIVMSG #digitacao :\x01VERSION\x01\r\n");  // no canal: não
  rede.doServidor(":estranho!u@h PRIVMSG robo :\x01VERSION\x01\r\n");   // de fora dos canais: não
  // O eco do PING é curto, por mais longa que seja a pergunta.
  rede.doServidor(":bia!u@h JOIN #digitacao\r\n:bia!u@h PRIVMSG robo :\x01PING " + std::string(280, '7') +
                  "\x01\r\n");
  for (int i = 0; i < 10; ++i) {
    rede.anda(5000);
    rede.daPongs();
  }
  ASSERT_EQ(rede.roda(configuracao), 0);
  EXPECT_EQ(TRedeFalsa::contam(rede.paraIrc, "NOTICE ana :\x01VERSION ponte-irc do jogo de digita\xc3\xa7\xc3\xa3o\x01"), 1);
  EXPECT_EQ(TRedeFalsa::contam(rede.paraIrc, "NOTICE ana :\x01PING 12345\x01"), 1);
  EXPECT_EQ(TRedeFalsa::contam(rede.paraIrc, "NOTICE ana :\x01" "CLIENTINFO CLIENTINFO PING VERSION\x01"), 1);
  EXPECT_EQ(TRedeFalsa::contam(rede.paraIrc, "NOTICE ze :"), 1);
  EXPECT_EQ(TRedeFalsa::contam(rede.paraIrc, "NOTICE estranho :"), 0);
  EXPECT_EQ(TRedeFalsa::contam(rede.paraIrc, "NOTICE bia :\x01PING " + std::string(64, '7') + "\x01"), 1);
  EXPECT_EQ(TRedeFalsa::contam(rede.paraRobo, "Um"), 0);
  // As sem resposta vão somadas ao registro.
  EXPECT_EQ(rede.noRegistro("sem resposta"), 2);
}

TEST(Ponte, EnxurradaDeCtcpNaoAtrasaOJogo) {
  // 300 pessoas no canal, 30 perguntas CTCP PING de 280 bytes por segundo,
  // ao lado de um jogo em privado com ana no ritmo cauteloso (o de um
  // servidor desconhecido): cada resposta do jogo sai na volta dela.
  const int voltas = 20;
  TRedeFalsa rede;
  rede.doServidor(":s 001 robo :oi\r\n:robo!u@h JOIN #digitacao\r\n:s 353 robo = #digitacao :ana robo\r\n");
  for (int k = 0; k < 300; k += 30) {
    std::string nomes;
    for (int i = k; i < k + 30; ++i) nomes += " p" + std::to_string(i);
    rede.doServidor(":s 353 robo = #digitacao :" + nomes.substr(1) + "\r\n");
  }
  rede.doServidor(":s 366 robo #digitacao :fim\r\n");
  const std::string ping = "\x01PING " + std::string(280, '9') + "\x01";
  int quem = 0;
  for (int v = 0; v < voltas; ++v) {
    rede.doServidor(":ana!u@h PRIVMSG robo :gato\r\n");
    rede.doRobo("ana resposta " + std::to_string(v) + "\r\n");
    for (int t = 0; t < 4; ++t) {  // 2 s por volta, em passos de meio segundo
      std::string enxurrada;
      for (int i = 0; i < 15; ++i)
        enxurrada += ":p" + std::to_string(quem++ % 300) + "!u@h PRIVMSG robo :" + ping + "\r\n";
      rede.doServidor(enxurrada);
      rede.anda(500);
      rede.daPongs();
    }
    rede.marcaAqui();
  }
  ASSERT_EQ(rede.roda(configuracaoPrivada), 0);
  int ctcp = 0;
  size_t linha = 0;
  for (int v = 0; v < voltas; ++v) {
    const std::string esperada = "PRIVMSG ana :resposta " + std::to_string(v);
    bool saiu = false;
    for (; linha < rede.marcas.at(static_cast<size_t>(v)) && !saiu; ++linha) {
      saiu = rede.paraIrc[linha] == esperada;
      if (rede.paraIrc[linha].compare(0, 8, "NOTICE p") == 0) ++ctcp;
    }
    EXPECT_TRUE(saiu) << esperada << " não saiu na volta dela";
  }
  // Um décimo do ritmo cauteloso: uma linha de 84 bytes custa 1,84 s do
  // orçamento, e o balde delas se enche a 0,1 s por segundo.
  uint32_t passou = rede.relogio - TRedeFalsa().relogio;
  EXPECT_GE(ctcp, 1);
  EXPECT_LE(ctcp, static_cast<int>(passou / 18400) + 1) << passou << " ms";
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
    rede.daPongs();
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

// Os bytes de uma linha no fio, com o CR LF.
size_t noFio(const std::string& l) { return l.size() + 2; }

// Mais do que cabe na janela de um servidor desconhecido, em linhas longas.
std::string quarentaRespostasASala() {
  std::string respostas;
  for (int i = 0; i < 40; ++i)
    respostas += "digitacao resposta " + std::to_string(100 + i) + " com texto para ocupar a linha toda\r\n";
  return respostas;
}

TEST(Ponte, ServidorSemPongParaAJanelaSemCairEOPongAReabre) {
  // Sem 004, o modelo cauteloso, com a menor janela (1024 bytes), de que a
  // ponte usa três quartos. O servidor não responde ao PING da janela: a
  // ponte para de mandar com a janela cheia, sem cair (o PING tem 120 s), e
  // volta quando o PONG chega.
  const size_t janela = static_cast<size_t>(modeloDaFamilia(familiaDesconhecida).janelaBytes) * 3 / 4;
  TRedeFalsa rede;
  rede.registraNoCanal();
  rede.doRobo(quarentaRespostasASala());
  for (int i = 0; i < 16; ++i) rede.anda(5000);  // 80 s: o orçamento deixaria muito mais
  rede.marcaAqui();
  for (int i = 0; i < 16; ++i) {
    rede.daPongs();
    rede.anda(5000);
  }
  ASSERT_EQ(rede.roda(configuracao), 0);
  ASSERT_EQ(rede.marcas.size(), 1u);
  // Da volta do 001 (que confirma o registro) até a marca: três quartos da
  // janela, com o PING que pediu a confirmação.
  size_t depoisDo001 = 0;
  while (depoisDo001 < rede.paraIrc.size() && rede.paraIrc[depoisDo001] != "JOIN #digitacao") ++depoisDo001;
  size_t semConfirmacao = 0;
  for (size_t i = depoisDo001; i < rede.marcas[0]; ++i) semConfirmacao += noFio(rede.paraIrc[i]);
  EXPECT_LE(semConfirmacao, janela);
  EXPECT_GT(semConfirmacao, janela - 512);  // parou porque a linha seguinte não cabia
  EXPECT_EQ(TRedeFalsa::contam(std::vector<std::string>(rede.paraIrc.begin(), rede.paraIrc.begin() +
                                                                                  static_cast<long>(rede.marcas[0])),
                               "PING :ponte-irc-1"),
            1);
  EXPECT_EQ(rede.noRegistro("sem conex\xc3\xa3o"), 0);
  EXPECT_EQ(rede.noRegistro("conectando"), 1);
  // Com os PONGs, tudo sai: as quarenta respostas, na ordem.
  std::string tudo;
  for (const std::string& l : rede.paraIrc)
    if (l.compare(0, 19, "PRIVMSG #digitacao ") == 0) tudo += l;
  size_t pos = 0;
  for (int i = 0; i < 40; ++i) {
    size_t achou = tudo.find("resposta " + std::to_string(100 + i), pos);
    ASSERT_NE(achou, std::string::npos) << i;
    pos = achou;
  }
  EXPECT_GE(TRedeFalsa::contam(rede.paraIrc, "PING :ponte-irc-2"), 1);
}

TEST(Ponte, SemOPongDaJanelaAConexaoRecomecaNoPrazoDoPing) {
  // Um servidor que nunca dá PONG não prende a ponte com a janela cheia:
  // no prazo do PING (aqui 20 s) ela desiste dele e se registra de novo.
  TRedeFalsa rede;
  rede.registraNoCanal();
  rede.doRobo(quarentaRespostasASala());
  for (int i = 0; i < 8; ++i) {
    rede.anda(5000);
    rede.doServidor(":ana!u@h PRIVMSG #papo :conversa\r\n");  // o servidor fala, mas não responde
  }
  ASSERT_EQ(rede.roda(std::string(configuracao) + "ping = 20\n"), 0);
  EXPECT_EQ(rede.noRegistro("o servidor n\xc3\xa3o respondeu ao PING"), 1);
  EXPECT_EQ(rede.noRegistro("conectando"), 2);
}

// O que o registro diz do modelo, com os números da tabela (que mudam com
// as medidas; o formato e a família, não).
std::string ditoDoModelo(const std::string& versao, TFamiliaIrc f, int dado = 0, const TRitmo& arquivo = TRitmo()) {
  const TModeloIrc& m = modeloDaFamilia(f);
  char descricao[200];
  descreveRitmo(ritmoComSobreposicao(m, arquivo, dado), janelaDoModelo(m), descricao, sizeof descricao);
  char mandam[120];
  descreveSobreposicao(dado, mandam, sizeof mandam);
  if (f == familiaDesconhecida)
    return "servidor " + versao + " desconhecido: ritmo cauteloso" + mandam + ": " + descricao;
  return "servidor " + versao + ": ritmo do " + m.nome + mandam + ": " + descricao;
}

TEST(Ponte, A004DeCadaFamiliaTrocaORitmo) {
  struct {
    const char* versao;
    TFamiliaIrc familia;
  } casos[] = {
      {"ngircd-26.1", familiaNgircd},          {"InspIRCd-3", familiaInspircd},
      {"ircd-hybrid-8.2.43", familiaHybrid},   {"u2.10.12.19", familiaIrcu},
      {"2.11.2p3", familiaIrc2},               {"solanum-1.0-dev", familiaSolanum},
      {"UnrealIRCd-6.1.8.1", familiaUnreal},   {"ergo-v2.11.1", familiaErgo},
      {"meuircd-0.1", familiaDesconhecida},
  };
  for (const auto& c : casos) {
    TRedeFalsa rede;
    rede.doServidor(":s 001 robo :oi\r\n:s 004 robo s " + std::string(c.versao) + " abc def\r\n");
    rede.doServidor(":s 004 robo s ngircd-26.1 abc def\r\n");  // repetida: não troca de novo
    ASSERT_EQ(rede.roda(configuracao), 0) << c.versao;
    EXPECT_EQ(rede.noRegistro(ditoDoModelo(std::string(c.versao) + " (004)", c.familia)), 1) << c.versao;
    EXPECT_EQ(rede.noRegistro("ponte-irc: servidor "), 1) << c.versao;
  }
  // Sem versão que diga, o 005; com as chaves no arquivo, elas mandam.
  TRedeFalsa pelo005;
  pelo005.doServidor(":s 001 robo :oi\r\n:s 004 robo s * abc def\r\n:s 005 robo NETWORK=EFnet :are supported\r\n");
  ASSERT_EQ(pelo005.roda(configuracao), 0);
  EXPECT_EQ(pelo005.noRegistro(ditoDoModelo("com NETWORK=EFnet (005)", familiaHybrid)), 1);
  TRedeFalsa sobreposto;
  sobreposto.doServidor(":s 001 robo :oi\r\n:s 004 robo s ngircd-26.1 abc def\r\n");
  ASSERT_EQ(sobreposto.roda(std::string(configuracao) + "ritmo-rajada = 2\nritmo-linhas = 1\n"), 0);
  TRitmo arquivo = {2, 1000, 0, false, false, 0};
  std::string dito = ditoDoModelo("ngircd-26.1 (004)", familiaNgircd, ritmoDadoRajada | ritmoDadoLinhas, arquivo);
  EXPECT_NE(dito.find(", mas ritmo-rajada e ritmo-linhas do arquivo mandam: rajada 2, 1 linha/s"), std::string::npos);
  EXPECT_EQ(sobreposto.noRegistro(dito), 1);
}

// Quantas PRIVMSG saem no primeiro meio segundo de uma enxurrada do robô.
int rajadaCom(const std::string& versao) {
  TRedeFalsa rede;
  rede.doServidor(":s 001 robo :oi\r\n" + (versao.empty() ? "" : ":s 004 robo s " + versao + " abc def\r\n"));
  rede.doServidor(":robo!u@h JOIN #digitacao\r\n:s 366 robo #digitacao :fim\r\n");
  rede.anda(20000);  // o registro já foi pago
  std::string enxurrada;
  for (int i = 0; i < 20; ++i) enxurrada += "digitacao " + std::string(300, static_cast<char>('a' + i)) + "\r\n";
  rede.marcaAqui();
  rede.doRobo(enxurrada);
  for (int i = 0; i < 5; ++i) rede.anda(100);
  rede.marcaAqui();
  if (rede.roda(configuracao) != 0 || rede.marcas.size() != 2) return -1;
  int n = 0;
  for (size_t i = rede.marcas[0]; i < rede.marcas[1]; ++i) n += rede.paraIrc[i].compare(0, 8, "PRIVMSG ") == 0;
  return n;
}

TEST(Ponte, ARajadaEADaFamilia) {
  // O InspIRCd deixa 11 de uma vez; o ngIRCd, 3 e mais uns 2,5 por
  // segundo nestas linhas de 322 bytes; sem 004, o cauteloso manda uma ou
  // duas, e a janela pequena dele segura a seguinte.
  int inspircd = rajadaCom("InspIRCd-3");
  int ngircd = rajadaCom("ngircd-26.1");
  int cauteloso = rajadaCom("");
  EXPECT_GE(inspircd, modeloDaFamilia(familiaInspircd).rajada - 1);
  EXPECT_GE(ngircd, modeloDaFamilia(familiaNgircd).rajada);
  EXPECT_GT(inspircd, ngircd);
  EXPECT_LT(cauteloso, ngircd);
}
}  // namespace

namespace {

TEST(Ponte, PoeEmSiAMarcaDeRoboQueOServidorOferece) {
  // BOT=B no 005 (o ircd-hybrid de fábrica): um MODE só, também com o 005
  // repetido; sem BOT=, nenhum; uma letra que não é letra não vira modo.
  struct {
    const char* isupport;
    int modos;
  } casos[] = {
      {":s 005 robo BOT=B CALLERID :are supported\r\n:s 005 robo BOT=B :are supported\r\n", 1},
      {":s 005 robo CALLERID NETWORK=x :are supported\r\n", 0},
      {":s 005 robo BOT=\x01 :are supported\r\n", 0},
  };
  for (const auto& c : casos) {
    TRedeFalsa rede;
    rede.doServidor(":s 001 robo :oi\r\n");
    rede.doServidor(c.isupport);
    rede.anda(2000);
    ASSERT_EQ(rede.roda(configuracao), 0);
    EXPECT_EQ(TRedeFalsa::contam(rede.paraIrc, "MODE robo +B"), c.modos) << c.isupport;
    EXPECT_EQ(TRedeFalsa::contam(rede.paraIrc, "MODE "), c.modos) << c.isupport;
  }
}
}  // namespace

namespace {

// Respostas longas o bastante para saírem cada uma na sua linha.
std::string respostasDoRobo(const std::string& nome, int quantas) {
  std::string r;
  for (int i = 0; i < quantas; ++i) r += nome + " resposta " + std::to_string(i) + " " + std::string(300, 'x') + "\r\n";
  return r;
}

// As linhas para o IRC depois da marca que começam assim.
int depoisDaMarca(const TRedeFalsa& rede, const std::string& comeco) {
  int n = 0;
  for (size_t i = rede.marcas.at(0); i < rede.paraIrc.size(); ++i)
    if (rede.paraIrc[i].compare(0, comeco.size(), comeco) == 0) ++n;
  return n;
}

TEST(Ponte, RespostasQueEsperamNaoVaoAQuemPegaONomeDepois) {
  struct {
    const char* nome;
    std::string saida;      // o que acontece com ze, com as respostas dele na fila
    const char* seguem;     // a quem vão as respostas dele depois disso (vazio: a ninguém)
  } casos[] = {
      {"sai e outro entra como ze", ":ze!u@h QUIT :tchau\r\n:ze!outro@h2 JOIN #digitacao\r\n", ""},
      {"sai do canal e outro entra como ze", ":ze!u@h PART #digitacao\r\n:ze!outro@h2 JOIN #digitacao\r\n", ""},
      {"vira zeca e ana pega ze", ":ze!u@h NICK zeca\r\n:ana!u@h NICK ze\r\n", "PRIVMSG zeca :"},
      {"vira ZE, só a caixa", ":ze!u@h NICK ZE\r\n", "PRIVMSG ZE :"},
  };
  for (const auto& c : casos) {
    TRedeFalsa rede;
    rede.registraNoCanal();
    rede.doRobo(respostasDoRobo("ze", 8));
    rede.doServidor(c.saida);
    rede.marcaAqui();
    for (int i = 0; i < 30; ++i) {
      rede.anda(1000);
      rede.daPongs();
    }
    ASSERT_EQ(rede.roda(configuracaoPrivada), 0) << c.nome;
    // Antes da saída a rajada já levou algumas; nenhuma das outras vai ao ze
    // que chegou depois.
    EXPECT_EQ(depoisDaMarca(rede, "PRIVMSG ze :"), 0) << c.nome;
    EXPECT_EQ(depoisDaMarca(rede, "NOTICE ze :"), 0) << c.nome;
    int antes = TRedeFalsa::contam(rede.paraIrc, "PRIVMSG ze :") - depoisDaMarca(rede, "PRIVMSG ze :");
    EXPECT_LT(antes, 8) << c.nome;  // senão o teste não prova nada
    if (c.seguem[0] != 0) {
      EXPECT_EQ(depoisDaMarca(rede, c.seguem), 8 - antes) << c.nome;
    }
  }
}
}  // namespace

namespace {

TEST(Ponte, OMapaDeCaixaNaoMudaDepoisQueHaPessoas) {
  struct {
    const char* nome;
    std::string antes;   // o 005 antes do JOIN
    std::string depois;  // outro, com x{1 e x[1 já guardados
    const char* fala;
  } casos[] = {
      {"ascii, depois rfc1459", ":s 005 robo CASEMAPPING=ascii :are supported\r\n",
       ":s 005 robo CASEMAPPING=rfc1459 :are supported\r\n", "Umdigitacao x[1 gato"},
      {"nenhum, depois ascii", "", ":s 005 robo CASEMAPPING=ascii :are supported\r\n", "Umdigitacao x{1 gato"},
  };
  for (const auto& c : casos) {
    TRedeFalsa rede;
    rede.doServidor(":s 001 robo :oi\r\n" + c.antes + ":robo!u@h JOIN #digitacao\r\n");
    rede.doServidor(":s 353 robo = #digitacao :x{1 x[1 robo\r\n:s 366 robo #digitacao :fim\r\n");
    rede.doServidor(c.depois);
    rede.doServidor(":x[1!u@h PRIVMSG #digitacao :gato\r\n");
    rede.anda(1000);
    ASSERT_EQ(rede.roda(configuracao), 0) << c.nome;
    EXPECT_EQ(TRedeFalsa::contam(rede.paraRobo, c.fala), 1) << c.nome;
    EXPECT_EQ(TRedeFalsa::contam(rede.paraRobo, "Um"), 1) << c.nome;
  }
}

}  // namespace

namespace {

TEST(Ponte, SeiscentosRobosDeVidaCurtaNaoEnchemORegistro) {
  // Cada apelido entra, responde na hora a tudo o que a ponte lhe diz (e é
  // tomado por outro robô) e sai: a linha do registro sai somada.
  TRedeFalsa rede;
  rede.registraNoCanal();
  for (int i = 0; i < 600; ++i) {
    const std::string nome = "eco" + std::to_string(i);
    rede.doServidor(":" + nome + "!u@h JOIN #digitacao\r\n");
    for (int k = 0; k < 5; ++k) {
      rede.doRobo(nome + " Errado; N\xedvel 0 | gato\r\n");
      rede.doServidor(":" + nome + "!u@h PRIVMSG robo :isto \xc3\xa9 uma resposta autom\xc3\xa1tica\r\n");
    }
    rede.doServidor(":" + nome + "!u@h QUIT :tchau\r\n");
    rede.daPongs();
  }
  rede.anda(11000);
  rede.doServidor("PING :x\r\n");
  ASSERT_EQ(rede.roda("servidor = irc.teste\ntls = nao\napelido = robo\ncanal = #digitacao\n"
                      "robo-sala = sala\nrobo-senha = segredo\nsem-ritmo = sim\n"),
            0);
  EXPECT_EQ(rede.noRegistro("parece outro rob\xc3\xb4"), 1);
  EXPECT_EQ(rede.noRegistro("mais 599 que pareciam outro rob\xc3\xb4"), 1);
  EXPECT_LE(rede.registro.size(), 12u);
}

TEST(Ponte, QuemRespondeNaHoraAUmaLinhaDeVariosAlvosTambemPareceOutroRobo) {
  // Onde a rede deixa juntar alvos (InspIRCd), o mesmo texto a ana e a ze
  // sai numa linha s�; cada um dos dois tem a hora dela, e os dois, que
  // respondem na hora a tudo, s�o tomados por outros rob�s.
  TRedeFalsa rede;
  rede.doServidor(":s 001 robo :oi\r\n:s 004 robo s InspIRCd-3 abc def\r\n"
                  ":s 005 robo TARGMAX=PRIVMSG:20,NOTICE:20 :are supported by this server\r\n");
  rede.doServidor(":robo!u@h JOIN #digitacao\r\n");
  rede.doServidor(":s 353 robo = #digitacao :@ana ze robo\r\n:s 366 robo #digitacao :fim\r\n");
  rede.anda(5000);  // o balde cheio: o que segue espera o ritmo e se junta
  for (int k = 0; k < 5; ++k) {
    rede.doRobo("ana Errado; N\xedvel 0 | gato\r\nze Errado; N\xedvel 0 | gato\r\n");
    rede.anda(10);
    rede.doServidor(":ana!u@h PRIVMSG robo :resposta autom\xc3\xa1tica\r\n"
                    ":ze!u@h PRIVMSG robo :resposta autom\xc3\xa1tica\r\n");
    rede.daPongs();
    rede.anda(3000);
  }
  rede.anda(11000);
  rede.doServidor("PING :x\r\n");
  ASSERT_EQ(rede.roda("servidor = irc.teste\ntls = nao\napelido = robo\ncanal = #digitacao\n"
                      "robo-sala = sala\nrobo-senha = segredo\n"),
            0);
  EXPECT_GE(TRedeFalsa::contam(rede.paraIrc, "PRIVMSG ana,ze :"), 1);
  EXPECT_EQ(rede.noRegistro("parece outro rob\xc3\xb4"), 1);
  EXPECT_EQ(rede.noRegistro("mais 1 que pareciam outro rob\xc3\xb4"), 1);
}

}  // namespace

namespace {

// n pessoas no canal: as primeiras pela lista de nomes, as outras entrando.
void canalCom(TRedeFalsa* rede, int naLista, int entram) {
  rede->doServidor(":s 001 robo :oi\r\n:robo!u@h JOIN #digitacao\r\n");
  for (int k = 0; k < naLista; k += 40) {
    std::string nomes;
    for (int i = k; i < k + 40 && i < naLista; ++i) nomes += " p" + std::to_string(i);
    rede->doServidor(":s 353 robo = #digitacao :" + nomes.substr(1) + "\r\n");
  }
  rede->doServidor(":s 366 robo #digitacao :fim\r\n");
  for (int i = naLista; i < naLista + entram; ++i)
    rede->doServidor(":p" + std::to_string(i) + "!u@h JOIN #digitacao\r\n");
}

TEST(Ponte, CanalGrandeJogaInteiroEQuemPassaDoTetoSabeUmaVez) {
  {
    // Mais de mil e vinte e quatro: todas jogam, com o teto de fábrica.
    TRedeFalsa rede;
    canalCom(&rede, 3000, 0);
    rede.doServidor(":p2999!u@h PRIVMSG #digitacao :gato\r\n");
    rede.anda(1000);
    ASSERT_EQ(rede.roda(configuracao), 0);
    EXPECT_EQ(TRedeFalsa::contam(rede.paraRobo, "U+digitacao p"), 3000);
    EXPECT_EQ(TRedeFalsa::contam(rede.paraRobo, "Umdigitacao p2999 gato"), 1);
    EXPECT_EQ(rede.noRegistro("n\xc3\xa3o jogam"), 0);
  }
  {
    // Com um teto dado, quem passa dele só conversa e, se fala no jogo,
    // sabe por quê, uma vez; quem sai abre lugar a quem entra depois.
    TRedeFalsa rede;
    canalCom(&rede, 60, 10);
    rede.doServidor(vezes(3, ":p65!u@h PRIVMSG #digitacao :gato\r\n"));
    rede.anda(1500);
    rede.doServidor(vezes(3, ":p66!u@h PRIVMSG robo :gato\r\n"));
    rede.doServidor(":p0!u@h QUIT :tchau\r\n:novo!u@h JOIN #digitacao\r\n:novo!u@h PRIVMSG #digitacao :gato\r\n");
    for (int i = 0; i < 10; ++i) {
      rede.anda(2000);
      rede.daPongs();
    }
    ASSERT_EQ(rede.roda(std::string(configuracao) + "maximo-pessoas = 64\n"), 0);
    EXPECT_EQ(TRedeFalsa::contam(rede.paraRobo, "U+digitacao "), 65);
    EXPECT_EQ(TRedeFalsa::contam(rede.paraRobo, "Umdigitacao p6"), 0);
    EXPECT_EQ(TRedeFalsa::contam(rede.paraRobo, "Umdigitacao novo gato"), 1);
    EXPECT_EQ(TRedeFalsa::contam(rede.paraIrc, "NOTICE p65 :O canal est\xc3\xa1 com gente demais"), 1);
    EXPECT_EQ(TRedeFalsa::contam(rede.paraIrc, "NOTICE p66 :O canal est\xc3\xa1 com gente demais"), 1);
    EXPECT_EQ(rede.noRegistro("mais de 64 pessoas nos canais"), 1);
  }
}

}  // namespace
