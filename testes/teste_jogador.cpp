#include "jogo/jogador.h"

#include <gtest/gtest.h>

#include <algorithm>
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
#include "jogo/reserva.h"
#include "plataforma/costura.h"
#include "plataforma/memoria.h"
#include "plataforma/sorteio.h"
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

// O mesmo para os blocos de páginas das reservas, que não passam pelo
// operador new; e cada bloco que vai e volta ao sistema é contado.
static int paginasAteFalha = 0;
static int paginasPedidas = 0;
static int paginasDevolvidas = 0;

static void* alocaContando(size_t tamanho) {
  if (paginasAteFalha > 0 && --paginasAteFalha == 0) return nullptr;
  void* bloco = alocaPaginasSistema(tamanho);
  if (bloco != nullptr) paginasPedidas++;
  return bloco;
}

static void liberaContando(void* endereco, size_t tamanho) {
  paginasDevolvidas++;
  liberaPaginasSistema(endereco, tamanho);
}

#if defined(__SANITIZE_ADDRESS__)
#define COM_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define COM_ASAN 1
#endif
#endif

// Os sorteios podem ser ditados (sorteioDitado): enquanto houver ditados,
// saem eles; depois, o gerador de verdade.
static std::vector<int> ditados;

static int ditado() {
  int r = ditados.front();
  ditados.erase(ditados.begin());
  if (ditados.empty()) sorteioDitado = nullptr;
  return r;
}

static void dita(std::vector<int> valores) {
  ditados = std::move(valores);
  sorteioDitado = ditados.empty() ? nullptr : ditado;
}

namespace {

class Jogador : public ::testing::Test {
protected:
  void SetUp() override {
    montaTabelaCaixa();
    limpaCaptura();
    preencheNome(nomeSala, "praca", 16);
    sala = new TSala(nomeSala);
    costuraMemoria.aloca = alocaContando;
    costuraMemoria.libera = liberaContando;
  }

  void TearDown() override {
    ditados.clear();
    delete sala;
    restauraCosturaMemoria();
    paginasAteFalha = 0;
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

  // As duas reservas sem nada guardado: o próximo bloco vem do sistema, e
  // as contas de blocos pedidos e devolvidos começam do zero.
  static void reservasVazias() {
    reservaJogadores.liberaSobras();
    reservaOrdens.liberaSobras();
    ASSERT_EQ(reservaJogadores.registros(), 0);
    ASSERT_EQ(reservaOrdens.registros(), 0);
    ASSERT_EQ(reservaJogadores.bytesPaginas() + reservaOrdens.bytesPaginas(), 0u);
    paginasPedidas = 0;
    paginasDevolvidas = 0;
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
  sala->jogoAtivo = true;
  // Sem sobra guardada, o primeiro jogador pede um bloco de cada reserva: a
  // ordem primeiro, depois o registro. Com 300.000 palavras a ordem passa de
  // meio bloco e vem à parte, do operador new.
  struct Caso { const char* falta; int palavras; int pagina; int alocacao; } casos[] = {
      {"bloco da ordem", 45, 1, 0},
      {"bloco do registro", 45, 2, 0},
      {"ordem \xe0 parte", 300000, 0, 1},
      {"bloco do registro, ordem \xe0 parte", 300000, 1, 0},
  };
  for (const Caso& caso : casos) {
    // Os testes daqui não leem o texto das entradas.
    ListaPalavras.quantidade = caso.palavras;
    reservasVazias();
    paginasAteFalha = caso.pagina;
    alocacoesAteFalha = caso.alocacao;
    EXPECT_EQ(novo("ana"), nullptr) << caso.falta;
    EXPECT_EQ(paginasAteFalha + alocacoesAteFalha, 0) << caso.falta << ": a falha nem chegou a ser pedida";
    EXPECT_EQ(raizJogadores, nullptr);
    EXPECT_EQ(sala->jogadores, nullptr);
    EXPECT_EQ(reservaJogadores.registros(), 0);
    EXPECT_EQ(reservaOrdens.registros(), 0);
    EXPECT_EQ(reservaJogadores.blocos() + reservaOrdens.blocos(), 0);
    EXPECT_TRUE(linhasCapturadas.empty());
    paginasAteFalha = 0;
    alocacoesAteFalha = 0;
    TJogador* j = novo("ana");
    ASSERT_NE(j, nullptr) << caso.falta;
    EXPECT_EQ(j->ordem[caso.palavras - 1], caso.palavras - 1);
    delete j;
    limpaCaptura();
  }
}

// Muitos jogadores entrando e saindo, até passar de um bloco de registros
// (uns 11 mil) e de vários de ordens (4681 ordens de 100 palavras): as
// casas devolvidas são reaproveitadas, nenhum registro ou ordem vivo invade
// outro, e o último a sair deixa só uma sobra em cada reserva.
TEST_F(Jogador, ReservaReaproveitaCasasSemSobrepor) {
  const int n = 100;
  lista(n);
  reservasVazias();
  std::vector<TJogador*> vivos;
  std::set<TJogador*> devolvidos;
  int criados = 0, reaproveitados = 0, pico = 0;
  int32_t maiorBlocos[2] = {0, 0};
  uint32_t x = 12345u;
  auto sorteia = [&x](uint32_t n) {
    x = x * 1103515245u + 12345u;
    return (x >> 8) % n;
  };
  for (int passo = 0; passo < 40000; ++passo) {
    // Primeiro cresce até uns 12.500 vivos, depois oscila.
    bool entra = vivos.empty() || sorteia(100) < (passo < 25000 ? 75u : 50u);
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
    maiorBlocos[0] = std::max(maiorBlocos[0], reservaJogadores.blocos());
    maiorBlocos[1] = std::max(maiorBlocos[1], reservaOrdens.blocos());
    pico = std::max(pico, static_cast<int>(vivos.size()));
  }
  ASSERT_GT(pico, reservaJogadores.porBloco());
  ASSERT_GT(reservaOrdens.porBloco(), 0);
  EXPECT_GT(reaproveitados, 5000);
  // Bloco novo só quando todos os outros estão cheios.
  EXPECT_LE(maiorBlocos[0], (pico + reservaJogadores.porBloco() - 1) / reservaJogadores.porBloco());
  EXPECT_LE(maiorBlocos[1], (pico + reservaOrdens.porBloco() - 1) / reservaOrdens.porBloco());
  // Registros e ordens dos vivos, em ordem de endereço: cada um acaba antes
  // do seguinte começar.
  std::vector<std::pair<uintptr_t, uintptr_t>> faixas;
  for (TJogador* j : vivos) {
    uintptr_t r = reinterpret_cast<uintptr_t>(j), o = reinterpret_cast<uintptr_t>(j->ordem);
    faixas.emplace_back(r, r + sizeof(TJogador));
    faixas.emplace_back(o, o + sizeof(int32_t) * n);
  }
  std::sort(faixas.begin(), faixas.end());
  for (size_t i = 1; i < faixas.size(); ++i) ASSERT_LE(faixas[i - 1].second, faixas[i].first) << i;
  // Cada vivo ainda é o que foi: nome, diretório e ordem intactos. Cada
  // ordem começa numa linha de cache, e o que uma resposta toca no registro
  // (da chave ao estado do jogo) cabe numa só linha.
  for (TJogador* j : vivos) {
    EXPECT_EQ(reinterpret_cast<uintptr_t>(j->ordem) % TReserva::linha, 0u);
    uintptr_t comeco = reinterpret_cast<uintptr_t>(&j->ordem);
    for (uintptr_t campo : {reinterpret_cast<uintptr_t>(&j->chave[0]), reinterpret_cast<uintptr_t>(&j->chave[15]),
                            reinterpret_cast<uintptr_t>(&j->sala),
                            reinterpret_cast<uintptr_t>(&j->nivel), reinterpret_cast<uintptr_t>(&j->posicao),
                            reinterpret_cast<uintptr_t>(&j->erros), reinterpret_cast<uintptr_t>(&j->cor)})
      EXPECT_EQ(comeco / TReserva::linha, campo / TReserva::linha);
    EXPECT_EQ(buscaJogador(j->chave), j);
    EXPECT_EQ(std::string(j->nome, 16), std::string(j->chave, 16));
    for (int i = 0; i < n; ++i) ASSERT_EQ(j->ordem[i], i);
  }
  for (TJogador* j : vivos) delete j;
  EXPECT_EQ(sala->jogadores, nullptr);
  EXPECT_EQ(raizJogadores, nullptr);
  EXPECT_EQ(reservaJogadores.blocos() + reservaOrdens.blocos(), 0);
  EXPECT_EQ(reservaJogadores.bytesPaginas(), static_cast<size_t>(tamanhoPagina));
  EXPECT_EQ(reservaOrdens.bytesPaginas(), static_cast<size_t>(tamanhoPagina));
  reservaJogadores.liberaSobras();
  reservaOrdens.liberaSobras();
  EXPECT_EQ(reservaJogadores.bytesPaginas() + reservaOrdens.bytesPaginas(), 0u);
  EXPECT_EQ(paginasDevolvidas, paginasPedidas);
}

// Entrar e sair na fronteira de um bloco não pede nem devolve 2 MiB a cada
// vez; mas a reserva guarda no máximo um bloco vazio.
TEST_F(Jogador, ReservaGuardaUmBlocoVazioSo) {
  // 100.000 palavras: 400.000 bytes por ordem, cinco ordens por bloco.
  ListaPalavras.quantidade = 100000;
  reservasVazias();
  for (int vez = 0; vez < 20; ++vez) delete novo("ana");
  EXPECT_EQ(paginasPedidas, 2);  // um bloco de registros, um de ordens
  EXPECT_EQ(paginasDevolvidas, 0);
  ASSERT_EQ(reservaOrdens.porBloco(), 5);
  std::vector<TJogador*> vivos;
  for (int i = 0; i < 11; ++i) {
    char nome[17];
    snprintf(nome, sizeof nome, "j%d", i);
    vivos.push_back(novo(nome));
    ASSERT_NE(vivos.back(), nullptr);
  }
  EXPECT_EQ(reservaOrdens.blocos(), 3);
  EXPECT_EQ(paginasPedidas, 4);
  for (TJogador* j : vivos) delete j;
  // Das três ordens vazias, uma fica; dos registros, o único bloco fica.
  EXPECT_EQ(paginasDevolvidas, 2);
  EXPECT_EQ(reservaOrdens.bytesPaginas(), static_cast<size_t>(tamanhoPagina));
  EXPECT_EQ(reservaJogadores.bytesPaginas(), static_cast<size_t>(tamanhoPagina));
  reservaJogadores.liberaSobras();
  reservaOrdens.liberaSobras();
  EXPECT_EQ(paginasDevolvidas, 4);
}

// Uma lista trocada com jogadores vivos (só acontece nos testes: a lista é
// carregada uma vez, no início) não faz a reserva das ordens mudar de
// tamanho debaixo deles: o jogador novo é recusado como se faltasse memória.
// Sem jogador vivo, a reserva passa ao tamanho novo, inclusive ao de uma
// lista vazia (uma casa) e ao de ordens maiores que meio bloco, que vêm à
// parte e também começam numa linha.
TEST_F(Jogador, OrdemMudaDeTamanhoSoComAReservaVazia) {
  lista(45);
  TJogador* a = novo("ana");
  ASSERT_NE(a, nullptr);
  lista(100);
  EXPECT_EQ(novo("bia"), nullptr);
  EXPECT_EQ(buscaJogador(campo("bia")), nullptr);
  EXPECT_EQ(sala->jogadores, a);
  EXPECT_EQ(a->proximo, nullptr);
  EXPECT_EQ(reservaOrdens.registros(), 1);
  EXPECT_EQ(reservaJogadores.registros(), 1);
  lista(45);
  TJogador* b = novo("bia");
  ASSERT_NE(b, nullptr);
  delete a;
  delete b;

  struct Caso { int palavras; size_t bytes; bool aParte; } casos[] = {
      {100, 400, false}, {0, 4, false}, {300000, 1200000, true}, {45, 180, false},
  };
  for (const Caso& caso : casos) {
    ListaPalavras.quantidade = caso.palavras;
    TJogador* js[2] = {novo("cid"), novo("dan")};
    ASSERT_NE(js[0], nullptr) << caso.palavras;
    ASSERT_NE(js[1], nullptr) << caso.palavras;
    EXPECT_EQ(reservaOrdens.tamanho(), caso.bytes) << caso.palavras;
    EXPECT_EQ(reservaOrdens.porBloco() == 0, caso.aParte) << caso.palavras;
    for (TJogador* j : js) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(j->ordem) % TReserva::linha, 0u);
      if (caso.palavras > 0) {
        EXPECT_EQ(j->ordem[caso.palavras - 1], caso.palavras - 1);
      }
    }
    uintptr_t o0 = reinterpret_cast<uintptr_t>(js[0]->ordem), o1 = reinterpret_cast<uintptr_t>(js[1]->ordem);
    EXPECT_TRUE(o0 + caso.bytes <= o1 || o1 + caso.bytes <= o0) << caso.palavras;
    delete js[0];
    delete js[1];
    EXPECT_EQ(reservaOrdens.registros(), 0);
  }
}

#ifdef COM_ASAN
// Sob o AddressSanitizer, de uma casa ocupada só o registro fica acessível,
// e uma casa devolvida fica toda envenenada.
TEST_F(Jogador, ReservaEnvenenaOQueNaoEDoRegistro) {
  struct Caso { size_t tamanho; } casos[] = {{100}, {4}, {1500000}};
  for (const Caso& caso : casos) {
    TReserva reserva(caso.tamanho, 0);
    volatile char* r = static_cast<volatile char*>(reserva.pega());
    ASSERT_NE(r, nullptr);
    r[caso.tamanho - 1] = 1;
    EXPECT_DEATH(r[caso.tamanho] = 1, "AddressSanitizer") << caso.tamanho;
    reserva.devolve(const_cast<char*>(r));
    EXPECT_DEATH(r[0] = 1, "AddressSanitizer") << caso.tamanho;
    reserva.liberaSobras();
  }
}
#endif

// Repete o gerador a partir da semente para saber os sorteios de antemão.
static std::vector<int> sorteios(unsigned semente, int quantos) {
  semeiaSorteio(semente);
  std::vector<int> r;
  for (int i = 0; i < quantos; ++i) r.push_back(sorteia());
  semeiaSorteio(semente);
  return r;
}

// Sorteios ditados: cada caso dá os dois valores de rand (posição, depois o
// byte do sorteio), e o esperado vem das regras, contado à mão: janela
// A = (L / 40) * 30 até B = min(A + 30, N); F = posicao dentro dela, senão A;
// P = F + r mod (B - F), um adiante se cair em ultima, F se passar de B.
TEST_F(Jogador, EscolhePalavraNaJanelaDoNivel) {
  struct Caso {
    const char* descricao;
    int n;
    double nivel;
    int posicao, ultima;
    int r0, r1;
    int posicaoDepois, ultimaDepois, palavra, sorteio;
  } casos[] = {
      {"parte da posicao atual", 45, 0.0, 10, -1, 7, 0x1234, 10, 10, 17, 0x34},
      {"sorteio em ultima vai para a seguinte", 45, 0.0, 10, 17, 7, 0x1ff, 10, 10, 18, 0xff},
      {"ultima no fim da janela volta a F", 45, 0.0, 10, 29, 19, 5, 10, 10, 10, 5},
      {"ultima posicao da janela repete", 45, 0.0, 29, 29, 0, 1, 29, 29, 29, 1},
      {"posicao alem da janela recomeca em A", 45, 0.0, 30, -1, 29, 2, 0, 0, 29, 2},
      {"recomeco em A evita ultima", 45, 0.0, 30, 29, 29, 2, 0, 0, 0, 2},
      {"segunda janela, posicao fora", 45, 40.0, 0, -1, 100, 3, 30, 30, 40, 3},
      {"segunda janela cortada em N", 45, 79.9, 44, -1, 8, 4, 44, 44, 44, 4},
      {"ultima janela de 100", 100, 159.9, 95, -1, 3, 6, 95, 95, 98, 6},
      {"janela de uma posicao", 31, 40.0, 5, 30, 77, 7, 30, 30, 30, 7},
      {"lista de uma entrada", 1, 0.0, 0, -1, 12345, 8, 0, 0, 0, 8},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.descricao);
    lista(c.n);
    TJogador* j = novo("ana");
    j->nivel = c.nivel;
    j->posicao = c.posicao;
    j->ultima = c.ultima;
    dita({c.r0, c.r1});
    j->escolhePalavra();
    EXPECT_TRUE(ditados.empty());
    EXPECT_EQ(j->posicao, c.posicaoDepois);
    EXPECT_EQ(j->ultima, c.ultimaDepois);
    EXPECT_EQ(j->ordem[j->posicao], c.palavra);
    EXPECT_EQ(j->sorteio, c.sorteio);
    // Só a posição de partida e a sorteada trocaram.
    for (int i = 0; i < c.n; ++i)
      if (i != c.posicaoDepois && j->ordem[i] != i) {
        EXPECT_EQ(j->ordem[i], c.posicaoDepois) << "posicao " << i;
        EXPECT_EQ(c.palavra, i);
      }
    delete j;
  }

  // Janela além da lista: qualquer posição, ordem e ultima intactas.
  lista(100);
  TJogador* j = novo("ana");
  j->nivel = 160.0;
  j->posicao = 99;
  j->ultima = 17;
  dita({1234, 0x2a9});
  j->escolhePalavra();
  EXPECT_EQ(j->posicao, 34);
  EXPECT_EQ(j->sorteio, 0xa9);
  EXPECT_EQ(j->ultima, 17);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(j->ordem[i], i);
  delete j;

  // Com sorteios de verdade, uma passada pela janela (acertos seguidos, a
  // posição andando uma a uma) pede cada palavra da janela uma vez só.
  lista(45);
  j = novo("ana");
  semeiaSorteio(17);
  for (int passada = 0; passada < 20; ++passada) {
    std::set<int> pedidas;
    j->posicao = 0;
    for (int k = 0; k < 30; ++k) {
      j->escolhePalavra();
      ASSERT_EQ(j->posicao, k);
      EXPECT_TRUE(pedidas.insert(j->ordem[j->posicao]).second) << "repetida na passada " << passada;
      j->posicao += 1;
    }
    EXPECT_EQ(static_cast<int>(pedidas.size()), 30);
  }
  confereJanelas(j, 45);
  delete j;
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
  semeiaSorteio(semente);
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
  semeiaSorteio(5);
  for (int i = 0; i < 2000; ++i) {
    a->nivel = sorteia() % 200;
    if (sorteia() % 3 == 0) a->posicao = (a->posicao + 1) % 100;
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
