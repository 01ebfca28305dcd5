#include "jogo/dialogo.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <unistd.h>
#include <vector>

#include "bot/sala.h"
#include "bot/texto.h"
#include "jogo/jogador.h"
#include "jogo/palavras.h"
#include "jogo/recordes.h"
#include "plataforma/sorteio.h"
#include "testes/apoio_pagina.h"
#include "testes/captura.h"

// O relógio de calendário do jogo é o do teste: o ligador troca time por
// __wrap_time neste executável (testes/CMakeLists.txt), e ele só anda quando
// um teste manda; um segundo que vira entre dois passos não muda nada.
namespace {
time_t agoraCalendario = 0;
}

extern "C" time_t __wrap_time(time_t* t) {
  if (t != nullptr) *t = agoraCalendario;
  return agoraCalendario;
}

namespace {

const std::string pergunta = "ana Voc\xea \xe9 homem ou mulher? Tecle O ou A.";
const std::string instrucao = "ana Escreva para mim todas as palavras que eu escrever para voc\xea.";

class Dialogo : public ::testing::Test {
protected:
  void SetUp() override {
    montaTabelaCaixa();
    agoraCalendario = 1181910840;   // 2007-06-15 12:34 UTC
    char modelo[] = "/tmp/teste_dialogoXXXXXX";
    const char* p = mkdtemp(modelo);
    pasta = p ? p : "/tmp";
    arquivoHi = pasta + "/robo.hi";
    recordes = new TRecordes(arquivoHi.c_str());
    Nome16 nome;
    preencheNome(nome, "praca", 16);
    sala = new TSala(nome);
    sala->jogoAtivo = true;
  }

  void TearDown() override {
    delete sala;
    delete recordes;
    recordes = nullptr;
    std::remove(arquivoHi.c_str());
    rmdir(pasta.c_str());
    ListaPalavras.quantidade = 0;
    ListaPalavras.entradas = nullptr;
  }

  void lista(const std::vector<std::string>& entradas) {
    // A ordem de cada jogador tem o tamanho da lista: o antigo sai antes.
    delete jogador;
    jogador = nullptr;
    textos = entradas;
    ponteiros.clear();
    for (auto& t : textos) ponteiros.push_back(&t[0]);
    ListaPalavras.quantidade = static_cast<int32_t>(textos.size());
    ListaPalavras.entradas = ponteiros.data();
    Nome16 nome;
    preencheNome(nome, "ana", 16);
    jogador = TJogador::cria(nome, sala);
    limpaCaptura();
  }

  // Lista de n entradas distintas "w0", "w1", ...
  void listaNumerada(int n) {
    std::vector<std::string> v;
    for (int i = 0; i < n; ++i) v.push_back("w" + std::to_string(i));
    lista(v);
  }

  std::vector<std::string> joga(const char* texto) {
    limpaCaptura();
    jogador->joga(texto);
    std::vector<std::string> linhas = linhasCapturadas;
    limpaCaptura();
    return linhas;
  }

  static bool existe(const std::string& caminho) {
    std::FILE* f = std::fopen(caminho.c_str(), "rb");
    if (f == nullptr) return false;
    std::fclose(f);
    return true;
  }

  // A palavra mostrada por último, sem o nome e sem o resto.
  static std::string palavraDe(const std::string& linha) {
    std::string t = linha.substr(4);
    return t.substr(0, t.find(' '));
  }

  // Maiúsculas Latin-1, acentuadas incluídas.
  static std::string maiuscula(const std::string& s) {
    std::string r = s;
    for (char& c : r) {
      unsigned char u = static_cast<unsigned char>(c);
      if (u >= 'a' && u <= 'z') c = static_cast<char>(u - 32);
      if (u >= 0xe0 && u != 0xf7 && u != 0xff) c = static_cast<char>(u - 0x20);
    }
    return r;
  }

  std::string pasta, arquivoHi;
  TSala* sala = nullptr;
  TJogador* jogador = nullptr;
  std::vector<std::string> textos;
  std::vector<char*> ponteiros;
};

// As contas do nível com os valores trabalhados à mão a partir das fórmulas
// (teto T = ((N + 29) / 30) * 40; base x = L - T a partir de T, senão L mod 40;
// quedas 13x / (x + 60) e 30x / (x + 50); 1.0 ou 2.0 a mais a partir de 40),
// para listas de vários tamanhos. 30 e 60 estão aqui porque é nos múltiplos
// de 30 que um teto contado com um bloco a mais muda o resultado; com 100
// palavras, não.
TEST_F(Dialogo, TetoEBaseDoCastigo) {
  struct { int n, teto; } tetos[] = {
      {1, 40}, {29, 40}, {30, 40}, {31, 80}, {59, 80}, {60, 80}, {61, 120}, {90, 120}, {100, 160},
  };
  for (const auto& c : tetos) EXPECT_EQ(tetoFaixa(c.n), c.teto) << c.n;
  struct { int n; double nivel; int x; } bases[] = {
      {1, 0.0, 0},     {1, 39.9, 39},   {1, 40.0, 0},    {1, 41.0, 1},     {1, 200.0, 160},
      {30, 39.0, 39},  {30, 40.0, 0},   {30, 45.5, 5},   {30, 85.0, 45},   {30, 100.0, 60},
      {31, 50.0, 10},  {31, 80.0, 0},   {31, 81.5, 1},
      {60, 79.0, 39},  {60, 80.0, 0},   {60, 125.0, 45},
      {100, 159.0, 39}, {100, 160.0, 0}, {100, 170.0, 10},
  };
  for (const auto& c : bases) EXPECT_EQ(baseCastigo(c.nivel, c.n), c.x) << c.n << " " << c.nivel;
}

TEST_F(Dialogo, NivelDepoisDeErrar) {
  struct Caso { int n; double antes; bool segundo; double depois; const char* texto; } casos[] = {
      // N = 100, T = 160: a tabela trabalhada.
      {100, 3.0, false, 3.0, "ana Errado; N\xedvel 3"},
      {100, 45.0, false, 43.0, "ana Errado; N\xedvel 43"},
      {100, 43.0, true, 40.0, "ana Errado novamente; N\xedvel 40;  w 0"},
      {100, 39.0, true, 26.0, "ana Errado novamente; N\xedvel 26;  w 0"},
      {100, 40.0, false, 39.0, "ana Errado; N\xedvel 39"},
      {100, 170.0, true, 163.0, "ana Errado novamente; N\xedvel 163;  w 0"},
      {100, 40.5, false, 39.5, "ana Errado; N\xedvel 39"},
      {100, 0.0, true, 0.0, "ana Errado novamente; N\xedvel 0;  w 0"},
      // N = 30, T = 40: 100 - 1 - 13*60/120; 100 - 2 - 30*60/110; abaixo e no teto.
      {30, 100.0, false, 93.0, "ana Errado; N\xedvel 93"},
      {30, 100.0, true, 82.0, "ana Errado novamente; N\xedvel 82;  w 0"},
      {30, 39.0, false, 34.0, "ana Errado; N\xedvel 34"},
      {30, 40.0, true, 38.0, "ana Errado novamente; N\xedvel 38;  w 0"},
      // N = 60, T = 80: 125 - 1 - 13*45/105; 125 - 2 - 30*45/95; 79 - 2 - 30*39/89.
      {60, 125.0, false, 119.0, "ana Errado; N\xedvel 119"},
      {60, 125.0, true, 109.0, "ana Errado novamente; N\xedvel 109;  w 0"},
      {60, 79.0, true, 64.0, "ana Errado novamente; N\xedvel 64;  w 0"},
      {60, 80.0, false, 79.0, "ana Errado; N\xedvel 79"},
      // N = 1, T = 40: 200 - 2 - 30*160/210.
      {1, 200.0, true, 176.0, "ana Errado novamente; N\xedvel 176;  w 0"},
      {1, 2.5, false, 2.5, "ana Errado; N\xedvel 2"},
  };
  int n = 0;
  for (const Caso& caso : casos) {
    SCOPED_TRACE(std::to_string(caso.n) + " " + std::to_string(caso.antes));
    if (caso.n != n) listaNumerada(n = caso.n);
    jogador->fase = caso.segundo ? faseRepeticao : fasePalavra;
    jogador->nivel = caso.antes;
    jogador->posicao = 0;
    jogador->erros = 0;
    jogador->acertos = 0;
    jogador->terminou = true;
    for (int i = 0; i < n; ++i) jogador->ordem[i] = i;
    std::vector<std::string> linhas = joga("errado");
    EXPECT_EQ(jogador->nivel, caso.depois);
    EXPECT_EQ(nivelAposErro(caso.antes, caso.n, caso.segundo), caso.depois);
    EXPECT_EQ(jogador->erros, 1);
    EXPECT_EQ(jogador->fase, caso.segundo ? fasePalavra : faseRepeticao);
    ASSERT_EQ(linhas.size(), 2u);
    EXPECT_EQ(linhas[0], caso.texto);
    // O primeiro erro mostra de novo a mesma entrada.
    if (!caso.segundo) {
      EXPECT_EQ(linhas[1], "ana w0 ");
    }
  }
}

TEST_F(Dialogo, TituloEFimDoJogo) {
  struct Caso { int n, l, indice; bool fim; } casos[] = {
      {1, 0, 0, false},    {1, 1, 7, false},     {1, 2, 10, true},     {1, 500, 10, true},
      {20, 0, 0, false},   {20, 26, 9, false},   {20, 27, 10, true},   {20, 9, 3, false},
      {100, 13, 0, false}, {100, 14, 1, false},  {100, 133, 9, false}, {100, 134, 10, true},
      {100, 1000, 10, true}, {3, 3, 7, false},    {3, 4, 10, true},     {40, 53, 9, false},
      {40, 54, 10, true},
  };
  for (const Caso& c : casos) {
    EXPECT_EQ(indiceTitulo(c.l, c.n), c.indice) << c.n << " " << c.l;
    EXPECT_EQ(fimDeJogo(c.l, c.n), c.fim) << c.n << " " << c.l;
  }
  EXPECT_STREQ(titulos[1][0], "Escravo");
  EXPECT_STREQ(titulos[1][1], "Escrava");
  EXPECT_STREQ(titulos[3][1], "Pe\xe3o");
  EXPECT_STREQ(titulos[9][1], "Rainha");
  EXPECT_STREQ(titulos[10][0], "Deus");
}

TEST_F(Dialogo, Pontos) {
  struct Caso { int n, erros, s, pontos; } casos[] = {
      {100, 0, 100, 0},          // s <= n não pontua
      {100, 0, 101, 13168},      // 1330000 / 101
      {100, 2, 200, 6333},       // 1330000 / 210
      {1, 0, 2, 5000},           // 10000 / 2
      {20, 3, 50, 4000},         // 260000 / 65
      {161061, 0, 161062, 13333},
      {200000, 0, 200001, 13333},   // além de 32 bits no numerador
      {2000000, 10, 4000000, 6666},
  };
  for (const Caso& c : casos)
    EXPECT_EQ(calculaPontos(c.n, c.erros, c.s), c.pontos) << c.n << " " << c.erros << " " << c.s;
}

TEST_F(Dialogo, TextoMostrado) {
  const std::string a98(98, 'a'), a97(97, 'a'), a96(96, 'a'), a99(99, 'a');
  struct Caso { std::string entrada; int sorteio; std::string mostrado; } casos[] = {
      {"gato", 0, "gato "},
      {"gato  ", 7, "gato "},
      {"gato = cat", 3, "gato = cat"},
      {"gato=cat", 0, "gato =cat"},
      {"gato Gato GATO", 0, "gato "},
      {"gato Gato GATO", 1, "Gato "},
      {"gato Gato GATO", 2, "GATO "},
      {"gato Gato GATO", 255, "gato "},
      {"gato felino = animal", 0, "gato = animal"},
      {"gato felino = animal", 1, "felino = animal"},
      {"gato   felino=animal", 3, "felino =animal"},
      {a98 + " = resto", 0, a98},
      {a99, 0, a98},
      {a97 + " = resto", 0, a97},
      {a96 + " = resto", 0, a96 + " "},
      {"gato = " + a99, 0, "gato = " + std::string(90, 'a')},
      // Sem alternativa nada se sorteia: só o resto.
      {"=cat", 200, "=cat"},
      {"= gato felino", 1, "= gato felino"},
      {"=" + a99, 0, "=" + std::string(96, 'a')},
  };
  for (const Caso& c : casos) {
    for (auto monta : {montaPalavraMostrada, montaPalavraMostradaPorBytes}) {
      char buffer[100];
      std::memset(buffer, 'X', sizeof buffer);
      char* fim = monta(buffer, c.entrada.c_str(), static_cast<uint8_t>(c.sorteio));
      EXPECT_EQ(std::string(buffer), c.mostrado) << c.entrada << " / " << c.sorteio;
      EXPECT_EQ(fim, buffer + c.mostrado.size());
    }
  }
}

// O atalho de 8 em 8 bytes da palavra mostrada e o caminho byte a byte dão o
// mesmo texto e o mesmo fim em toda entrada: as de uma alternativa só (o
// atalho), as que ele manda ao caminho byte a byte (mais alternativas,
// nenhuma, alternativas longas), com o tamanho da alternativa em torno de 8,
// 16 e dos cortes de 96 a 99 caracteres, com "=", brancos e Latin-1. Cada
// entrada acaba rente a uma página protegida, de 0 a 8 bytes antes dela:
// assim os 8 bytes lidos ora cabem na página, ora cruzariam o fim dela, e
// uma leitura além da página derruba o teste.
TEST_F(Dialogo, PalavraMostradaDeOitoEmOitoIgualAByteAByte) {
  TPaginaGuardada pagina;
  ASSERT_TRUE(pagina.pronta());
  std::vector<std::string> entradas = {
      "", "g", "gato", "gatinho", "gatinhos", "gatinhoss", "abcdefghijklmno", "abcdefghijklmnop",
      "abcdefghijklmnopq", "gato ", "gato   ", "gato = cat", "gato=cat", "gato =", "gato=", "gato  = a b",
      "gato Gato GATO", "gato felino = animal", "gato   felino=animal", "gato gato ", " gato", "  gato = x",
      "=", "=cat", "= gato felino", "\xc1rvore \xe1rvore", "cora\xe7\xe3o", "cora\xe7\xe3o = heart",
      "ma\xe7\xe3 Ma\xe7\xe3 = apple", "a\tb", "a#b = c", "abcdefgh ijklmnop", "abcdefgh=ijklmnop",
  };
  for (size_t tamanho : {7u, 8u, 9u, 88u, 89u, 90u, 91u, 95u, 96u, 97u, 98u, 99u, 100u, 120u}) {
    const std::string longa(tamanho, 'a');
    entradas.push_back(longa);
    entradas.push_back(longa + " ");
    entradas.push_back(longa + " = resto");
    entradas.push_back(longa + "=resto");
    entradas.push_back(longa + " outra");
    entradas.push_back("gato " + longa);
    entradas.push_back("gato = " + longa);
    entradas.push_back("=" + longa);
  }
  const int sorteios[] = {0, 1, 2, 3, 7, 128, 255};
  for (const std::string& entrada : entradas) {
    for (size_t folga = 0; folga <= 8; ++folga) {
      const char* e = pagina.rente(entrada, folga);
      for (int sorteio : sorteios) {
        char atalho[100], sempre[100];
        std::memset(atalho, 'X', sizeof atalho);
        std::memset(sempre, 'Y', sizeof sempre);
        char* fimAtalho = montaPalavraMostrada(atalho, e, static_cast<uint8_t>(sorteio));
        char* fimSempre = montaPalavraMostradaPorBytes(sempre, e, static_cast<uint8_t>(sorteio));
        EXPECT_EQ(std::string(atalho), std::string(sempre)) << entrada << " / " << sorteio << " / " << folga;
        EXPECT_EQ(fimAtalho - atalho, fimSempre - sempre) << entrada << " / " << sorteio << " / " << folga;
      }
    }
  }
}

// O erro e o aviso montados direto dão os bytes de formata com os formatos
// do jogo, para todo título, nomes de 1 a 16 letras (o de 16 sem branco
// depois) e níveis de um a dez algarismos.
TEST_F(Dialogo, ErroEAvisoIguaisAoFormata) {
  Nome16 nomes[4];
  preencheNome(nomes[0], "a", 16);
  preencheNome(nomes[1], "ana", 16);
  preencheNome(nomes[2], "Jo\xe3oDaSilva", 16);
  std::memcpy(nomes[3], "abcdefghijklmnop", 16);
  const int32_t niveis[] = {0, 7, 9, 10, 39, 40, 99, 100, 163, 1000, 99999, 2147483647};
  for (int32_t l : niveis) {
    char direto[100], esperado[100];
    char* fim = montaErro(direto, l);
    char* fimEsperado = formata(esperado, tamanhoTextoJogo, "Errado; N\xedvel %d", l);
    EXPECT_EQ(std::string(direto), std::string(esperado)) << l;
    EXPECT_EQ(fim - direto, fimEsperado - esperado) << l;
    for (const auto& linha : titulos) {
      for (const char* titulo : linha) {
        for (const Nome16& nome : nomes) {
          fim = montaAviso(direto, titulo, nome, l);
          fimEsperado = formata(esperado, tamanhoTextoJogo, "Aviso a todos: %s %t \xe9 n\xedvel %d", titulo, nome, l);
          EXPECT_EQ(std::string(direto), std::string(esperado)) << titulo << " " << l;
          EXPECT_EQ(fim - direto, fimEsperado - esperado) << titulo << " " << l;
        }
      }
    }
  }
}

TEST_F(Dialogo, CorrecaoSoletrada) {
  const std::string longa(60, 'x');
  struct Caso { int l; std::string entrada; std::string texto; } casos[] = {
      {3, "gato", "Errado novamente; N\xedvel 3;  g a t o"},
      {3, "gato=cat felino", "Errado novamente; N\xedvel 3;  g a t o = c a t"},
      {40, longa, "Errado novamente; N\xedvel 40; " + std::string(35 * 2, ' ')},
      {3, longa, "Errado novamente; N\xedvel 3; " + std::string(35 * 2, ' ')},
  };
  for (Caso& c : casos) {
    // Os pares " x" das palavras longas.
    if (c.entrada == longa)
      for (size_t i = c.texto.size() - 70; i < c.texto.size(); i += 2) c.texto[i + 1] = 'x';
    char buffer[100];
    char* fim = montaCorrecao(buffer, c.l, c.entrada.c_str());
    EXPECT_EQ(std::string(buffer), c.texto) << c.l << " " << c.entrada;
    EXPECT_EQ(fim, buffer + c.texto.size());
    EXPECT_LE(c.texto.size(), 98u);
  }
}

TEST_F(Dialogo, RecordesEDesistenciaEmTodaFase) {
  listaNumerada(45);
  const char* pedidos[] = {"rr", "RR", "Rr x", "rR  "};
  const char* desistencias[] = {"dd", "DD", "Dd x"};
  for (int comRecordes = 0; comRecordes < 2; ++comRecordes) {
    if (comRecordes) {
      ASSERT_TRUE(recordes->insere("bia", 50, 0));
      ASSERT_TRUE(recordes->insere("ana", 30, 0));
    }
    std::vector<std::string> esperado;
    if (comRecordes)
      esperado = {"ana R\xe9" "cordes dos \xfaltimos 15 dias", "ana 50 bia", "ana 30 ana"};
    else
      esperado = {"ana N\xe3o h\xe1 r\xe9" "cordes"};
    for (uint8_t fase : {faseSexo, fasePalavra, faseRepeticao}) {
      for (const char* pedido : pedidos) {
        jogador->fase = fase;
        jogador->nivel = 12.0;
        jogador->posicao = 3;
        EXPECT_EQ(joga(pedido), esperado) << pedido;
        EXPECT_EQ(jogador->fase, fase);
        EXPECT_EQ(jogador->nivel, 12.0);
        EXPECT_EQ(jogador->posicao, 3);
      }
    }
  }
  for (uint8_t fase : {faseSexo, fasePalavra, faseRepeticao}) {
    for (const char* d : desistencias) {
      jogador->fase = fase;
      jogador->nivel = 12.0;
      EXPECT_EQ(joga(d), std::vector<std::string>{pergunta});
      EXPECT_EQ(jogador->fase, faseSexo);
      EXPECT_EQ(jogador->nivel, 12.0);
    }
  }
  // "rrr" e "ddd" são textos como os outros.
  jogador->fase = faseSexo;
  EXPECT_EQ(joga("rrr"), std::vector<std::string>{pergunta});
  jogador->fase = fasePalavra;
  std::vector<std::string> linhas = joga("ddd");
  ASSERT_EQ(linhas.size(), 2u);
  EXPECT_EQ(linhas[0], "ana Errado; N\xedvel 10");
}

TEST_F(Dialogo, RespostaDeSexo) {
  listaNumerada(45);
  struct Caso { const char* texto; char sexo; } casos[] = {
      {"Ol\xe1", 'o'}, {"abc", 'a'}, {"O", 'o'}, {"A x", 'a'}, {"", 0}, {"x", 0}, {" o", 0},
  };
  for (const Caso& c : casos) {
    jogador->fase = faseSexo;
    jogador->nivel = 7.0;
    jogador->terminou = true;
    std::vector<std::string> linhas = joga(c.texto);
    if (c.sexo == 0) {
      EXPECT_EQ(linhas, std::vector<std::string>{pergunta}) << c.texto;
      EXPECT_EQ(jogador->fase, faseSexo);
      continue;
    }
    ASSERT_EQ(linhas.size(), 2u) << c.texto;
    EXPECT_EQ(linhas[0], instrucao);
    EXPECT_EQ(linhas[1], "ana " + std::string(ListaPalavras.entradas[jogador->ordem[jogador->posicao]]) + " ");
    EXPECT_EQ(jogador->sexo, c.sexo);
    EXPECT_EQ(jogador->fase, fasePalavra);
    EXPECT_EQ(jogador->nivel, 0.0);
    EXPECT_FALSE(jogador->terminou);
    EXPECT_EQ(jogador->posicao, 0);
    EXPECT_EQ(jogador->ultima, 0);
    EXPECT_LT(jogador->ordem[0], 30);
  }
}

TEST_F(Dialogo, JogoInteiroComAvisoEPontos) {
  // Vinte entradas: acentuadas, com resto e com alternativas que só mudam a
  // caixa, para que a palavra mostrada seja sempre uma resposta certa.
  std::vector<std::string> v = {"\xe1rvore", "ma\xe7\xe3", "p\xe9 = parte do corpo", "casa CASA Casa",
                                "cora\xe7\xe3o"};
  for (int i = 0; v.size() < 20; ++i) v.push_back("palavra" + std::to_string(i) + " = resto");
  lista(v);
  std::vector<std::string> linhas = joga("a");
  ASSERT_EQ(linhas.size(), 2u);
  EXPECT_EQ(jogador->inicio, agoraCalendario);
  semeiaSorteio(3);
  for (int resposta = 1; resposta <= 28; ++resposta) {
    std::string palavra = palavraDe(linhas.back());
    // Caixa trocada e palavras a mais não contam.
    if (resposta % 3 == 1) palavra = maiuscula(palavra);
    if (resposta % 3 == 2) palavra += " extra";
    if (resposta == 27) agoraCalendario += 100000;
    linhas = joga(palavra.c_str());
    std::vector<std::string> extras(linhas.begin(), linhas.end() - 1);
    std::vector<std::string> esperado;
    if (resposta == 9) esperado = {"praca Aviso a todos: Pe\xe3o ana \xe9 n\xedvel 9"};
    if (resposta == 19) esperado = {"praca Aviso a todos: Mestra ana \xe9 n\xedvel 19"};
    // 260000 / (0 * 5 + 100000).
    if (resposta == 27) esperado = {"ana Parab\xe9ns! Voc\xea fez 2 pontos e foi para a lista de recordistas."};
    EXPECT_EQ(extras, esperado) << "resposta " << resposta;
    EXPECT_EQ(jogador->acertos, resposta);
  }
  EXPECT_EQ(recordes->pontos[0], 2u);
  EXPECT_STREQ(recordes->nomes[0], "ana");
  EXPECT_FALSE(recordes->alterado);
  EXPECT_TRUE(existe(arquivoHi));

  // Novo jogo, terminado depressa: zero pontos, tabela intacta.
  std::remove(arquivoHi.c_str());
  EXPECT_EQ(joga("dd"), std::vector<std::string>{pergunta});
  linhas = joga("o");
  agoraCalendario += 20;   // 20 segundos para 20 palavras: não passa de N
  for (int resposta = 1; resposta <= 27; ++resposta) linhas = joga(palavraDe(linhas.back()).c_str());
  ASSERT_EQ(linhas.size(), 2u);
  EXPECT_EQ(linhas[0], "ana Parab\xe9ns! Voc\xea fez 0 pontos.");
  EXPECT_EQ(recordes->pontos[1], 0u);
  EXPECT_FALSE(existe(arquivoHi));
}

TEST_F(Dialogo, ErrosMostramAMesmaPalavraEDepoisOutra) {
  listaNumerada(45);
  semeiaSorteio(21);
  std::vector<std::string> linhas = joga("o");
  std::string mostrado = linhas.back();
  int falhada = jogador->ordem[jogador->posicao];
  linhas = joga("nada");
  EXPECT_EQ(linhas, (std::vector<std::string>{"ana Errado; N\xedvel 0", mostrado}));
  linhas = joga("nada");
  ASSERT_EQ(linhas.size(), 2u);
  std::string soletrada;
  for (char c : std::string(ListaPalavras.entradas[falhada])) soletrada += std::string(" ") + c;
  EXPECT_EQ(linhas[0], "ana Errado novamente; N\xedvel 0; " + soletrada);
  EXPECT_EQ(jogador->posicao, 0);
  EXPECT_NE(jogador->ordem[0], falhada);
  EXPECT_EQ(jogador->erros, 2);

  // Na última posição da janela a mesma palavra volta.
  jogador->posicao = 29;
  jogador->ultima = 29;
  jogador->fase = faseRepeticao;
  falhada = jogador->ordem[29];
  linhas = joga("nada");
  EXPECT_EQ(linhas.back(), "ana " + std::string(ListaPalavras.entradas[falhada]) + " ");
}

// Com N = 1 o jogo acaba no nível 2; S = N segundos ainda não pontua, N + 1
// sim: 1 * 40 / 30 * 10000 / 2.
TEST_F(Dialogo, UmaEntradaAcabaNoNivelDois) {
  lista({"=gato felino"});
  std::vector<std::string> linhas = joga("o");
  EXPECT_EQ(linhas, (std::vector<std::string>{instrucao, "ana =gato felino"}));
  EXPECT_EQ(joga("=GATO"), std::vector<std::string>{"ana =gato felino"});
  agoraCalendario += 1;
  linhas = joga("=gato");
  EXPECT_EQ(linhas, (std::vector<std::string>{"ana Parab\xe9ns! Voc\xea fez 0 pontos.", "ana =gato felino"}));
  EXPECT_TRUE(jogador->terminou);
  EXPECT_EQ(joga("=gato"), std::vector<std::string>{"ana =gato felino"});
  EXPECT_EQ(recordes->pontos[0], 0u);

  EXPECT_EQ(joga("dd"), std::vector<std::string>{pergunta});
  joga("o");
  joga("=gato");
  agoraCalendario += 2;
  linhas = joga("=gato");
  EXPECT_EQ(linhas, (std::vector<std::string>{"ana Parab\xe9ns! Voc\xea fez 5000 pontos e foi para a lista de recordistas.",
                                              "ana =gato felino"}));
  EXPECT_EQ(recordes->pontos[0], 5000u);
}

}  // namespace
