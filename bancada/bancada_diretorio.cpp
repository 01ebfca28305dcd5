// Escala do diretório de jogadores: busca, inserção e remoção com 10^3 a 10^6
// jogadores. A árvore garante profundidade até 2*log2(n+1); o custo deve
// crescer com log n, e a razão sobre o custo em 10^3 é a figura.
//
// Duas cargas de busca: um grupo de 1024 jogadores ativos espalhados pela
// árvore inteira (o caso do robô: quem digita agora é uma fração de quem está
// nas salas) e nomes sorteados de toda a população, onde em 10^6 quase todo
// passo da descida é uma falta de cache e a memória, não o algoritmo, dita o
// custo.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "bot/diretorio.h"
#include "bot/sala.h"
#include "bot/texto.h"
#include "jogo/jogador.h"
#include "jogo/palavras.h"

namespace {

const int ativos = 1024;

struct TPopulacao {
  int n = 0;
  TSala* sala = nullptr;
  std::vector<TJogador*> todos;
};

uint32_t sorteio = 2463534242u;
uint32_t sorteia() {
  sorteio ^= sorteio << 13;
  sorteio ^= sorteio >> 17;
  sorteio ^= sorteio << 5;
  return sorteio;
}

int profundidade(TJogador* j) {
  if (j == nullptr) return 0;
  int e = profundidade(j->esquerdo), d = profundidade(j->direito);
  return 1 + (e > d ? e : d);
}

// Uma população por vez: mudar de n destrói a sala anterior com seus jogadores.
TPopulacao& populacao(int n) {
  static TPopulacao p;
  if (p.n == n) return p;
  static bool tabela = false;
  if (!tabela) {
    montaTabelaCaixa();
    // Cada jogador guarda uma ordem do tamanho da lista; uma entrada basta.
    ListaPalavras.quantidade = 1;
    tabela = true;
  }
  delete p.sala;
  p.todos.clear();
  Nome16 nomeSala;
  preencheNome(nomeSala, "bancada", 16);
  p.sala = new TSala(nomeSala);
  p.todos.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; i++) {
    char nome[17];
    int tamanho = 6 + static_cast<int>(sorteia() % 10);
    for (int k = 0; k < tamanho; k++) nome[k] = static_cast<char>('a' + sorteia() % 26);
    nome[tamanho] = 0;
    Nome16 chave;
    preencheNome(chave, nome, 16);
    TJogador* j = TJogador::cria(chave, p.sala);
    if (j == nullptr) abort();
    p.todos.push_back(j);
  }
  p.n = n;
  return p;
}

std::vector<TJogador*> sorteiaGrupo(TPopulacao& p, int tamanho) {
  std::vector<TJogador*> grupo;
  for (int i = 0; i < tamanho; i++) grupo.push_back(p.todos[sorteia() % static_cast<uint32_t>(p.n)]);
  return grupo;
}

void conta(benchmark::State& estado) {
  estado.SetItemsProcessed(estado.iterations());
  estado.counters["profundidade"] = profundidade(raizJogadores);
}

// Busca os nomes do grupo um depois do outro, em volta, uma busca por
// iteração.
void buscaEmVolta(benchmark::State& estado, const std::vector<TJogador*>& grupo) {
  size_t i = 0;
  for (auto _ : estado) {
    TJogador* achado = buscaJogador(grupo[i]->chave);
    benchmark::DoNotOptimize(achado);
    if (++i == grupo.size()) i = 0;
  }
}

void BM_BuscaAtivos(benchmark::State& estado) {
  TPopulacao& p = populacao(static_cast<int>(estado.range(0)));
  std::vector<TJogador*> grupo = sorteiaGrupo(p, ativos);
  buscaEmVolta(estado, grupo);
  conta(estado);
}

// Nós visitados por uma busca: a profundidade do nó achado, contada pelos
// pais. É o que o algoritmo controla; o tempo soma a isso as faltas de cache.
double visitados(const std::vector<TJogador*>& grupo) {
  double soma = 0;
  for (TJogador* j : grupo) {
    TJogador* achado = buscaJogador(j->chave);
    for (TJogador* n = achado; n != nullptr; n = n->pai) soma += 1;
  }
  return soma / static_cast<double>(grupo.size());
}

// Poucos nomes repetidos: o caminho fica no cache e o tempo mede só a descida.
void BM_BuscaQuente(benchmark::State& estado) {
  TPopulacao& p = populacao(static_cast<int>(estado.range(0)));
  std::vector<TJogador*> grupo = sorteiaGrupo(p, 16);
  buscaEmVolta(estado, grupo);
  conta(estado);
  estado.counters["visitados"] = visitados(sorteiaGrupo(p, 4096));
}

void BM_BuscaTodos(benchmark::State& estado) {
  TPopulacao& p = populacao(static_cast<int>(estado.range(0)));
  std::vector<TJogador*> grupo = sorteiaGrupo(p, 1 << 16);
  buscaEmVolta(estado, grupo);
  conta(estado);
}

// Tira cada jogador do grupo e o põe de novo, em volta, um por iteração.
void retiraInsereEmVolta(benchmark::State& estado, const std::vector<TJogador*>& grupo) {
  size_t i = 0;
  for (auto _ : estado) {
    retiraJogador(grupo[i]);
    insereJogador(grupo[i]);
    if (++i == grupo.size()) i = 0;
  }
}

// Uma volta tira um jogador ativo e o põe de novo (como renomeia faz): uma
// remoção e uma inserção, com n constante.
void BM_RetiraInsereAtivos(benchmark::State& estado) {
  TPopulacao& p = populacao(static_cast<int>(estado.range(0)));
  std::vector<TJogador*> grupo = sorteiaGrupo(p, ativos);
  // Sem repetidos: retirar duas vezes o mesmo nó corromperia a árvore.
  std::vector<TJogador*> unicos;
  for (TJogador* j : grupo) {
    bool visto = false;
    for (TJogador* u : unicos) visto = visto || u == j;
    if (!visto) unicos.push_back(j);
  }
  retiraInsereEmVolta(estado, unicos);
  conta(estado);
}

void BM_RetiraInsereTodos(benchmark::State& estado) {
  TPopulacao& p = populacao(static_cast<int>(estado.range(0)));
  retiraInsereEmVolta(estado, sorteiaGrupo(p, 1 << 16));
  conta(estado);
}

// Em cada n, as cinco medidas em seguida, para que a população seja feita
// uma vez só.
void registra() {
  for (int n : {1000, 10000, 100000, 1000000}) {
    benchmark::RegisterBenchmark("BM_BuscaQuente", BM_BuscaQuente)->Arg(n)->MinTime(0.3);
    benchmark::RegisterBenchmark("BM_BuscaAtivos", BM_BuscaAtivos)->Arg(n)->MinTime(0.3);
    benchmark::RegisterBenchmark("BM_RetiraInsereAtivos", BM_RetiraInsereAtivos)->Arg(n)->MinTime(0.3);
    benchmark::RegisterBenchmark("BM_BuscaTodos", BM_BuscaTodos)->Arg(n)->MinTime(0.3);
    benchmark::RegisterBenchmark("BM_RetiraInsereTodos", BM_RetiraInsereTodos)->Arg(n)->MinTime(0.3);
  }
}

}  // namespace

int main(int argc, char** argv) {
  registra();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
