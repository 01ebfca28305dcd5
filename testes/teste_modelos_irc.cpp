// O ritmo de cada família de servidores IRC: o reconhecimento pelas linhas
// 004 e 005 que cada uma manda, e o modelo que vale com as chaves do arquivo.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ferramentas/ponte-irc/modelos_irc.h"

namespace {

// One server's greeting and what must come out of it. A case may lack the 004 line, which leaves
// the decision to the 005 lines alone.
struct TCasoFamilia {
  const char* onde;                 // de onde vêm as linhas
  std::vector<std::string> linhas;  // 004 e 005, na ordem em que chegam
  TFamiliaIrc esperada;
  // Compared as a whole string, not as a substring. It can be filled while the family stays
  // unknown: "meuircd-0.1" is reported as the version seen although it matches no family. It is ""
  // when no line supplied anything.
  const char* pista;                // o trecho que decidiu
};

// As linhas que o registro deu: as das cinco famílias do Debian rodando
// aqui; as outras, nas formas que os documentos e o código de cada servidor
// publicam.
const TCasoFamilia casos[] = {
    {"ngIRCd 26.1 do Debian, rodando aqui",
     {":irc.teste 004 robo irc.teste ngircd-26.1 abBcCFiIoqrRswx abehiIklmMnoOPqQrRstvVz",
      ":irc.teste 005 robo RFC2812 IRCD=ngIRCd CHARSET=UTF-8 CASEMAPPING=ascii PREFIX=(qaohv)~&@%+ CHANTYPES=#&+ "
      "CHANMODES=beI,k,l,imMnOPQRstVz CHANLIMIT=#&+:10 :are supported on this server",
      ":irc.teste 005 robo CHANNELLEN=50 NICKLEN=30 TOPICLEN=490 AWAYLEN=127 KICKLEN=400 MODES=5 MAXLIST=beI:50 "
      "EXCEPTS=e INVEX=I PENALTY FNC :are supported on this server"},
     familiaNgircd, "ngircd-26.1"},
    // As quatro de baixo: as linhas dos pacotes do Debian 12 rodando aqui
    // (bancada/servidores_irc.py), copiadas como vieram.
    {"InspIRCd 3 do Debian, rodando aqui",
     {":irc.local 004 robo irc.local InspIRCd-3 iosw biklmnopstv :bklov",
      ":irc.local 005 robo AWAYLEN=200 CASEMAPPING=rfc1459 CHANLIMIT=#:20 CHANMODES=b,k,l,imnpst CHANNELLEN=64 "
      "CHANTYPES=# ELIST=CMNTU HOSTLEN=64 KEYLEN=32 KICKLEN=255 LINELEN=512 MAXLIST=b:100 :are supported by this server",
      ":irc.local 005 robo MAXTARGETS=20 MODES=20 NAMELEN=128 NETWORK=Localnet NICKLEN=30 PREFIX=(ov)@+ SAFELIST "
      "STATUSMSG=@+ TOPICLEN=307 USERLEN=10 USERMODES=,,s,iow WHOX :are supported by this server"},
     familiaInspircd, "InspIRCd-3"},
    {"ircd-hybrid 8.2 do Debian, rodando aqui",
     {":hybrid8.debian.local 004 robo hybrid8.debian.local ircd-hybrid-1:8.2.43+dfsg.1-1 "
      "BDFGHXRSWZacefgijklnopqrswyz CIKLMNOQRSTVZbcehiklmnoprstvz Ibehklov",
      ":hybrid8.debian.local 005 robo BOT=B CALLERID CASEMAPPING=ascii DEAF=D KICKLEN=180 MODES=6 EXCEPTS INVEX "
      "NICKLEN=30 NETWORK=debian MAXLIST=beI:100 MAXTARGETS=4 CHANTYPES=# :are supported by this server"},
     familiaHybrid, "ircd-hybrid-1:8.2.43+dfsg.1-1"},
    {"ircd-hybrid do EFnet, versão escondida no 005",
     {":irc.efnet.example 005 robo CALLERID=g DEAF=D KICKLEN=180 MODES=4 PREFIX=(ov)@+ NETWORK=EFnet "
      ":are supported by this server"},
     familiaHybrid, "NETWORK=EFnet"},
    {"hybrid com a versão curta", {":s 004 robo s hybrid-8.2.24 DGabcgikloprsuwy bciklmnoprstu"},
     familiaHybrid, "hybrid-8.2.24"},
    {"ircu 2.10.12 do Debian, rodando aqui",
     {":localhost.localdomain 004 robo localhost.localdomain u2.10.12.10 dioswkgx AbiklmnopstUvrD AbkloUv",
      ":localhost.localdomain 005 robo WHOX WALLCHOPS WALLVOICES USERIP CPRIVMSG CNOTICE SILENCE=15 MODES=6 "
      "MAXCHANNELS=10 MAXBANS=45 NICKLEN=30 :are supported by this server",
      ":localhost.localdomain 005 robo  MAXNICKLEN=15 TOPICLEN=160 AWAYLEN=160 KICKLEN=160 CHANNELLEN=200 "
      "MAXCHANNELLEN=200 CHANTYPES=#& PREFIX=(ov)@+ STATUSMSG=@+ CHANMODES=b,AkU,l,imnpstrDd CASEMAPPING=rfc1459 "
      "NETWORK=UnderNet :are supported by this server"},
     familiaIrcu, "u2.10.12.10"},
    {"snircd (QuakeNet), do ircu", {":s 004 robo s u2.10.12.10+snircd(1.3.4a) dioswkgxRXInP biklmnopstvrDcCNuMT bklov"},
     familiaIrcu, "u2.10.12.10+snircd(1.3.4a)"},
    {"ircd-irc2 2.11 do Debian, rodando aqui",
     {":irc.localhost 004 robo irc.localhost 2.11.2p3 aoOirw abeiIklmnoOpqrRstv",
      ":irc.localhost 005 robo RFC2812 PREFIX=(ov)@+ CHANTYPES=#&!+ MODES=3 CHANLIMIT=#&!+:21 NICKLEN=15 "
      "TOPICLEN=255 KICKLEN=255 MAXLIST=beIR:64 CHANNELLEN=50 IDCHAN=!:5 CHANMODES=beIR,k,l,imnpstaqr "
      ":are supported by this server",
      ":irc.localhost 005 robo PENALTY FNC EXCEPTS=e INVEX=I CASEMAPPING=ascii NETWORK=ExampleNet "
      ":are supported by this server"},
     familiaIrc2, "2.11.2p3"},
    {"Solanum (Libera.Chat)",
     {":tantalum.libera.chat 004 robo tantalum.libera.chat solanum-1.0-dev DGIMQRSZaghilopsuwz "
      "CFILMPQRSTbcefgijklmnopqrstuvz bkloveqjfI",
      ":tantalum.libera.chat 005 robo ACCOUNTEXTBAN=a WHOX KNOCK MONITOR=100 ETRACE FNC SAFELIST ELIST=CMNTU "
      "CALLERID=g CHANTYPES=# EXCEPTS INVEX :are supported by this server"},
     familiaSolanum, "solanum-1.0-dev"},
    {"charybdis 4", {":s 004 robo s charybdis-4.1.2 DQRSZagiloswz CFILPQSbcefgijklmnopqrstvz bkloveqjfI"},
     familiaSolanum, "charybdis-4.1.2"},
    {"UnrealIRCd 6",
     {":irc.unreal.example 004 robo irc.unreal.example UnrealIRCd-6.1.8.1 diopqrstwxzBDGHIRSTWZ "
      "lvhopsmntikraqbeIHzMQNRTOVKDdGLPZSCcf",
      ":irc.unreal.example 005 robo NICKLEN=30 PREFIX=(qaohv)~&@%+ QUITLEN=307 SAFELIST SILENCE=15 UHNAMES "
      "USERIP WATCH=128 WATCHOPTS=A WHOX :are supported by this server"},
     familiaUnreal, "UnrealIRCd-6.1.8.1"},
    {"Ergo 2.11",
     {":ergo.test 004 robo ergo.test ergo-v2.11.1 BERTZios CEIMRUabefhiklmnoqstuv Iabefhkloqv",
      ":ergo.test 005 robo MAXLIST=beI:60 MAXTARGETS=4 MONITOR=100 NETWORK=ErgoTest NICKLEN=32 UTF8ONLY WHOX "
      ":are supported by this server"},
     familiaErgo, "ergo-v2.11.1"},
    // Versões escondidas ou trocadas pela rede: o 005 decide.
    {"versão escondida, NETWORK=EFnet",
     {":s 004 robo s rede-propria-1.0 abc def", ":s 005 robo CALLERID=g NETWORK=EFnet :are supported by this server"},
     familiaHybrid, "NETWORK=EFnet"},
    {"versão escondida, WALLCHOPS", {":s 004 robo s * o o", ":s 005 robo WHOX WALLCHOPS :are supported"},
     familiaIrcu, "WALLCHOPS"},
    {"sem 004, IRCD=ngIRCd no 005",
     {":s 005 robo RFC2812 IRCD=ngIRCd CHARSET=UTF-8 :are supported on this server"}, familiaNgircd, "IRCD=ngIRCd"},
    {"sem 004, USERMODES", {":s 005 robo USERMODES=,,s,BIRSW :are supported"}, familiaInspircd, "USERMODES=,,s,BIRSW"},
    // O 005 não desfaz o que a 004 decidiu, e tokens de outros não enganam:
    // o ngIRCd também manda PENALTY e FNC.
    {"a 004 decide antes do 005",
     {":s 004 robo s InspIRCd-3 a b", ":s 005 robo NETWORK=EFnet WALLCHOPS :are supported"}, familiaInspircd,
     "InspIRCd-3"},
    {"ninguém: o cauteloso",
     {":s 004 robo s meuircd-0.1 a b", ":s 005 robo PENALTY FNC NETWORK=MinhaRede :are supported"},
     familiaDesconhecida, "meuircd-0.1"},
    // O último parâmetro do 005 é o texto, nunca um token.
    {"o texto do 005 não é token", {":s 005 robo NICKLEN=9 :WALLCHOPS"}, familiaDesconhecida, ""},
};

// Runs each case as a fold over its lines: the family found so far goes back into reconheceFamilia
// with the next line. That is how a 005 line can settle what the 004 left open without overturning
// what it decided.
TEST(ModelosIrc, CadaFamiliaPelaSua004E005) {
  for (const TCasoFamilia& c : casos) {
    TFamiliaIrc familia = familiaDesconhecida;
    // Starts on a real empty string, not a null pointer, because the std::string built after the
    // loop reads it even when no line set it.
    TTrecho pista = {"", 0};
    // Taken by reference, so the text stays in casos, which outlives the loop. pista is read after
    // the last line, and a span into a per-iteration copy would be dangling by then.
    for (const std::string& linha : c.linhas) {
      TMensagemIrc m;
      ASSERT_TRUE(analisaMensagemIrc(linha.data(), static_cast<int>(linha.size()), &m)) << linha;
      // Passing familia back in matters: with "InspIRCd-3" already recognised, the later
      // NETWORK=EFnet and WALLCHOPS must change neither the family nor pista.
      familia = reconheceFamilia(m, familia, &pista);
    }
    EXPECT_EQ(familia, c.esperada) << c.onde;
    EXPECT_EQ(std::string(pista.p, static_cast<size_t>(pista.n)), c.pista) << c.onde;
  }
}

// Walks the enum from 0 to quantasFamilias - 1, so a family added before that end marker is
// checked without touching this test.
TEST(ModelosIrc, TodoModeloDeixaSair) {
  // Nenhum número da tabela pode travar a agenda: rajada e linhas/s
  // positivos, uma linha inteira na janela.
  for (int f = 0; f < quantasFamilias; ++f) {
    const TModeloIrc& m = modeloDaFamilia(static_cast<TFamiliaIrc>(f));
    EXPECT_GE(m.rajada, 1) << m.nome;
    EXPECT_GT(m.milesimosLinhas, 0) << m.nome;
    // Zero is allowed here, unlike in the two checks above: it stands for no byte limit, and
    // descreveRitmo then leaves the bytes out of its text.
    EXPECT_GE(m.bytesPorSegundo, 0) << m.nome;
    EXPECT_GE(m.janelaBytes, tamanhoLinhaIrc) << m.nome;
  }
  // A value outside the enum must fall back to the cautious model instead of reading past the
  // table.
  EXPECT_STREQ(modeloDaFamilia(static_cast<TFamiliaIrc>(99)).nome, "cauteloso");
}

// Checks ritmoComSobreposicao one key at a time. Each bit in dado lets one value of the file
// replace the model's, and the fields without a bit must keep the model's value even though
// arquivo holds something else.
TEST(ModelosIrc, AsChavesDoArquivoValemPorCimaCadaUmaSoSeDada) {
  // Numa família que soma os bytes ao tempo da linha.
  const TModeloIrc& ircu = modeloDaFamilia(familiaIrcu);
  // The byte key is expected to turn bytesSomados off. If this model did not start with it on,
  // that row would pass without proving anything.
  ASSERT_TRUE(ircu.bytesSomados);
  const TRitmo m = ritmoDoModelo(ircu);
  // The fields are rajada, milesimosLinhas, bytesPorSegundo, semRitmo, bytesSomados and msLote, in
  // that order; 1500 thousandths are 1.5 lines per second.
  const TRitmo arquivo = {7, 1500, 300, true, false, 0};
  struct {
    // A mask of ritmoDado* bits; 0 means the file gave no key, and the result must then be the
    // model's own rhythm.
    int dado;
    // The loop below compares the first five fields; msLote is left to the next test, which uses a
    // model that has batches.
    TRitmo esperado;
  } casos[] = {
      {0, m},
      {ritmoDadoRajada, {7, m.milesimosLinhas, m.bytesPorSegundo, false, true, 0}},
      {ritmoDadoLinhas, {m.rajada, 1500, m.bytesPorSegundo, false, true, 0}},
      // Bytes do arquivo são um balde à parte, como a chave diz.
      {ritmoDadoBytes, {m.rajada, m.milesimosLinhas, 300, false, false, 0}},
      {ritmoDadoSemRitmo, {m.rajada, m.milesimosLinhas, m.bytesPorSegundo, true, true, 0}},
      {ritmoDadoRajada | ritmoDadoLinhas | ritmoDadoBytes | ritmoDadoSemRitmo, arquivo},
  };
  for (const auto& c : casos) {
    TRitmo r = ritmoComSobreposicao(ircu, arquivo, c.dado);
    EXPECT_EQ(r.rajada, c.esperado.rajada) << c.dado;
    EXPECT_EQ(r.milesimosLinhas, c.esperado.milesimosLinhas) << c.dado;
    EXPECT_EQ(r.bytesPorSegundo, c.esperado.bytesPorSegundo) << c.dado;
    EXPECT_EQ(r.semRitmo, c.esperado.semRitmo) << c.dado;
    EXPECT_EQ(r.bytesSomados, c.esperado.bytesSomados) << c.dado;
  }
}

// Any of the three ritmo-* keys must bring msLote down to 0, which means a continuous bucket,
// while sem-ritmo alone keeps the model's batch interval.
TEST(ModelosIrc, NumModeloDeLotesAsChavesDeLinhasVoltamAoBaldeContinuo) {
  // O ngIRCd lê aos lotes; quem dá uma chave ritmo-* pede um balde que
  // volta aos poucos (ritmo-bytes, bytes por segundo), e sem-ritmo não
  // mexe nos lotes.
  const TModeloIrc& ng = modeloDaFamilia(familiaNgircd);
  // With a model that had no batches every row would expect 0, and the test could not tell a kept
  // interval from a cleared one.
  ASSERT_GT(ng.msLote, 0);
  const TRitmo arquivo = {2, 1000, 800, true, false, 0};
  const struct {
    int dado;
    int msLote;
  } casos[] = {
      {0, ng.msLote},
      {ritmoDadoRajada, 0},
      {ritmoDadoLinhas, 0},
      {ritmoDadoBytes, 0},
      {ritmoDadoSemRitmo, ng.msLote},
  };
  for (const auto& c : casos) EXPECT_EQ(ritmoComSobreposicao(ng, arquivo, c.dado).msLote, c.msLote) << c.dado;
  for (int f = 0; f < quantasFamilias; ++f) {
    const TModeloIrc& m = modeloDaFamilia(static_cast<TFamiliaIrc>(f));
    EXPECT_GE(m.msLote, 0) << m.nome;
    // A média que descreve os lotes é a que eles dão.
    if (m.msLote > 0) {
      // Lines per batch times 1000 gives thousandths, times 1000 again turns milliseconds into
      // seconds. For 3 lines every 500 ms that is 3 * 1000 * 1000 / 500 = 6000, or 6 lines per
      // second. The division is an integer one, so the table must hold the truncated value. The
      // condition above also keeps a zero msLote out of the divisor.
      EXPECT_EQ(m.milesimosLinhas, m.rajada * 1000 * 1000 / m.msLote) << m.nome;
    }
  }
}

// Pins the exact text, since its shape changes with the values: decimal comma, singular or plural,
// and parts that disappear when their number is zero.
TEST(ModelosIrc, ODescritoEOQueVale) {
  char texto[200];
  // With bytesSomados on, 4900 is not written as a rate but as the number of bytes that cost one
  // more second. The 3300 thousandths come out as "3,3".
  TRitmo somados = {3, 3300, 4900, false, true, 0};
  descreveRitmo(somados, {4096, 0, true}, texto, sizeof texto);
  EXPECT_STREQ(texto, "rajada 3, 3,3 linhas/s e mais 1 s a cada 4900 bytes, janela de 4096 bytes");
  TRitmo linhas = {5, 2000, 0, false, false, 0};
  // The second argument starts with the window in bytes and then in lines. A line count of 20 adds
  // "ou 20 linhas"; 0 leaves that part out.
  descreveRitmo(linhas, {8192, 20, true}, texto, sizeof texto);
  EXPECT_STREQ(texto, "rajada 5, 2 linhas/s, janela de 8192 bytes ou 20 linhas");
  TRitmo r = {4, 2000, 200, false, false, 0};
  descreveRitmo(r, {8192, 0, false}, texto, sizeof texto);
  EXPECT_STREQ(texto, "rajada 4, 2 linhas/s, 200 bytes/s, janela de 8192 bytes");
  // 500 thousandths give "0,5", and below one line the unit turns singular: "linha/s".
  TRitmo lento = {5, 500, 0, false, false, 0};
  descreveRitmo(lento, {1024, 0, true}, texto, sizeof texto);
  EXPECT_STREQ(texto, "rajada 5, 0,5 linha/s, janela de 1024 bytes");
  // A nonzero msLote switches the text to batches. rajada then also gives the lines per batch, and
  // the 1024 in bytesPorSegundo is printed as bytes per batch, not per second.
  TRitmo lotes = {3, 6000, 1024, false, false, 500};
  descreveRitmo(lotes, {16384, 0, true}, texto, sizeof texto);
  EXPECT_STREQ(texto, "rajada 3, 6 linhas/s em lotes de 3 linhas e 1024 bytes a cada 500 ms, janela de 16384 bytes");
  lotes.bytesPorSegundo = 0;
  descreveRitmo(lotes, {16384, 0, true}, texto, sizeof texto);
  EXPECT_STREQ(texto, "rajada 3, 6 linhas/s em lotes de 3 linhas a cada 500 ms, janela de 16384 bytes");
  r.semRitmo = true;
  // The capacity counts bytes and includes the NUL: 19 bytes of text fit in 20, with the cedilla
  // taking two of them. semRitmo also replaces the burst and the rates with a single phrase.
  descreveRitmo(r, {8192, 0, false}, texto, 20);
  // The literal is split because the "a" of "amento" is a hex digit and would otherwise be read as
  // part of the \xa7 escape.
  EXPECT_STREQ(texto, "sem or\xc3\xa7" "amento, jan");  // cortado na capacidade
  // With no key given the function must still write, leaving an empty string where the previous
  // description was.
  descreveSobreposicao(0, texto, sizeof texto);
  EXPECT_STREQ(texto, "");
  descreveSobreposicao(ritmoDadoLinhas, texto, sizeof texto);
  EXPECT_STREQ(texto, ", mas ritmo-linhas do arquivo manda");
  // Several keys are joined by commas with "e" before the last, and the verb goes to the plural
  // "mandam"; a single key takes "manda".
  descreveSobreposicao(ritmoDadoRajada | ritmoDadoBytes | ritmoDadoSemRitmo, texto, sizeof texto);
  EXPECT_STREQ(texto, ", mas ritmo-rajada, ritmo-bytes e sem-ritmo do arquivo mandam");
}

}  // namespace

namespace {

// alvosDoIsupport takes the tightest limit that applies to messages. PRIVMSG:4 with NOTICE:3 gives
// 3, and NAMES:1 does not count; MAXTARGETS=4 with PRIVMSG:8 gives 4.
TEST(ModelosIrc, QuantosAlvosOServidorDeixaNumaLinha) {
  const struct {
    const char* linha;
    // 0 means the line states no usable limit: no such token, a value that is not a number, or a
    // line other than 005. A TARGMAX entry with nothing after the colon is different: it means no
    // limit, and comes back as 512.
    int alvos;
  } casos[] = {
      {":irc.local 005 v5 MAXTARGETS=20 MODES=20 NAMELEN=128 :are supported by this server", 20},
      {":s 005 v TARGMAX=NAMES:1,PRIVMSG:4,NOTICE:3,JOIN: :are supported", 3},
      {":s 005 v TARGMAX=PRIVMSG:,NOTICE: :are supported", 512},
      {":s 005 v MAXTARGETS=4 TARGMAX=PRIVMSG:8 :are supported", 4},
      {":s 005 v CHANTYPES=# PREFIX=(ov)@+ :are supported", 0},
      {":s 005 v MAXTARGETS=x :are supported", 0},
      {":s 004 v s InspIRCd-3 iosw biklmnopstv", 0},
  };
  for (const auto& c : casos) {
    std::string linha = c.linha;
    TMensagemIrc m;
    ASSERT_TRUE(analisaMensagemIrc(linha.data(), static_cast<int>(linha.size()), &m)) << linha;
    // Each line is judged by itself; unlike reconheceFamilia, this call receives no earlier result
    // to build on.
    EXPECT_EQ(alvosDoIsupport(m), c.alvos) << linha;
  }
}

}  // namespace
