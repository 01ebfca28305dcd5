// Nomes de arquivo a partir do executável e divisão da linha de configuração.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "bot/configuracao.h"

namespace {

// Table-driven checks of two separate steps: turning the executable's path into a base name and
// then into file names, and cutting one configuration text into four fields whose port text is
// converted apart. The base name goes into a buffer owned by the caller, and the file names are
// built from it. The field split works inside the caller's text, so its results last only as long
// as that buffer.
struct TCasoNome {
  const char* caminho;
  const char* base;
};

// Both slash kinds separate directories, and the name ends at the first dot after the last
// separator: "robo.teste.exe" gives "robo", while dots in a directory name don't count. A leading
// dot therefore leaves an empty base.
TEST(Configuracao, NomeBaseSemDiretorioNemExtensao) {
  const TCasoNome casos[] = {
      {"robo", "robo"},
      {"./robo", "robo"},
      {"/usr/local/bin/robo.teste.exe", "robo"},
      {"C:\\Jogos\\robo.teste.exe", "robo"},
      {"c:\\a/b\\sala2.exe", "sala2"},
      {"/pasta.com.ponto/robo", "robo"},
      {".robo", ""},
      {"/x/.oculto.exe", ""},
      {"pasta/", ""},
      {"", ""},
  };
  for (const TCasoNome& c : casos) {
    char base[tamanhoBase];
    char* fim = extraiNomeBase(base, c.caminho);
    EXPECT_STREQ(base, c.base) << c.caminho;
    // The returned pointer marks the terminator, so a caller can append there without measuring
    // again.
    EXPECT_EQ(fim, base + strlen(c.base)) << c.caminho;
  }
}

TEST(Configuracao, SemArgv0ABaseFicaVazia) {
  char base[tamanhoBase];
  extraiNomeBase(base, nullptr);
  EXPECT_STREQ(base, "");
}

// Two limits apply in turn: 400 letters are cut to 299 in the base, then to 195 before the suffix,
// so the ".log" name has 199 characters.
TEST(Configuracao, BaseCortadaEm299EOsNomesEm195) {
  std::string longo = "/d/" + std::string(400, 'a') + ".exe";
  char base[tamanhoBase];
  extraiNomeBase(base, longo.c_str());
  EXPECT_EQ(strlen(base), 299u);

  TNomesArquivo nomes;
  montaNomesArquivo(&nomes, base);
  std::string corte(195, 'a');
  EXPECT_EQ(std::string(nomes.log), corte + ".log");
  EXPECT_EQ(std::string(nomes.cfg), corte + ".cfg");
  EXPECT_EQ(std::string(nomes.txt), corte + ".txt");
  EXPECT_EQ(std::string(nomes.hi), corte + ".hi");

  // Exatamente 195 bytes passam inteiros; a base vazia dá só os sufixos.
  montaNomesArquivo(&nomes, corte.c_str());
  EXPECT_EQ(std::string(nomes.cfg), corte + ".cfg");
  montaNomesArquivo(&nomes, "");
  EXPECT_STREQ(nomes.log, ".log");
  EXPECT_STREQ(nomes.hi, ".hi");
}

// Rejected rows hold null in the four fields, which are then not compared.
struct TCasoConfiguracao {
  const char* texto;
  bool aceita;
  const char* endereco;
  const char* porta;
  const char* sala;
  const char* senha;
};

TEST(Configuracao, DivisaoEmQuatroCampos) {
  const TCasoConfiguracao casos[] = {
      {"servidor 4000 sala1 segredo\n", true, "servidor", "4000", "sala1", "segredo"},
      {"  servidor   4000  sala1    segredo   quinta palavra\n", true, "servidor", "4000", "sala1", "segredo"},
      {"servidor 4000 sala1 segredo", true, "servidor", "4000", "sala1", "segredo"},
      {"servidor 4000 sala1 segredo\r\noutra linha", true, "servidor", "4000", "sala1", "segredo"},
      // A senha pode vir da linha seguinte: o fim de linha termina a sala e é consumido.
      {"servidor 4000 sala1\nsegredo\n", true, "servidor", "4000", "sala1", "segredo"},
      // TAB é byte comum de campo.
      {"servidor 4000 sala\t1 se\tgredo", true, "servidor", "4000", "sala\t1", "se\tgredo"},
      // O endereço não termina em fim de linha.
      {"servidor\n4000 sala1 segredo x", true, "servidor\n4000", "sala1", "segredo", "x"},
      // Porta vazia: só a senha é testada.
      {"servidor \n sala1 segredo", true, "servidor", "", "sala1", "segredo"},
      {"servidor 4000 sala1\n", false, nullptr, nullptr, nullptr, nullptr},
      {"servidor 4000 sala1", false, nullptr, nullptr, nullptr, nullptr},
      {"servidor 4000 sala1   \n\n", false, nullptr, nullptr, nullptr, nullptr},
      {"servidor", false, nullptr, nullptr, nullptr, nullptr},
      {"   ", false, nullptr, nullptr, nullptr, nullptr},
      {"", false, nullptr, nullptr, nullptr, nullptr},
  };
  for (const TCasoConfiguracao& c : casos) {
    char texto[tamanhoConfiguracao];
    // The split needs writable text, so the literal is copied first.
    strcpy(texto, c.texto);
    TConfiguracao campos;
    bool aceita = divideConfiguracao(texto, &campos);
    EXPECT_EQ(aceita, c.aceita) << c.texto;
    // After a refusal the fields have no expected content, so they are not read.
    if (!c.aceita || !aceita) continue;
    EXPECT_STREQ(campos.endereco, c.endereco) << c.texto;
    EXPECT_STREQ(campos.porta, c.porta) << c.texto;
    EXPECT_STREQ(campos.sala, c.sala) << c.texto;
    EXPECT_STREQ(campos.senha, c.senha) << c.texto;
    // Os campos apontam para dentro do próprio texto.
    EXPECT_GE(campos.endereco, texto);
    EXPECT_LT(campos.senha, texto + sizeof texto);
  }
}

// Only the low 16 bits remain: 70000 - 65536 = 4464, and -1 becomes 65535. Huge values match a
// clamp to the 32-bit limits first: 2147483647 ends in 65535 and -2147483648 in 0, whereas plain
// wrapping of 99999999999 would give 59391.
TEST(Configuracao, PortaComoAtoiNosDezesseisBitsBaixos) {
  const struct {
    const char* texto;
    uint16_t porta;
  } casos[] = {
      {"4000", 4000},       {"70000", 4464},    {"65535", 65535},      {"65536", 0},
      {"", 0},              {"abc", 0},         {"12abc", 12},         {"-1", 65535},
      {"+80", 80},          {"99999999999", 65535}, {"-99999999999", 0},
  };
  for (const auto& c : casos) EXPECT_EQ(convertePorta(c.texto), c.porta) << c.texto;
}

}  // namespace
