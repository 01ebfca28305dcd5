// Trabalho do protocolo por linha do servidor: o fluxo de um dia agitado (100
// salas, 10.000 jogadores, respostas certas e erradas, gente entrando e
// saindo) passa pelo TBot de verdade, e a fila de envio é drenada num
// sumidouro pela costura da plataforma, sem socket. O piso é só dividir os
// mesmos bytes em linhas, como a montagem de linhas faz.
//
// O fluxo é gravado uma vez, jogando: para cada "Um" certo a gravação olha a
// palavra que o jogador espera. Repetido com a mesma semente do rand, o fluxo
// leva o robô pelos mesmos estados, e as respostas continuam certas; o total
// de bytes no sumidouro confere isso a cada repetição.
//
// O fluxo tem três partes: o preparo (as salas abrem, os 10.000 entram e
// escolhem o gênero), o jogo (as respostas, com o vaivém de quem sai e de
// quem entra) e o fim (as salas fecham, e o estado volta a vazio para a
// próxima repetição). Só o jogo é medido: é o regime de um servidor cheio;
// abrir e fechar todas as salas a cada volta mediria a memória pedida e
// devolvida ao sistema, não o protocolo.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bancada/lista_sintetica.h"
#include "bot/diretorio.h"
#include "bot/tbot.h"
#include "bot/texto.h"
#include "jogo/jogador.h"
#include "jogo/palavras.h"
#include "jogo/recordes.h"
#include "plataforma/costura.h"
#include "plataforma/sorteio.h"

namespace {

const int salas = 100;
// JOGADORES troca o número, só para ver quanto pesa a memória.
const int jogadores = getenv("JOGADORES") ? atoi(getenv("JOGADORES")) : 10000;
const int linhasUm = 300000;
const unsigned semente = 12345;

uint64_t bytesSumidouro = 0;

int enviaSumidouro(int, const char*, int tamanho) {
  bytesSumidouro += static_cast<uint64_t>(tamanho);
  return tamanho;
}

int enviaDuasSumidouro(int, const char*, int a, const char*, int b) {
  bytesSumidouro += static_cast<uint64_t>(a + b);
  return a + b;
}

struct TParte {
  std::string bytes;
  int64_t linhas = 0;
  uint64_t bytesSaida = 0;
};

struct TFluxo {
  TParte preparo, jogo, fim;
};

// Entrega ao robô em pedaços de 2048 bytes, como a passada de leitura, e
// drena a fila depois de cada pedaço, como o laço.
void alimenta(const char* dados, size_t tamanho) {
  char pedaco[2048];
  while (tamanho > 0) {
    int n = tamanho > sizeof pedaco ? static_cast<int>(sizeof pedaco) : static_cast<int>(tamanho);
    memcpy(pedaco, dados, static_cast<size_t>(n));
    bot->cEvento(pedaco, n);
    bot->descarrega();
    dados += n;
    tamanho -= static_cast<size_t>(n);
  }
}

void nomeJogador(int i, char* destino) { snprintf(destino, 16, "j%d", i); }
void nomeSala(int i, char* destino) { snprintf(destino, 16, "sala%d", i); }

struct TGravador {
  TParte* parte = nullptr;
  void linha(const char* texto) {
    std::string l = texto;
    l += "\r\n";
    parte->bytes += l;
    parte->linhas++;
    alimenta(l.data(), l.size());
  }
};

// Primeira palavra da entrada que o jogador tem de escrever agora.
std::string palavraEsperada(const char* nome) {
  Nome16 chave;
  preencheNome(chave, nome, 16);
  TJogador* j = buscaJogador(chave);
  if (j == nullptr) return "?";
  const char* e = ListaPalavras.entradas[j->ordem[j->posicao]];
  const char* fim = e;
  while (*fim != 0 && *fim != ' ') fim++;
  return std::string(e, fim);
}

const TFluxo& fluxoGravado() {
  static TFluxo fluxo;
  if (fluxo.jogo.linhas > 0) return fluxo;
  semeiaSorteio(semente);
  TGravador g;
  char linha[128], sala[16], nome[16];

  g.parte = &fluxo.preparo;
  bytesSumidouro = 0;
  std::vector<int> salaDe(jogadores);
  for (int s = 0; s < salas; s++) {
    nomeSala(s, sala);
    snprintf(linha, sizeof linha, "S+%s", sala);
    g.linha(linha);
    snprintf(linha, sizeof linha, "S=%s", sala);
    g.linha(linha);
  }
  // Os jogadores ganham nomes novos quando saem e voltam: j<proximoNome>.
  std::vector<int> nomeDe(jogadores);
  int proximoNome = 0;
  for (int i = 0; i < jogadores; i++) {
    salaDe[i] = i % salas;
    nomeDe[i] = proximoNome++;
    nomeSala(salaDe[i], sala);
    nomeJogador(nomeDe[i], nome);
    snprintf(linha, sizeof linha, "U+%s %s", sala, nome);
    g.linha(linha);
    snprintf(linha, sizeof linha, "Um%s %s o", sala, nome);
    g.linha(linha);
  }
  fluxo.preparo.bytesSaida = bytesSumidouro;

  g.parte = &fluxo.jogo;
  bytesSumidouro = 0;
  uint32_t x = 987654321u;
  auto sorteia = [&x](uint32_t n) {
    x = x * 1103515245u + 12345u;
    return (x >> 8) % n;
  };
  for (int k = 0; k < linhasUm; k++) {
    int i = static_cast<int>(sorteia(jogadores));
    nomeSala(salaDe[i], sala);
    nomeJogador(nomeDe[i], nome);
    if (sorteia(100) < 2) {
      // Vaivém: sai um, entra outro na mesma sala, e começa a jogar.
      snprintf(linha, sizeof linha, "U-%s %s", sala, nome);
      g.linha(linha);
      nomeDe[i] = proximoNome++;
      nomeJogador(nomeDe[i], nome);
      snprintf(linha, sizeof linha, "U+%s %s", sala, nome);
      g.linha(linha);
      snprintf(linha, sizeof linha, "Um%s %s o", sala, nome);
      g.linha(linha);
      continue;
    }
    if (sorteia(100) < 80) {
      snprintf(linha, sizeof linha, "Um%s %s %s", sala, nome, palavraEsperada(nome).c_str());
    } else {
      snprintf(linha, sizeof linha, "Um%s %s errei", sala, nome);
    }
    g.linha(linha);
  }
  fluxo.jogo.bytesSaida = bytesSumidouro;

  // Fecha as salas: o estado volta a vazio e a próxima repetição começa igual.
  g.parte = &fluxo.fim;
  for (int s = 0; s < salas; s++) {
    nomeSala(s, sala);
    snprintf(linha, sizeof linha, "S-%s", sala);
    g.linha(linha);
  }
  return fluxo;
}

void prepara() {
  static bool pronto = false;
  if (pronto) return;
  pronto = true;
  montaTabelaCaixa();
  if (!montaListaSintetica(getenv("PALAVRAS") ? atoi(getenv("PALAVRAS")) : 1000)) abort();
  recordes = new TRecordes("bancada-inexistente.hi");
  costura.envia = enviaSumidouro;
  costura.enviaDuasPartes = enviaDuasSumidouro;
  // Um descritor que nunca é usado de fato: todo envio vai para o sumidouro.
  bot = new TBot(30000);
}

void BM_Protocolo(benchmark::State& estado) {
  prepara();
  const TFluxo& fluxo = fluxoGravado();
  for (auto _ : estado) {
    estado.PauseTiming();
    semeiaSorteio(semente);
    alimenta(fluxo.preparo.bytes.data(), fluxo.preparo.bytes.size());
    bytesSumidouro = 0;
    estado.ResumeTiming();
    alimenta(fluxo.jogo.bytes.data(), fluxo.jogo.bytes.size());
    estado.PauseTiming();
    bool divergiu = bytesSumidouro != fluxo.jogo.bytesSaida;
    alimenta(fluxo.fim.bytes.data(), fluxo.fim.bytes.size());
    estado.ResumeTiming();
    if (divergiu) {
      estado.SkipWithError("o fluxo repetido divergiu da gravação");
      break;
    }
  }
  estado.SetItemsProcessed(estado.iterations() * fluxo.jogo.linhas);
  estado.counters["linhas"] = static_cast<double>(fluxo.jogo.linhas);
  estado.counters["bytes_saida"] = static_cast<double>(fluxo.jogo.bytesSaida);
}
BENCHMARK(BM_Protocolo)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// O piso: a mesma montagem de linhas (CR ou LF fecham, brancos iniciais
// caem, 1022 caracteres no máximo), sem cumprir nada.
void BM_PisoLinhas(benchmark::State& estado) {
  prepara();
  const TFluxo& fluxo = fluxoGravado();
  static char linha[1024];
  for (auto _ : estado) {
    int tamanho = 0;
    uint64_t soma = 0;
    const char* p = fluxo.jogo.bytes.data();
    size_t resto = fluxo.jogo.bytes.size();
    while (resto > 0) {
      char pedaco[2048];
      size_t n = resto > sizeof pedaco ? sizeof pedaco : resto;
      memcpy(pedaco, p, n);
      for (size_t i = 0; i < n; i++) {
        char b = pedaco[i];
        if (b != '\r' && b != '\n') {
          if (tamanho == 0 && b == ' ') continue;
          if (tamanho > 1021) continue;
          linha[tamanho++] = b;
          continue;
        }
        if (tamanho < 2) continue;
        linha[tamanho] = 0;
        soma += static_cast<uint64_t>(tamanho) + static_cast<unsigned char>(linha[0]);
        benchmark::DoNotOptimize(linha);
        tamanho = 0;
      }
      p += n;
      resto -= n;
    }
    benchmark::DoNotOptimize(soma);
  }
  estado.SetItemsProcessed(estado.iterations() * fluxo.jogo.linhas);
  estado.counters["linhas"] = static_cast<double>(fluxo.jogo.linhas);
}
BENCHMARK(BM_PisoLinhas)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
