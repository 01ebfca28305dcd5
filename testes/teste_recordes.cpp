// A tabela de recordes com um agora fixo: a entrada e o envelhecimento das
// ofertas, o leitor do arquivo com suas regras de linha, a listagem na saída
// padrão e a regravação segura do arquivo.

#include "jogo/recordes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bot/texto.h"
#include "plataforma/costura.h"
#include "testes/apoio_arquivos.h"

namespace fs = std::filesystem;

namespace {

// The fixture gives each table test an empty folder and a fixed minute, and the tests check
// TRecordes from outside: its arrays, its alterado flag, what it prints and the bytes it writes.
// Data goes from the file into the constructor, through insere, out by grava and often back into a
// second table. The clock source and current folder belong to the whole process, so TearDown puts
// them back. Failed writes are staged first with real obstacles, then through costuraArquivo.
const uint32_t agoraInicial = 213773074;   // 2007-06-15 12:34
uint32_t agoraTeste = agoraInicial;
uint32_t agoraFixo() { return agoraTeste; }

struct TCasa {
  std::string nome;
  uint32_t pontos;
  uint32_t minuto;
  bool operator==(const TCasa& o) const { return nome == o.nome && pontos == o.pontos && minuto == o.minuto; }
};

std::ostream& operator<<(std::ostream& s, const TCasa& c) {
  return s << "{" << c.nome << ", " << c.pontos << ", " << c.minuto << "}";
}

// Copies places up to the first one with zero points, which marks the end. The rest must also be
// zero, or a used place after a gap would vanish from the vector unnoticed. EXPECT_EQ is used
// because the fatal ASSERT forms cannot appear in a function that returns a value.
std::vector<TCasa> casas(const TRecordes& r) {
  std::vector<TCasa> v;
  for (int i = 0; i < 10 && r.pontos[i] != 0; i++) v.push_back({r.nomes[i], r.pontos[i], r.minutos[i]});
  for (int i = static_cast<int>(v.size()); i < 10; i++) EXPECT_EQ(r.pontos[i], 0u) << "buraco na casa " << i;
  return v;
}

class Recordes : public ::testing::Test {
protected:
  // The tests name robo.hi by a relative path, so the current folder must change before a table is
  // built. Process number and test name keep simultaneous runs apart, and the first remove_all
  // clears what an interrupted run may have left.
  void SetUp() override {
    montaTabelaCaixa();
    agoraTeste = agoraInicial;
    fonteMinutoAtual = agoraFixo;
    anterior = fs::current_path();
    pasta = fs::temp_directory_path() /
            ("h4_recordes_" + std::to_string(getpid()) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(pasta);
    fs::create_directories(pasta);
    fs::current_path(pasta);
  }

  // The process leaves the temporary folder before it is deleted, and the local clock returns so
  // that later tests do not see the fixed minute.
  void TearDown() override {
    fonteMinutoAtual = minutoRelogioLocal;
    fs::current_path(anterior);
    fs::remove_all(pasta);
  }

  fs::path anterior, pasta;
};

// The day counts from zero within the year: 15 June 2007 is day 165. That adds 165 * 1440 + 12 *
// 60 + 34 = 238354 minutes to the January stamp, and 213534720 + 238354 = 213773074. The third
// case needs the 29 days of February 2000.
TEST(MinutoAtual, TresExemplos) {
  EXPECT_EQ(carimboMinuto(2007, 0, 0, 0), 213534720u);
  EXPECT_EQ(carimboMinuto(2007, 31 + 28 + 31 + 30 + 31 + 14, 12, 34), 213773074u);
  EXPECT_EQ(carimboMinuto(2000, 31 + 29, 0, 0), 209939040u);
}

// A stamp of 0 or in the future is stored as the present minute. The age limit is inclusive: 21600
// minutes, or 15 days, still enters with its own stamp, while 21601 is refused and leaves alterado
// off.
TEST_F(Recordes, CarimboDaOferta) {
  struct {
    uint32_t oferecido;
    bool entra;
    uint32_t guardado;
  } casos[] = {
      {0, true, agoraInicial},
      {agoraInicial + 5, true, agoraInicial},
      {agoraInicial - 21600, true, agoraInicial - 21600},
      {agoraInicial - 21601, false, 0},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.oferecido);
    TRecordes r("robo.hi");
    EXPECT_EQ(r.insere("Ana", 10, caso.oferecido), caso.entra);
    EXPECT_EQ(r.alterado, caso.entra);
    if (caso.entra)
      EXPECT_EQ(casas(r), (std::vector<TCasa>{{"Ana", 10, caso.guardado}}));
    else
      EXPECT_TRUE(casas(r).empty());
  }
}

// A full table shows the entry rule at its edge. A tie goes after the last place, so another 50
// falls off the end and changes nothing, while 51 takes the top, pushes n9 out and leaves n8 last.
TEST_F(Recordes, DezCasasDe50) {
  TRecordes r("robo.hi");
  for (int i = 0; i < 10; i++) ASSERT_TRUE(r.insere(("n" + std::to_string(i)).c_str(), 50, 0));
  r.alterado = false;
  EXPECT_FALSE(r.insere("x", 50, 0));
  EXPECT_FALSE(r.alterado);
  EXPECT_FALSE(r.insere("zero", 0, 0));
  EXPECT_FALSE(r.alterado);
  EXPECT_TRUE(r.insere("y", 51, 0));
  EXPECT_TRUE(r.alterado);
  std::vector<TCasa> v = casas(r);
  ASSERT_EQ(v.size(), 10u);
  EXPECT_EQ(v[0], (TCasa{"y", 51, agoraInicial}));
  EXPECT_EQ(v[9].nome, "n8");
}

// On equal points the earlier arrival keeps its advantage: 70 lands after c and d and before e.
TEST_F(Recordes, PontosIguaisVaoDepois) {
  TRecordes r("robo.hi");
  EXPECT_FALSE(r.insere("zero", 0, 0));
  const char* nomes[] = {"a", "b", "c", "d", "e"};
  uint32_t pontos[] = {100, 90, 70, 70, 60};
  for (int i = 0; i < 5; i++) r.insere(nomes[i], pontos[i], 0);
  EXPECT_TRUE(r.insere("novo", 70, 0));
  std::vector<std::string> ordem;
  for (const TCasa& c : casas(r)) ordem.push_back(c.nome + ":" + std::to_string(c.pontos));
  EXPECT_EQ(ordem, (std::vector<std::string>{"a:100", "b:90", "c:70", "d:70", "novo:70", "e:60"}));
  // Um nome longo fica com 39 bytes.
  EXPECT_TRUE(r.insere(std::string(45, 'L').c_str(), 200, 0));
  EXPECT_EQ(std::string(r.nomes[0]), std::string(39, 'L'));
}

// A false return does not mean the table stayed the same. After the jump of 700 minutes velho is
// 21700 minutes old and meio 22200, so the refused offer of zero points still removes both and
// sets alterado.
TEST_F(Recordes, OfertaQueNaoEntraAindaTiraVencidos) {
  TRecordes r("robo.hi");
  r.insere("velho", 100, agoraInicial - 21000);
  r.insere("meio", 90, agoraInicial - 21500);
  r.insere("novo", 80, agoraInicial);
  agoraTeste = agoraInicial + 700;   // velho e meio passam de 21600 minutos
  r.alterado = false;
  EXPECT_FALSE(r.insere("zero", 0, 0));
  EXPECT_TRUE(r.alterado);
  EXPECT_EQ(casas(r), (std::vector<TCasa>{{"novo", 80, agoraInicial}}));
}

// Each case compares the places kept, the flag and the listing. A bad line is skipped without
// ending the read, as E shows after four refused lines. Control bytes vanish before the numbers
// are read, so 1, TAB, 0 gives 10 points.
TEST_F(Recordes, LeitorDoArquivo) {
  const std::string s = std::to_string(agoraInicial - 10);   // carimbo recente
  struct {
    const char* descricao;
    std::string arquivo;
    std::vector<TCasa> esperado;
  } casos[] = {
      {"carimbo 0 vira agora", "0 10 Ana\r\n", {{"Ana", 10, agoraInicial}}},
      {"-1 vira o maior valor, no futuro, logo agora", "-1 10 Ana\r\n", {{"Ana", 10, agoraInicial}}},
      {"pontos -1", s + " -1 Ana\r\n", {{"Ana", 4294967295u, agoraInicial - 10}}},
      {"fora de 32 bits com sinal",
       "2147483648 10 A\r\n" + s + " 2147483648 B\r\n-2147483649 5 C\r\n99999999999999999999 5 D\r\n" + s + " 7 E\r\n",
       {{"E", 7, agoraInicial - 10}}},
      {"nome de 45 fica com 39", s + " 10 " + std::string(45, 'x') + "\r\n", {{std::string(39, 'x'), 10, agoraInicial - 10}}},
      {"nome com brancos, inteiro", "  " + s + "   10   Ana Maria  \r\n", {{"Ana Maria  ", 10, agoraInicial - 10}}},
      {"sem nome ou sem numeros nao entra", s + " 10   \r\nabc\r\n\r\n", {}},
      {"TAB some e junta", s + " 1\t0 Bia\r\n", {{"Bia", 10, agoraInicial - 10}}},
      {"CR ou LF sozinhos terminam a linha", s + " 10 A\r" + s + " 9 B\n" + s + " 8 C", 
       {{"A", 10, agoraInicial - 10}, {"B", 9, agoraInicial - 10}, {"C", 8, agoraInicial - 10}}},
      {"0x1A termina o arquivo", s + " 10 A\r\n\x1a" + s + " 9 B\r\n", {{"A", 10, agoraInicial - 10}}},
      {"vencido e recusado", std::to_string(agoraInicial - 21601) + " 10 A\r\n", {}},
      // 184 brancos, dois bytes de controle (não contam) e o resto: das 199
      // guardadas sobra "Ze" do nome.
      {"linha de 250 fica com 199",
       std::string(100, ' ') + "\t\x01" + std::string(84, ' ') + s + " 10 Zeca" + std::string(250 - 203, 'a') + "\r\n",
       {{"Ze", 10, agoraInicial - 10}}},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.descricao);
    escreveBruto("robo.hi", caso.arquivo);
    ::testing::internal::CaptureStdout();
    TRecordes r("robo.hi");
    std::string saida = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(casas(r), caso.esperado);
    // Reading does not count as a change, even when a stamp was replaced by the present minute or
    // a line was refused.
    EXPECT_FALSE(r.alterado);
    std::string listagem;
    for (const TCasa& c : caso.esperado)
      listagem += std::to_string(c.minuto) + " " + std::to_string(c.pontos) + " " + c.nome + "\n";
    EXPECT_EQ(saida, listagem);
  }
}

// Twelve lines compete for ten places: L0 with 5 points and L4 with 10 drop out. The four lines
// with 30 keep their file order. The oldest stamp is 1100 minutes back, so none leaves by age.
TEST_F(Recordes, DozeLinhasDeixamAsDezMelhores) {
  std::string arquivo;
  uint32_t pontos[12] = {5, 30, 20, 30, 10, 40, 20, 50, 30, 15, 25, 30};
  for (int i = 0; i < 12; i++)
    arquivo += std::to_string(agoraInicial - 100 * i) + " " + std::to_string(pontos[i]) + " L" + std::to_string(i) + "\r\n";
  escreveBruto("robo.hi", arquivo);
  ::testing::internal::CaptureStdout();
  TRecordes r("robo.hi");
  ::testing::internal::GetCapturedStdout();
  std::vector<std::string> ordem;
  for (const TCasa& c : casas(r)) ordem.push_back(c.nome);
  EXPECT_EQ(ordem, (std::vector<std::string>{"L7", "L5", "L1", "L3", "L8", "L11", "L10", "L2", "L6", "L9"}));
}

// The file gets CR LF endings while the listing on standard output uses LF alone. Reading the file
// back must give an equal table, stamps included.
TEST_F(Recordes, SemArquivoTabelaVaziaEPrimeiroPontoCriaOArquivo) {
  ::testing::internal::CaptureStdout();
  TRecordes r("robo.hi");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(casas(r).empty());
  ASSERT_TRUE(r.insere("Ana", 120, 0));
  ASSERT_TRUE(r.insere("Bia", 90, agoraInicial - 5));
  r.grava();
  EXPECT_FALSE(r.alterado);
  EXPECT_EQ(leBruto("robo.hi"), "213773074 120 Ana\r\n213773069 90 Bia\r\n");
  EXPECT_FALSE(fs::exists("robo.hi.tmp"));

  ::testing::internal::CaptureStdout();
  TRecordes relido("robo.hi");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "213773074 120 Ana\n213773069 90 Bia\n");
  EXPECT_EQ(casas(relido), casas(r));
}

// Uma gravação que não chega ao fim deixa o arquivo antigo inteiro e a tabela
// marcada como alterada, para a próxima tentativa.
TEST_F(Recordes, FalhaAoGravarPreservaOAntigo) {
  const std::string antigo = "213773000 50 Velho\r\n";
  escreveBruto("robo.hi", antigo);
  ::testing::internal::CaptureStdout();
  TRecordes r("robo.hi");
  ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(r.insere("Novo", 60, 0));

  fs::create_directory("robo.hi.tmp");   // o temporário não pode ser criado
  r.grava();
  EXPECT_TRUE(r.alterado);
  EXPECT_EQ(leBruto("robo.hi"), antigo);

  // Um disco cheio de verdade: o temporário aponta para /dev/full, onde o
  // que chega ao dispositivo falha com ENOSPC.
  fs::remove("robo.hi.tmp");
  ASSERT_TRUE(fs::exists("/dev/full"));
  fs::create_symlink("/dev/full", "robo.hi.tmp");
  r.grava();
  EXPECT_TRUE(r.alterado);
  EXPECT_EQ(leBruto("robo.hi"), antigo);
  // The link itself is examined, since exists would follow it to /dev/full. Had it stayed, the
  // next attempt could be sent to the same full device.
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status("robo.hi.tmp")));

  r.grava();
  EXPECT_FALSE(r.alterado);
  EXPECT_EQ(leBruto("robo.hi"), "213773074 60 Novo\r\n213773000 50 Velho\r\n");

  TRecordes longe("pasta/que/nao/existe/robo.hi");
  ASSERT_TRUE(longe.insere("Ana", 1, 0));
  longe.grava();
  EXPECT_TRUE(longe.alterado);
  EXPECT_FALSE(fs::exists("pasta"));
}

// Os passos da gravação, encenados pela costura dos arquivos: cada um que
// falha deixa o arquivo antigo byte a byte, nenhum temporário e alterado
// ligado; a tentativa seguinte, com o disco de volta, grava a tabela nova.
// A pasta só é sincronizada depois da troca, com o nome do arquivo de
// recordes; se ela falha o arquivo novo já está no lugar, mas alterado fica.
namespace falhas {
std::vector<std::string> passos;
const char* falhando = "";
// Notes the step before deciding, so a failed step is listed too. With falhando empty no step name
// matches and the system functions do the work.
bool falha(const char* passo) {
  passos.push_back(passo);
  if (std::string(passo) != falhando) return false;
  errno = ENOSPC;
  return true;
}
size_t escreve(void* f, const char* d, size_t n) { return falha("escreve") ? 0 : escreveFluxoSistema(f, d, n); }
int descarrega(void* f) { return falha("descarrega") ? -1 : descarregaFluxoSistema(f); }
int sincroniza(void* f) { return falha("sincroniza") ? -1 : sincronizaFluxoSistema(f); }
int fecha(void* f) {
  int r = fechaFluxoSistema(f);   // o fluxo se fecha de todo jeito, como no fclose
  return falha("fecha") ? -1 : r;
}
bool substitui(const char* o, const char* d) { return !falha("substitui") && substituiArquivoSistema(o, d); }
std::string pastaSincronizada;
// The name is kept before the failure is decided, so the test can check it even when this step
// fails.
bool sincronizaPasta(const char* a) {
  pastaSincronizada = a;
  return !falha("pasta") && sincronizaPastaSistema(a);
}
}  // namespace falhas

// One turn per step, plus a last one with an empty name in which nothing fails. The first grava
// puts the new content in place just in the turns for pasta and for the empty name.
TEST_F(Recordes, CadaPassoDaGravacaoQueFalhaPreservaOAntigo) {
  const std::string antigo = "213773000 50 Velho\r\n";
  const std::string novo = "213773074 60 Novo\r\n213773000 50 Velho\r\n";
  costuraArquivo = {falhas::escreve, falhas::descarrega, falhas::sincroniza,
                    falhas::fecha, falhas::substitui, falhas::sincronizaPasta};
  for (const char* passo : {"escreve", "descarrega", "sincroniza", "fecha", "substitui", "pasta", ""}) {
    SCOPED_TRACE(passo);
    // The previous turn ended with the new table on disk, so the old content has to be put back.
    escreveBruto("robo.hi", antigo);
    ::testing::internal::CaptureStdout();
    TRecordes r("robo.hi");
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(r.insere("Novo", 60, 0));
    falhas::passos.clear();
    falhas::pastaSincronizada.clear();
    falhas::falhando = passo;
    r.grava();
    falhas::falhando = "";
    const bool chegouATroca = std::string(passo) == "pasta" || *passo == '\0';
    EXPECT_EQ(casas(r), (std::vector<TCasa>{{"Novo", 60, agoraInicial}, {"Velho", 50, 213773000}}));
    EXPECT_EQ(r.alterado, *passo != '\0');
    EXPECT_EQ(leBruto("robo.hi"), chegouATroca ? novo : antigo);
    EXPECT_FALSE(fs::exists("robo.hi.tmp"));
    // Without this check a turn could pass although its step was never called. When nothing fails,
    // pasta is looked for instead.
    EXPECT_NE(std::find(falhas::passos.begin(), falhas::passos.end(), std::string(*passo ? passo : "pasta")),
              falhas::passos.end())
        << "o passo nem foi tentado";
    EXPECT_EQ(falhas::pastaSincronizada, chegouATroca ? "robo.hi" : "");
    if (chegouATroca) {
      EXPECT_EQ(falhas::passos.back(), "pasta");
    }
    // Com o disco de volta, a próxima gravação põe a tabela nova.
    r.grava();
    EXPECT_FALSE(r.alterado);
    EXPECT_EQ(leBruto("robo.hi"), novo);
  }
  restauraCosturaArquivo();
}

// Bytes de controle num nome não vão para o arquivo: um 0x1A terminaria a
// releitura ali e os recordes seguintes se perderiam.
TEST_F(Recordes, NomesSemBytesDeControleNoArquivo) {
  TRecordes r("robo.hi");
  // The literal is split because a hex escape takes in every hex digit that follows: unsplit, the
  // B would become part of the number.
  ASSERT_TRUE(r.insere("A\x1a" "B", 30, 0));
  ASSERT_TRUE(r.insere("C\rD\nE\tF", 20, 0));
  ASSERT_TRUE(r.insere("G", 10, 0));
  r.grava();
  EXPECT_EQ(leBruto("robo.hi"), "213773074 30 AB\r\n213773074 20 CDEF\r\n213773074 10 G\r\n");
  ::testing::internal::CaptureStdout();
  TRecordes relido("robo.hi");
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(casas(relido), (std::vector<TCasa>{{"AB", 30, agoraInicial}, {"CDEF", 20, agoraInicial}, {"G", 10, agoraInicial}}));
}

}  // namespace
