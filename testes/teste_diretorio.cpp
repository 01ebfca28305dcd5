// Os diretórios de nomes: o algoritmo rubro-negro sobre um nó de teste (com um
// número de inserção para conferir a ordem das chaves iguais) e os dois
// diretórios de verdade sobre salas e jogadores.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bot/arvore.h"
#include "bot/diretorio.h"
#include "bot/sala.h"
#include "jogo/jogador.h"
#include "testes/captura.h"
#include "testes/invariantes_arvore.h"

namespace {

struct TNo {
  TNo* esquerdo;
  TNo* direito;
  TNo* pai;
  uint8_t cor;
  Nome16 chave;
  long ordemInsercao;
};

typedef TArvore<TNo, &TNo::chave> TArvoreTeste;

void daNome(Nome16& campo, const char* texto) { preencheNome(campo, texto, 16); }

// Os cinco invariantes, a sequência em ordem e os percursos de ida e de
// volta, e a ordem das chaves iguais quando o nó sabe dizê-la; "" quando
// tudo vale.
template <class No, Nome16 No::*Chave>
std::string confere(No* raiz, long (*ordemDe)(const No*) = nullptr) {
  long total;
  const char* erro = invariantes::confereArvore<No, Chave>(raiz, &total, ordemDe);
  return erro == nullptr ? "" : erro;
}

long ordemDoNo(const TNo* n) { return n->ordemInsercao; }

std::string confereTeste(TNo* raiz) { return confere<TNo, &TNo::chave>(raiz, ordemDoNo); }

template <class No>
int profundidade(const No* n) {
  if (n == nullptr) return 0;
  return 1 + std::max(profundidade(n->esquerdo), profundidade(n->direito));
}

template <class No>
int conta(const No* n) {
  return n == nullptr ? 0 : 1 + conta(n->esquerdo) + conta(n->direito);
}

// Sequência semeada de inserções, remoções e renomeações (sai, troca de
// chave, volta) com poucas chaves distintas, conferida depois de cada passo
// contra um modelo ingênuo: um vetor mantido ordenado por (chave, ordem de
// inserção), que é o que a árvore tem de guardar em ordem. A árvore cresce até
// o lote inteiro e encolhe até vazia, várias vezes, para passar por todos os
// tamanhos.
TEST(Arvore, SequenciaAleatoriaMantemOsInvariantes) {
  const int totalNos = 500;
  const int chavesDistintas = 40;
  std::vector<TNo> nos(totalNos);
  std::vector<TNo*> dentro;
  std::vector<TNo*> fora;
  for (auto& n : nos) fora.push_back(&n);
  TNo* raiz = nullptr;
  long proximaOrdem = 0;
  bool crescendo = true;
  int contagem[3] = {0, 0, 0};
  std::mt19937 sorteio(20240611u);
  char texto[20];
  Nome16 ausente;
  daNome(ausente, "k99");

  auto daChave = [&](TNo* n) {
    std::snprintf(texto, sizeof texto, "k%02u", static_cast<unsigned>(sorteio() % chavesDistintas));
    daNome(n->chave, texto);
    n->ordemInsercao = proximaOrdem++;
  };
  std::vector<TNo*> modelo;
  auto antesNoModelo = [](const TNo* a, const TNo* b) {
    int r = std::memcmp(a->chave, b->chave, 16);
    return r < 0 || (r == 0 && a->ordemInsercao < b->ordemInsercao);
  };
  auto poeNoModelo = [&](TNo* n) { modelo.insert(std::upper_bound(modelo.begin(), modelo.end(), n, antesNoModelo), n); };
  auto tiraDoModelo = [&](TNo* n) { modelo.erase(std::find(modelo.begin(), modelo.end(), n)); };
  for (int passo = 0; passo < 120000; passo++) {
    if (dentro.empty()) crescendo = true;
    if (fora.empty()) crescendo = false;
    unsigned r = sorteio() % 4;
    int acao = r == 3 ? 2 : (r < 2) == crescendo ? 0 : 1;  // 0 insere, 1 retira, 2 renomeia
    if (dentro.empty()) acao = 0;
    if (fora.empty() && acao == 0) acao = 2;
    contagem[acao]++;
    if (acao == 0) {
      size_t i = sorteio() % fora.size();
      TNo* n = fora[i];
      fora[i] = fora.back();
      fora.pop_back();
      daChave(n);
      TArvoreTeste::insere(raiz, n);
      poeNoModelo(n);
      dentro.push_back(n);
    } else {
      size_t i = sorteio() % dentro.size();
      TNo* n = dentro[i];
      TArvoreTeste::retira(raiz, n);
      tiraDoModelo(n);
      if (acao == 1) {
        dentro[i] = dentro.back();
        dentro.pop_back();
        fora.push_back(n);
      } else {
        daChave(n);
        TArvoreTeste::insere(raiz, n);
        poeNoModelo(n);
      }
    }
    ASSERT_EQ(confereTeste(raiz), "") << "passo " << passo;
    std::vector<TNo*> sequencia;
    invariantes::emOrdem(raiz, sequencia);
    ASSERT_EQ(sequencia, modelo) << "passo " << passo;
    if (!dentro.empty()) {
      TNo* alvo = dentro[sorteio() % dentro.size()];
      TNo* achado = TArvoreTeste::busca(raiz, alvo->chave);
      ASSERT_NE(achado, nullptr);
      ASSERT_EQ(std::memcmp(achado->chave, alvo->chave, 16), 0);
    }
    ASSERT_EQ(TArvoreTeste::busca(raiz, ausente), nullptr);
  }
  EXPECT_GT(contagem[0], 20000);
  EXPECT_GT(contagem[1], 20000);
  EXPECT_GT(contagem[2], 20000);
}

// A remoção com dois filhos, nos dois formatos de sucessor: o filho direito
// do próprio nó, ou um nó mais fundo à esquerda dele. Os nós não trocam de
// chave: cada ponteiro continua achando o mesmo objeto.
TEST(Arvore, RemocaoComDoisFilhos) {
  struct TCaso {
    const char* insercoes;  // letras, uma chave cada, nesta ordem
    char retirado;
    bool sucessorEhFilhoDireito;
  } casos[] = {
      {"bac", 'b', true},
      {"dbfaceg", 'd', false},
      {"dbfaceg", 'b', true},
      {"hdlbfjnacegikmo", 'd', false},
      {"hdlbfjnacegikmo", 'l', false},
  };
  for (const TCaso& caso : casos) {
    SCOPED_TRACE(std::string(caso.insercoes) + " sem " + caso.retirado);
    std::vector<TNo> nos(std::strlen(caso.insercoes));
    TNo* raiz = nullptr;
    TNo* z = nullptr;
    for (size_t i = 0; i < nos.size(); i++) {
      char texto[2] = {caso.insercoes[i], 0};
      daNome(nos[i].chave, texto);
      nos[i].ordemInsercao = static_cast<long>(i);
      TArvoreTeste::insere(raiz, &nos[i]);
      if (caso.insercoes[i] == caso.retirado) z = &nos[i];
    }
    ASSERT_NE(z, nullptr);
    ASSERT_TRUE(z->esquerdo != nullptr && z->direito != nullptr);
    ASSERT_EQ(z->direito->esquerdo == nullptr, caso.sucessorEhFilhoDireito);
    TArvoreTeste::retira(raiz, z);
    EXPECT_EQ(confereTeste(raiz), "");
    EXPECT_EQ(conta(raiz), static_cast<int>(nos.size()) - 1);
    for (TNo& n : nos) {
      if (&n == z) continue;
      EXPECT_EQ(TArvoreTeste::busca(raiz, n.chave), &n);
    }
    EXPECT_EQ(TArvoreTeste::busca(raiz, z->chave), nullptr);
  }
}

class Diretorio : public ::testing::Test {
protected:
  void SetUp() override {
    montaTabelaCaixa();
    limpaCaptura();
  }
  void TearDown() override {
    for (TSala* s : salas) delete s;
    EXPECT_EQ(raizSalas, nullptr);
    EXPECT_EQ(raizJogadores, nullptr);
  }
  TSala* criaSala(const char* texto) {
    Nome16 nome;
    daNome(nome, texto);
    salas.push_back(new TSala(nome));
    return salas.back();
  }
  TJogador* criaJogador(const char* texto, TSala* sala) {
    Nome16 nome;
    daNome(nome, texto);
    TJogador* j = TJogador::cria(nome, sala);
    EXPECT_NE(j, nullptr);
    return j;
  }
  static TSala* sala(const char* texto) {
    Nome16 nome;
    daNome(nome, texto);
    return buscaSala(nome);
  }
  static TJogador* jogador(const char* texto) {
    Nome16 nome;
    daNome(nome, texto);
    return buscaJogador(nome);
  }
  static std::string confereSalas() {
    return confere<TSala, &TSala::nome>(raizSalas);
  }
  static std::string nomesEmOrdem() {
    std::string s;
    for (TSala* p = primeiraSala(); p != nullptr; p = salaSeguinte(p)) s += std::string(p->nome, 16) + "|";
    return s;
  }
  std::vector<TSala*> salas;
};

TEST_F(Diretorio, VazioNaoAchaNada) {
  Nome16 vazio;
  daNome(vazio, "");
  EXPECT_EQ(sala("ana"), nullptr);
  EXPECT_EQ(buscaSala(vazio), nullptr);
  EXPECT_EQ(jogador("ana"), nullptr);
  EXPECT_EQ(primeiraSala(), nullptr);
  EXPECT_EQ(ultimaSala(), nullptr);
  EXPECT_EQ(salaSeguinte(nullptr), nullptr);
  EXPECT_EQ(salaAnterior(nullptr), nullptr);
  EXPECT_EQ(primeiroJogador(), nullptr);
  EXPECT_EQ(ultimoJogador(), nullptr);
  EXPECT_EQ(jogadorSeguinte(nullptr), nullptr);
  EXPECT_EQ(jogadorAnterior(nullptr), nullptr);

  TSala* unica = criaSala("praca");
  EXPECT_EQ(raizSalas, unica);
  EXPECT_EQ(unica->pai, nullptr);
  EXPECT_EQ(unica->cor & 1, 1);
  delete unica;
  salas.clear();
  EXPECT_EQ(raizSalas, nullptr);
}

// 1000 salas em ordem crescente, depois retiradas numa ordem embaralhada: a
// profundidade nunca passa de 2*log2(n+1).
TEST_F(Diretorio, InsercoesCrescentesFicamRasas) {
  char texto[20];
  for (int i = 0; i < 1000; i++) {
    std::snprintf(texto, sizeof texto, "sala%04d", i);
    criaSala(texto);
    int n = i + 1;
    ASSERT_LE(profundidade(raizSalas), 2.0 * std::log2(n + 1.0)) << n;
  }
  EXPECT_EQ(confereSalas(), "");
  std::mt19937 sorteio(7);
  std::shuffle(salas.begin(), salas.end(), sorteio);
  while (!salas.empty()) {
    delete salas.back();
    salas.pop_back();
    int n = static_cast<int>(salas.size());
    ASSERT_LE(profundidade(raizSalas), 2.0 * std::log2(n + 1.0)) << n;
    ASSERT_EQ(confereSalas(), "") << n;
  }
}

// Sem dobra de caixa: maiúscula antes de minúscula, acentuada depois de toda
// letra sem acento, prefixo antes do nome mais longo.
TEST_F(Diretorio, PercursosEmOrdemDeBytes) {
  const char* nomes[] = {"zeca", "ana", "\xc9rica", "Ana", "bia", "Zeca", "an", "anabela", "~til"};
  for (const char* n : nomes) criaSala(n);
  EXPECT_EQ(confereSalas(), "");
  EXPECT_NE(sala("Ana"), sala("ana"));
  EXPECT_EQ(sala("Ana")->nome[0], 'A');
  EXPECT_EQ(sala("ana")->nome[0], 'a');

  const char* esperados[] = {"Ana", "Zeca", "an", "ana", "anabela", "bia", "zeca", "~til", "\xc9rica"};
  std::vector<TSala*> adiante;
  for (TSala* p = primeiraSala(); p != nullptr; p = salaSeguinte(p)) adiante.push_back(p);
  ASSERT_EQ(adiante.size(), 9u);
  for (size_t i = 0; i < 9; i++) EXPECT_EQ(adiante[i], sala(esperados[i])) << esperados[i];
  EXPECT_EQ(ultimaSala(), sala("\xc9rica"));
  std::vector<TSala*> atras;
  for (TSala* p = ultimaSala(); p != nullptr; p = salaAnterior(p)) atras.push_back(p);
  EXPECT_EQ(std::vector<TSala*>(adiante.rbegin(), adiante.rend()), atras);
}

// O nome vazio: o diretório de salas o procura como qualquer chave, o de
// jogadores o recusa mesmo quando há um jogador com essa chave.
TEST_F(Diretorio, NomeVazioSoRecusadoParaJogador) {
  Nome16 vazio;
  daNome(vazio, "");
  TSala* semNome = criaSala("");
  TSala* praca = criaSala("praca");
  EXPECT_EQ(buscaSala(vazio), semNome);

  TJogador* ana = criaJogador("ana", praca);
  ana->renomeia(vazio);
  EXPECT_EQ(std::memcmp(ana->chave, vazio, 16), 0);
  EXPECT_EQ(primeiroJogador(), ana);
  EXPECT_EQ(buscaJogador(vazio), nullptr);
  EXPECT_EQ(jogador("ana"), nullptr);
}

// Dois jogadores com a mesma chave: o segundo vem depois em ordem; a busca
// acha um dos dois; retirado um, o outro continua achável.
TEST_F(Diretorio, JogadoresComMesmaChave) {
  TSala* praca = criaSala("praca");
  TJogador* outros[] = {criaJogador("bia", praca), criaJogador("caio", praca), criaJogador("aldo", praca)};
  TJogador* primeira = criaJogador("ana", praca);
  TJogador* segunda = criaJogador("ana", praca);
  EXPECT_EQ((confere<TJogador, &TJogador::chave>(raizJogadores)), "");
  std::vector<TJogador*> ordem;
  for (TJogador* j = primeiroJogador(); j != nullptr; j = jogadorSeguinte(j)) ordem.push_back(j);
  std::vector<TJogador*> esperada = {outros[2], primeira, segunda, outros[0], outros[1]};
  EXPECT_EQ(ordem, esperada);
  EXPECT_EQ(ultimoJogador(), outros[1]);
  EXPECT_EQ(jogadorAnterior(primeira), outros[2]);

  TJogador* achada = jogador("ana");
  EXPECT_TRUE(achada == primeira || achada == segunda);
  TJogador* restante = achada == primeira ? segunda : primeira;
  delete achada;
  EXPECT_EQ(jogador("ana"), restante);
}

// O atalho da busca de jogadores nunca devolve outro nó que o da descida
// pela árvore: numa sequência semeada de entradas, saídas e renomeações com
// poucos nomes (muitos repetidos, às vezes o vazio), cada nome é buscado
// duas vezes depois de cada passo (a segunda já pelo atalho) e comparado
// com a descida.
TEST_F(Diretorio, AtalhoDaBuscaDevolveOQueADescidaDevolve) {
  typedef TArvore<TJogador, &TJogador::chave> TArvoreJogadores;
  TSala* praca = criaSala("praca");
  const char* nomes[] = {"ana", "bia", "caio", "davi", "eva", ""};
  std::vector<TJogador*> vivos;
  std::mt19937 sorteio(11);
  for (int passo = 0; passo < 3000; passo++) {
    const char* nome = nomes[sorteio() % 6];
    int acao = static_cast<int>(sorteio() % 3);
    if (acao == 0 || vivos.empty()) {
      if (nome[0] != 0) vivos.push_back(criaJogador(nome, praca));
    } else {
      size_t i = sorteio() % vivos.size();
      if (acao == 1) {
        delete vivos[i];
        vivos.erase(vivos.begin() + static_cast<long>(i));
      } else {
        Nome16 novo;
        daNome(novo, nome);
        vivos[i]->renomeia(novo);
      }
    }
    for (const char* buscado : nomes) {
      Nome16 chave;
      daNome(chave, buscado);
      TJogador* descida = buscado[0] == 0 ? nullptr : TArvoreJogadores::busca(raizJogadores, chave);
      ASSERT_EQ(buscaJogador(chave), descida) << "passo " << passo << ", " << buscado;
      ASSERT_EQ(buscaJogador(chave), descida) << "passo " << passo << ", " << buscado;
    }
  }
}

}  // namespace
