#include "jogo/jogador.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "bot/diretorio.h"
#include "bot/sala.h"
#include "bot/texto.h"
#include "jogo/palavras.h"
#include "testes/captura.h"

// Falha provocada das alocações sem exceção: a k-ésima a partir de agora
// devolve nulo. As demais seguem para o operador comum, de modo que o
// delete correspondente continua casando.
static int alocacoesAteFalha = 0;

static bool deveFalhar() {
  if (alocacoesAteFalha <= 0) return false;
  return --alocacoesAteFalha == 0;
}

void* operator new(std::size_t tamanho, const std::nothrow_t&) noexcept {
  if (deveFalhar()) return nullptr;
  return ::operator new(tamanho);
}

void* operator new[](std::size_t tamanho, const std::nothrow_t&) noexcept {
  if (deveFalhar()) return nullptr;
  return ::operator new[](tamanho);
}

namespace {

class Jogador : public ::testing::Test {
protected:
  void SetUp() override {
    montaTabelaCaixa();
    limpaCaptura();
    preencheNome(nomeSala, "praca", 16);
    sala = new TSala(nomeSala);
  }

  void TearDown() override {
    delete sala;
    alocacoesAteFalha = 0;
    ListaPalavras.quantidade = 0;
    ListaPalavras.entradas = nullptr;
  }

  // Uma lista de n entradas "p0", "p1", ...; os testes daqui não leem o texto.
  void lista(int n) {
    textos.clear();
    for (int i = 0; i < n; ++i) textos.push_back("p" + std::to_string(i));
    ponteiros.clear();
    for (auto& t : textos) ponteiros.push_back(&t[0]);
    ListaPalavras.quantidade = n;
    ListaPalavras.entradas = ponteiros.data();
  }

  TJogador* novo(const char* nome) {
    Nome16 campo;
    preencheNome(campo, nome, 16);
    return TJogador::cria(campo, sala);
  }

  static Nome16& campo(const char* nome) {
    static Nome16 c;
    preencheNome(c, nome, 16);
    return c;
  }

  // Cada janela de 30 posições guarda sempre as mesmas entradas.
  static void confereJanelas(const TJogador* j, int n) {
    for (int a = 0; a < n; a += 30) {
      std::set<int> vistos;
      for (int i = a; i < n && i < a + 30; ++i) {
        EXPECT_GE(j->ordem[i], a);
        EXPECT_LT(j->ordem[i], a + 30);
        vistos.insert(j->ordem[i]);
      }
      EXPECT_EQ(static_cast<int>(vistos.size()), (n - a < 30 ? n - a : 30));
    }
  }

  Nome16 nomeSala;
  TSala* sala = nullptr;
  std::vector<std::string> textos;
  std::vector<char*> ponteiros;
};

TEST_F(Jogador, NovoJogadorComecaEsperandoOSexo) {
  lista(45);
  TJogador* j = novo("ana maria");
  ASSERT_NE(j, nullptr);
  EXPECT_EQ(std::string(j->nome, 16), "ana             ");
  EXPECT_EQ(std::string(j->chave, 16), "ana             ");
  EXPECT_EQ(j->fase, faseSexo);
  EXPECT_EQ(j->posicao, 0);
  EXPECT_EQ(j->ultima, -1);
  EXPECT_EQ(j->acertos, 0);
  EXPECT_EQ(j->erros, 0);
  EXPECT_EQ(j->nivel, 0.0);
  EXPECT_FALSE(j->terminou);
  for (int i = 0; i < 45; ++i) EXPECT_EQ(j->ordem[i], i);
  EXPECT_EQ(buscaJogador(campo("ana")), j);
  EXPECT_EQ(sala->jogadores, j);
  // Sala fechada: nada é dito ao jogador.
  EXPECT_TRUE(linhasCapturadas.empty());

  sala->jogoAtivo = true;
  TJogador* b = novo("bia");
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(linhasCapturadas.size(), 2u);
  EXPECT_EQ(linhasCapturadas[0], "bia A qualquer momento tecle RR para ver os r\xe9" "cordes ou DD para desistir");
  EXPECT_EQ(linhasCapturadas[1], "bia Voc\xea \xe9 homem ou mulher? Tecle O ou A.");
}

TEST_F(Jogador, ListaDaSalaSobreviveAQualquerRemocao) {
  lista(5);
  // Removido o primeiro, o do meio, o último e o único; a lista fica na
  // ordem de criação invertida para os que restam.
  struct Caso { int removido; std::vector<std::string> restam; } casos[] = {
      {2, {"b", "a"}},   // o mais novo, cabeça da lista
      {1, {"c", "a"}},   // o do meio
      {0, {"c", "b"}},   // o mais velho, fim da lista
  };
  for (const Caso& caso : casos) {
    TJogador* js[3] = {novo("a"), novo("b"), novo("c")};
    delete js[caso.removido];
    std::vector<std::string> nomes;
    TJogador* anterior = nullptr;
    for (TJogador* j = sala->jogadores; j != nullptr; j = j->proximo) {
      EXPECT_EQ(j->anterior, anterior);
      EXPECT_EQ(j->sala, sala);
      nomes.emplace_back(j->nome, 1);
      anterior = j;
    }
    EXPECT_EQ(nomes, caso.restam) << "removido " << caso.removido;
    EXPECT_EQ(buscaJogador(campo(std::string(1, 'a' + caso.removido).c_str())), nullptr);
    while (sala->jogadores != nullptr) delete sala->jogadores;
  }
  TJogador* so = novo("so");
  delete so;
  EXPECT_EQ(sala->jogadores, nullptr);
  EXPECT_EQ(raizJogadores, nullptr);
}

TEST_F(Jogador, RenomeiaNoMeioDoJogoGuardaOEstado) {
  lista(45);
  TJogador* j = novo("ana");
  j->fase = faseRepeticao;
  j->nivel = 41.5;
  j->acertos = 7;
  j->erros = 3;
  j->posicao = 33;
  j->renomeia(campo("bia"));
  EXPECT_EQ(std::string(j->nome, 16), "bia             ");
  EXPECT_EQ(std::string(j->chave, 16), "bia             ");
  EXPECT_EQ(buscaJogador(campo("bia")), j);
  EXPECT_EQ(buscaJogador(campo("ana")), nullptr);
  EXPECT_EQ(j->fase, faseRepeticao);
  EXPECT_EQ(j->nivel, 41.5);
  EXPECT_EQ(j->acertos, 7);
  EXPECT_EQ(j->erros, 3);
  EXPECT_EQ(j->posicao, 33);
  EXPECT_TRUE(linhasCapturadas.empty());
}

TEST_F(Jogador, SemMemoriaNadaMuda) {
  lista(45);
  sala->jogoAtivo = true;
  // Sem jogador vivo a reserva não guarda casa livre: o registro precisa de
  // um bloco novo, e é essa alocação que falha no segundo caso.
  ASSERT_EQ(reservaJogadores.blocos(), 0);
  // 1: falta a ordem; 2: falta o próprio registro (a ordem já alocada volta).
  for (int falha : {1, 2}) {
    alocacoesAteFalha = falha;
    EXPECT_EQ(novo("ana"), nullptr) << falha;
    EXPECT_EQ(alocacoesAteFalha, 0) << "a falha " << falha << " nem chegou a ser pedida";
    EXPECT_EQ(raizJogadores, nullptr);
    EXPECT_EQ(sala->jogadores, nullptr);
    EXPECT_EQ(reservaJogadores.blocos(), 0);
    EXPECT_TRUE(linhasCapturadas.empty());
  }
  alocacoesAteFalha = 0;
  EXPECT_NE(novo("ana"), nullptr);
}

// Os registros saem de blocos de 256 casas: entradas e saídas intercaladas
// reaproveitam as casas devolvidas, nenhum par de vivos divide endereço, e o
// último jogador a sair leva embora o último bloco.
TEST_F(Jogador, ReservaReaproveitaCasasSemSobrepor) {
  lista(3);
  std::vector<TJogador*> vivos;
  std::set<TJogador*> devolvidos;
  int criados = 0, reaproveitados = 0, maiorBlocos = 0, pico = 0;
  uint32_t x = 12345u;
  auto sorteia = [&x](uint32_t n) {
    x = x * 1103515245u + 12345u;
    return (x >> 8) % n;
  };
  for (int passo = 0; passo < 6000; ++passo) {
    // Primeiro cresce até uns 700 vivos (três blocos), depois oscila.
    bool entra = vivos.empty() || sorteia(100) < (passo < 1400 ? 75u : 50u);
    if (entra) {
      char nome[17];
      snprintf(nome, sizeof nome, "j%d", criados++);
      TJogador* j = novo(nome);
      ASSERT_NE(j, nullptr);
      if (devolvidos.erase(j) > 0) reaproveitados++;
      vivos.push_back(j);
    } else {
      size_t i = sorteia(static_cast<uint32_t>(vivos.size()));
      devolvidos.insert(vivos[i]);
      delete vivos[i];
      vivos[i] = vivos.back();
      vivos.pop_back();
    }
    if (reservaJogadores.blocos() > maiorBlocos) maiorBlocos = reservaJogadores.blocos();
    if (static_cast<int>(vivos.size()) > pico) pico = static_cast<int>(vivos.size());
  }
  ASSERT_GT(pico, 2 * 256);
  EXPECT_GT(reaproveitados, 1000);
  // Bloco novo só quando todos os outros estão cheios.
  EXPECT_LE(maiorBlocos, (pico + 255) / 256);
  std::set<TJogador*> enderecos(vivos.begin(), vivos.end());
  EXPECT_EQ(enderecos.size(), vivos.size());
  // Cada vivo ainda é o que foi: nome, diretório e ordem intactos. E o que a
  // descida do diretório lê de cada nó (filhos e chave) cabe numa só linha.
  for (TJogador* j : vivos) {
    uintptr_t filhos = reinterpret_cast<uintptr_t>(&j->esquerdo);
    uintptr_t fimChave = reinterpret_cast<uintptr_t>(&j->chave[15]);
    EXPECT_EQ(filhos / TReserva::linha, fimChave / TReserva::linha);
    EXPECT_EQ(buscaJogador(j->chave), j);
    EXPECT_EQ(std::string(j->nome, 16), std::string(j->chave, 16));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(j->ordem[i], i);
  }
  for (TJogador* j : vivos) delete j;
  EXPECT_EQ(reservaJogadores.blocos(), 0);
  EXPECT_EQ(sala->jogadores, nullptr);
  EXPECT_EQ(raizJogadores, nullptr);
}

// Repete o gerador a partir da semente para saber os sorteios de antemão.
static std::vector<int> sorteios(unsigned semente, int quantos) {
  srand(semente);
  std::vector<int> r;
  for (int i = 0; i < quantos; ++i) r.push_back(rand());
  srand(semente);
  return r;
}

TEST_F(Jogador, EscolhePalavraNaJanelaDoNivel) {
  struct Caso { int n; double nivel; int inicio; int fim; } casos[] = {
      {45, 0.0, 0, 30},     {45, 39.9, 0, 30},   {45, 40.0, 30, 45},  {45, 79.0, 30, 45},
      {100, 40.0, 30, 60},  {100, 159.0, 90, 100}, {1, 0.0, 0, 1},    {31, 40.0, 30, 31},
  };
  for (const Caso& caso : casos) {
    lista(caso.n);
    TJogador* j = novo("ana");
    j->nivel = caso.nivel;
    // Posição fora da janela: a escolha parte do início dela.
    j->posicao = caso.inicio > 0 ? 0 : caso.n - 1;
    if (caso.n == 1) j->posicao = 0;
    std::vector<int> r = sorteios(7 + caso.n, 2);
    int largura = caso.fim - caso.inicio;
    int p = caso.inicio + r[0] % largura;
    int palavra = j->ordem[p];
    j->escolhePalavra();
    EXPECT_EQ(j->posicao, caso.inicio) << caso.n << " " << caso.nivel;
    EXPECT_EQ(j->ultima, caso.inicio);
    EXPECT_EQ(j->ordem[caso.inicio], palavra);
    EXPECT_EQ(j->sorteio, r[1] & 0xff);
    confereJanelas(j, caso.n);
    delete j;
  }
}

TEST_F(Jogador, EscolhaEvitaAUltimaSalvoNoFimDaJanela) {
  lista(45);
  TJogador* j = novo("ana");
  // Meio da janela: o sorteio cai em ultima e passa para a seguinte.
  unsigned semente = 1;
  std::vector<int> r;
  int f = 10, p = 0;
  for (;; ++semente) {
    r = sorteios(semente, 2);
    p = f + r[0] % 20;
    if (p < 29) break;
  }
  srand(semente);
  j->posicao = f;
  j->ultima = p;
  int palavra = j->ordem[p + 1];
  j->escolhePalavra();
  EXPECT_EQ(j->posicao, f);
  EXPECT_EQ(j->ultima, f);
  EXPECT_EQ(j->ordem[f], palavra);

  // Última posição da janela: a mesma palavra volta.
  j->posicao = 29;
  j->ultima = 29;
  palavra = j->ordem[29];
  sorteios(3, 2);
  j->escolhePalavra();
  EXPECT_EQ(j->posicao, 29);
  EXPECT_EQ(j->ordem[29], palavra);
  confereJanelas(j, 45);
}

TEST_F(Jogador, JanelaAlemDaListaSorteiaQualquerPosicao) {
  lista(100);
  TJogador* j = novo("ana");
  j->nivel = 160.0;
  j->posicao = 99;
  j->ultima = 17;
  std::vector<int> r = sorteios(11, 2);
  j->escolhePalavra();
  EXPECT_EQ(j->posicao, r[0] % 100);
  EXPECT_EQ(j->sorteio, r[1] & 0xff);
  EXPECT_EQ(j->ultima, 17);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(j->ordem[i], i);
}

TEST_F(Jogador, OrdensSaoIndependentesEFicamNasJanelas) {
  lista(100);
  TJogador* a = novo("ana");
  TJogador* b = novo("bia");
  srand(5);
  for (int i = 0; i < 2000; ++i) {
    a->nivel = rand() % 200;
    if (rand() % 3 == 0) a->posicao = (a->posicao + 1) % 100;
    a->escolhePalavra();
    ASSERT_GE(a->posicao, 0);
    ASSERT_LT(a->posicao, 100);
  }
  confereJanelas(a, 100);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(b->ordem[i], i);
}

TEST_F(Jogador, EmbaralhaUmSorteioPorPosicao) {
  lista(5);
  TJogador* j = novo("ana");
  std::vector<int> r = sorteios(9, 5);
  int esperado[5] = {0, 1, 2, 3, 4};
  for (int i = 0; i < 5; ++i) std::swap(esperado[i], esperado[r[i] % 5]);
  j->embaralha();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(j->ordem[i], esperado[i]);
}

}  // namespace
