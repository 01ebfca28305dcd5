// A carga da lista de palavras: a gramática do arquivo, as mensagens do log
// byte a byte (CR LF no disco) e as recusas, que terminam o processo.

#include "jogo/palavras.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bot/processo.h"
#include "bot/texto.h"
#include "testes/apoio_arquivos.h"
#include "plataforma/arquivo.h"

namespace fs = std::filesystem;

namespace {

class Palavras : public ::testing::Test {
protected:
  void SetUp() override {
    montaTabelaCaixa();
    anterior = fs::current_path();
    pasta = fs::temp_directory_path() /
            ("h4_palavras_" + std::to_string(getpid()) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(pasta);
    fs::create_directories(pasta);
    fs::current_path(pasta);
    strcpy(nomePalavras, "robo.txt");
    arquivoLog = new TArquivoTexto;
    ASSERT_TRUE(arquivoLog->abreEscrita("robo.log"));
  }

  void TearDown() override {
    delete arquivoLog;
    arquivoLog = nullptr;
    delete[] ListaPalavras.entradas;
    delete[] ListaPalavras.bloco;
    ListaPalavras = {0, nullptr, nullptr};
    fs::current_path(anterior);
    fs::remove_all(pasta);
  }

  std::string log() {
    arquivoLog->descarrega();
    return leBruto("robo.log");
  }

  std::vector<std::string> entradas() {
    std::vector<std::string> v;
    for (int32_t i = 0; i < ListaPalavras.quantidade; i++) v.emplace_back(ListaPalavras.entradas[i]);
    return v;
  }

  fs::path anterior, pasta;
};

struct TCasoBom {
  const char* descricao;
  std::string arquivo;
  std::vector<std::string> entradas;
};

TEST_F(Palavras, GramaticaDoArquivo) {
  using namespace std::string_literals;
  const TCasoBom casos[] = {
      {"uma entrada, singular", "casa\r\n", {"casa"}},
      {"# dentro da entrada e comentarios", "casa # lar\r\n# casa\r\n   # casa\r\n", {"casa # lar"}},
      {"TAB separa entradas", "casa\tlar\r\n", {"casa", "lar"}},
      {"TAB e depois comentario", "casa\t# x\r\nlar\r\n", {"casa", "lar"}},
      {"brancos do fim ficam", "casa  \r\n", {"casa  "}},
      {"ultima linha sem fim de linha", "casa\r\nlar", {"casa", "lar"}},
      {"CR sozinho nao termina comentario", "# x\r fora\r\ncasa\r\n", {"casa"}},
      {"CR sozinho termina entrada", "casa\rlar\r\n", {"casa", "lar"}},
      {"NUL termina a entrada", "ca\0sa\r\n"s, {"ca", "sa"}},
      {"entrada pode comecar por =", "=igual\r\n", {"=igual"}},
      {"0x1A termina o arquivo", "casa\r\n\x1a" "lar\r\n", {"casa"}},
      {"linhas vazias e brancos no inicio", "\r\n   casa\r\n\r\n\t lar\r\n", {"casa", "lar"}},
      {"ordem do arquivo depois da checagem", "zebra\r\nabelha = bee\r\nmacaco\r\nabacate\r\n",
       {"zebra", "abelha = bee", "macaco", "abacate"}},
  };
  for (const TCasoBom& caso : casos) {
    SCOPED_TRACE(caso.descricao);
    TearDown();
    SetUp();
    escreveBruto("robo.txt", caso.arquivo);
    carregaPalavras();
    EXPECT_EQ(entradas(), caso.entradas);
    std::string esperado = "robo.txt: Ao todo " + std::to_string(caso.entradas.size()) + " palavra" +
                           (caso.entradas.size() == 1 ? "" : "s") + "\r\n";
    EXPECT_EQ(log(), esperado);
    // Um só bloco: cada entrada logo depois do NUL da anterior.
    for (size_t i = 1; i < caso.entradas.size(); i++)
      EXPECT_EQ(ListaPalavras.entradas[i], ListaPalavras.entradas[i - 1] + caso.entradas[i - 1].size() + 1);
  }
}

struct TCasoRuim {
  const char* descricao;
  std::string arquivo;
  std::string log;
};

TEST_F(Palavras, RecusasTerminamComStatus1) {
  const TCasoRuim casos[] = {
      {"arquivo vazio", "", "robo.txt: Ao todo 0 palavras\r\nDeve definir pelo menos uma palavra\r\n"},
      {"so comentarios e brancos", "# x\r\n   \r\n\r\n  # y\r\n",
       "robo.txt: Ao todo 0 palavras\r\nDeve definir pelo menos uma palavra\r\n"},
      {"caixa diferente", "Casa\r\ncasa\r\n", "robo.txt: Ao todo 2 palavras\r\nrobo.txt: Palavra repetida: Casa\r\n"},
      {"so a primeira palavra conta", "casa = lar\r\nCASA verde\r\n",
       "robo.txt: Ao todo 2 palavras\r\nrobo.txt: Palavra repetida: casa = lar\r\n"},
      {"maiuscula acentuada", "\xc1vila\r\n\xe1vila\r\n",
       "robo.txt: Ao todo 2 palavras\r\nrobo.txt: Palavra repetida: \xc1vila\r\n"},
      {"tres iguais dao duas linhas", "casa 1\r\nzebra\r\ncasa 2\r\nCASA 3\r\n",
       "robo.txt: Ao todo 4 palavras\r\nrobo.txt: Palavra repetida: casa 1\r\nrobo.txt: Palavra repetida: casa 2\r\n"},
      {"dois grupos, na ordem ordenada", "b 1\r\na 1\r\nb 2\r\na 2\r\n",
       "robo.txt: Ao todo 4 palavras\r\nrobo.txt: Palavra repetida: a 1\r\nrobo.txt: Palavra repetida: b 1\r\n"},
  };
  for (const TCasoRuim& caso : casos) {
    SCOPED_TRACE(caso.descricao);
    TearDown();
    SetUp();
    escreveBruto("robo.txt", caso.arquivo);
    EXPECT_EXIT(carregaPalavras(), ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(log(), caso.log);
  }
}

// A procura de repetidas compara prefixos de 4 bytes já dobrados e só vai
// ao texto quando eles empatam: listas sorteadas de um alfabeto pequeno, com
// muitas palavras de prefixo igual, curtas e longas, em caixas e acentos
// diferentes, têm de dar as linhas de uma ordenação estável, par a par. O
// esperado não passa pela dobra do robô: cada letra do alfabeto já traz sua
// forma dobrada, e a ordem é a dos bytes dobrados (á, 0xE1, depois de z).
TEST_F(Palavras, RepetidasComoNaOrdenacaoEstavel) {
  struct { const char* letra; unsigned char dobrada; } letras[] = {
      {"a", 'a'}, {"A", 'a'}, {"b", 'b'}, {"\xe1", 0xe1}, {"\xc1", 0xe1}, {"c", 'c'}, {"z", 'z'}, {"Z", 'z'},
  };
  const unsigned quantasLetras = sizeof letras / sizeof letras[0];
  unsigned x = 99;
  auto sorteia = [&x](unsigned n) {
    x = x * 1103515245u + 12345u;
    return (x >> 8) % n;
  };
  for (int caso = 0; caso < 12; caso++) {
    SCOPED_TRACE(caso);
    struct TEntrada {
      std::string texto;
      std::string chave;   // a primeira palavra, dobrada à mão
    };
    std::vector<TEntrada> lista;
    std::string arquivo;
    int n = 50 + static_cast<int>(sorteia(250));
    for (int i = 0; i < n; i++) {
      TEntrada e;
      unsigned tamanho = 1 + sorteia(7);
      for (unsigned k = 0; k < tamanho; k++) {
        unsigned l = sorteia(quantasLetras);
        e.texto += letras[l].letra;
        e.chave += static_cast<char>(letras[l].dobrada);
      }
      if (sorteia(2)) e.texto += " " + std::to_string(i);
      lista.push_back(e);
      arquivo += e.texto + "\r\n";
    }
    // Ordenação por inserção, estável por construção: cada entrada vai depois
    // de todas as de chave menor ou igual.
    std::vector<const TEntrada*> ordenada;
    for (const TEntrada& e : lista) {
      size_t k = ordenada.size();
      while (k > 0 && std::lexicographical_compare(
                          e.chave.begin(), e.chave.end(), ordenada[k - 1]->chave.begin(), ordenada[k - 1]->chave.end(),
                          [](char p, char q) { return static_cast<unsigned char>(p) < static_cast<unsigned char>(q); }))
        k--;
      ordenada.insert(ordenada.begin() + static_cast<long>(k), &e);
    }
    std::string esperado = "robo.txt: Ao todo " + std::to_string(n) + " palavras\r\n";
    bool repetida = false;
    for (size_t k = 0; k + 1 < ordenada.size(); k++) {
      if (ordenada[k]->chave != ordenada[k + 1]->chave) continue;
      esperado += "robo.txt: Palavra repetida: " + ordenada[k]->texto + "\r\n";
      repetida = true;
    }
    ASSERT_TRUE(repetida);
    TearDown();
    SetUp();
    escreveBruto("robo.txt", arquivo);
    EXPECT_EXIT(carregaPalavras(), ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(log(), esperado);
  }
}

TEST_F(Palavras, ArquivoQueNaoAbre) {
  EXPECT_EXIT(carregaPalavras(), ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(log(), std::string("Abrindo arquivo robo.txt: ") + strerror(ENOENT) + "\r\n");
}

// Um arquivo que não volta ao início (um cano) lê nada na segunda passagem:
// é o mesmo que um arquivo que mudou entre as duas.
TEST_F(Palavras, PassagensDiferentes) {
  int cano[2];
  ASSERT_EQ(pipe(cano), 0);
  const char conteudo[] = "casa\nlar\n";
  ASSERT_EQ(write(cano[1], conteudo, sizeof conteudo - 1), static_cast<ssize_t>(sizeof conteudo - 1));
  close(cano[1]);
  snprintf(nomePalavras, sizeof nomePalavras, "/proc/self/fd/%d", cano[0]);
  EXPECT_EXIT(carregaPalavras(), ::testing::ExitedWithCode(1), "");
  close(cano[0]);
  EXPECT_EQ(log(), std::string(nomePalavras) + ": Ao todo 2 palavras\r\nProblema lendo arquivo (bytes 9 != 0)\r\n");
}

TEST_F(Palavras, BuscaEmListaOrdenada) {
  // Listas de 1 a 9 entradas em ordem: cada uma é achada pela primeira
  // palavra, em qualquer caixa; as ausentes (antes, entre, depois) dão -1.
  const char* todas[] = {"b", "d = x", "f", "h", "j k", "l", "n", "p", "r"};
  for (int n = 1; n <= 9; n++) {
    SCOPED_TRACE(n);
    TearDown();
    SetUp();
    std::string texto;
    for (int i = 0; i < n; i++) texto += std::string(todas[i]) + "\r\n";
    escreveBruto("robo.txt", texto);
    carregaPalavras();
    for (int i = 0; i < n; i++) {
      std::string procura(1, static_cast<char>(todas[i][0] - 'a' + 'A'));
      EXPECT_EQ(buscaPalavra((procura + " outra").c_str()), i);
      std::string antes(1, static_cast<char>(todas[i][0] - 1));
      EXPECT_EQ(buscaPalavra(antes.c_str()), -1);
    }
    EXPECT_EQ(buscaPalavra("z"), -1);
  }
}

}  // namespace
