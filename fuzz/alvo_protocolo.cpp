// Alvo do fio: bytes quaisquer do servidor chegam a TBot::cEvento em pedaços
// de tamanhos tirados da própria entrada, e o que o robô manda sai por um
// envio de mentira (a costura da plataforma) que aceita tudo, uma parte ou
// nada, para que o anel de envio também encha e recuse linhas.
//
// Entrada: byte 0 escolhe a lista de palavras, o passo do relógio e o jeito
// do envio; byte 1 semeia os tamanhos dos pedaços; o resto é o fio.
//
// Depois de cada pedaço: os invariantes dos dois diretórios, o anel dentro
// dos seus limites (nunca mais de 2047 bytes na fila) e cada linha que saiu
// bem formada (no máximo 397 bytes antes do CR LF, sem CR, LF ou NUL dentro).
// No fim de cada entrada todas as salas são destruídas: os diretórios ficam
// vazios e nada sobra para o LeakSanitizer. O evento (nulo, 0), que termina o
// processo de propósito, nunca é mandado.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "bot/diretorio.h"
#include "bot/sala.h"
#include "bot/tbot.h"
#include "bot/texto.h"
#include "comunica/laco.h"
#include "fuzz/apoio.h"
#include "fuzz/invariantes.h"
#include "jogo/jogador.h"
#include "jogo/palavras.h"
#include "jogo/recordes.h"
#include "plataforma/costura.h"
#include "plataforma/rede.h"
#include "plataforma/sorteio.h"

namespace {

// Relógio de jogo de mentira: cada chamada a time anda "passo" segundos, e
// assim uma partida longa o bastante pontua e grava os recordes.
const time_t relogioInicial = 1000000000;
time_t relogioFalso = relogioInicial;
time_t passoRelogio = 0;

uint32_t minutoFalso() { return 213773074u + static_cast<uint32_t>((relogioFalso - relogioInicial) / 60); }

// Três listas: uma entrada só (a partida termina depressa), poucas com
// alternativas e "=", e uma de 65 para passar por mais de uma janela de 30.
char lista1a[] = "sol";
char* lista1[] = {lista1a};

char l2a[] = "casa lar=morada";
char l2b[] = "=s\xf3 texto";
char l2c[] = "p\xe3o";
char l2d[] = "x y z";
char l2e[] = "ab=cd ef";
char l2f[] = "UM um =1";
char l2g[] = "\xc1vila";
char l2h[] = "a";
char* lista2[] = {l2a, l2b, l2c, l2d, l2e, l2f, l2g, l2h};

std::vector<std::string> textosLista3;
std::vector<char*> lista3;

TPastaTemporaria pasta;
void limpaPasta() { pasta.limpa(); }

// O envio de mentira guarda o que "saiu" e confere linha por linha.
std::string saida;
// Com ALVO_TRANSCRICAO, todo byte que sai vai também para esse arquivo, e
// cada entrada termina numa linha "--": rodar o corpus antes e depois de uma
// mudança no robô e comparar as duas transcrições mostra que nenhum byte
// mudou.
std::FILE* transcricao = nullptr;
void transcreve(const char* dados, size_t tamanho) {
  if (transcricao != nullptr && tamanho > 0) std::fwrite(dados, 1, tamanho, transcricao);
}
uint32_t semente;
uint8_t jeitoEnvio;   // 0: tudo; 1: um pedaço sorteado; 2: quase sempre nada
bool drenando;        // no fim da entrada o envio aceita tudo

uint32_t sorteiaFio() {
  semente ^= semente << 13;
  semente ^= semente >> 17;
  semente ^= semente << 5;
  return semente;
}

int quantoAceita(int tamanho) {
  if (drenando || jeitoEnvio == 0) return tamanho;
  uint32_t r = sorteiaFio();
  if (jeitoEnvio == 2 && (r & 7) != 0) return resultadoBloqueio;
  int k = static_cast<int>(r % static_cast<uint32_t>(tamanho + 1));
  return k == 0 ? resultadoBloqueio : k;
}

int enviaFalso(int, const char* dados, int tamanho) {
  int k = quantoAceita(tamanho);
  if (k > 0) {
    saida.append(dados, static_cast<size_t>(k));
    transcreve(dados, static_cast<size_t>(k));
  }
  return k;
}

int enviaDuasPartesFalso(int, const char* a, int tamanhoA, const char* b, int tamanhoB) {
  int k = quantoAceita(tamanhoA + tamanhoB);
  if (k <= 0) return k;
  int deA = k < tamanhoA ? k : tamanhoA;
  saida.append(a, static_cast<size_t>(deA));
  saida.append(b, static_cast<size_t>(k - deA));
  transcreve(a, static_cast<size_t>(deA));
  transcreve(b, static_cast<size_t>(k - deA));
  return k;
}

void fechaFalso(int) { falha("o robo fechou o socket"); }

// Confere as linhas completas que saíram e guarda só a linha pela metade.
void confereSaida() {
  size_t inicio = 0;
  for (size_t i = 0; i + 1 < saida.size(); i++) {
    if (saida[i] != '\r') continue;
    if (saida[i + 1] != '\n') falha("CR sem LF na saida");
    if (i - inicio > 397) falha("linha de saida maior que 397");
    if (i == inicio) falha("linha de saida vazia");
    if (std::memchr(saida.data() + inicio, '\n', i - inicio) != nullptr) falha("LF dentro de uma linha de saida");
    if (std::memchr(saida.data() + inicio, 0, i - inicio) != nullptr) falha("NUL dentro de uma linha de saida");
    inicio = i + 2;
    i++;
  }
  saida.erase(0, inicio);
  if (saida.size() > 399) falha("linha de saida sem fim");
}

void confereAnel() {
  CONFERE(bot->inicioFila >= 0 && bot->inicioFila <= 2047);
  CONFERE(bot->fimFila >= 0 && bot->fimFila <= 2047);
  for (int k = 0; k < 4; k++) CONFERE(bot->marcas[k] >= -1 && bot->marcas[k] <= 2047);
  int naFila = (bot->fimFila - bot->inicioFila + 2048) % 2048;
  CONFERE(naFila <= 2047);
  CONFERE(!bot->falhou && bot->socketEscrita >= 0);
}

// Sem "Ua" em toda a entrada (contando as linhas de um caractere que se
// juntam à seguinte) nenhum jogador pode ter sido renomeado.
bool semRenomeacao;

void confereTudo() {
  const char* erro = invariantes::confereDiretorios();
  if (erro != nullptr) falha(erro);
  if (semRenomeacao && (erro = invariantes::confereIguaisNaSala()) != nullptr) falha(erro);
  for (TJogador* j = primeiroJogador(); j != nullptr; j = jogadorSeguinte(j))
    CONFERE(j->posicao >= 0 && j->posicao < ListaPalavras.quantidade);
  confereAnel();
  confereSaida();
}

}  // namespace

extern "C" time_t __wrap_time(time_t* t) {
  relogioFalso += passoRelogio;
  if (t != nullptr) *t = relogioFalso;
  return relogioFalso;
}

extern "C" int __wrap_fsync(int) { return 0; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  montaTabelaCaixa();
  pasta.cria();
  std::string hi = pasta.caminho("robo.hi");
  pasta.caminho("robo.hi.tmp");
  std::atexit(limpaPasta);
  fonteMinutoAtual = minutoFalso;
  recordes = new TRecordes(hi.c_str());

  for (int i = 0; i < 65; i++) {
    char t[32];
    std::snprintf(t, sizeof t, i % 3 ? "w%d" : "w%d alt%d=dica", i, i);
    textosLista3.push_back(t);
  }
  for (std::string& t : textosLista3) lista3.push_back(&t[0]);

  costura.envia = enviaFalso;
  costura.enviaDuasPartes = enviaDuasPartesFalso;
  costura.fecha = fechaFalso;
  if (const char* caminho = std::getenv("ALVO_TRANSCRICAO")) {
    transcricao = std::fopen(caminho, "wb");
    if (transcricao == nullptr) falha("ALVO_TRANSCRICAO");
  }
  // Um número qualquer: nenhuma chamada chega ao sistema com ele.
  bot = new TBot(900);
  // A saída padrão só recebe a tabela de recordes lida no início.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) falha("stdout");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
  if (tamanho < 2) return 0;
  uint8_t controle = dados[0];
  semeiaSorteio(controle * 257u + dados[1]);
  semente = 0x9e3779b9u ^ (static_cast<uint32_t>(dados[1]) * 2654435761u);
  if (semente == 0) semente = 1;
  dados += 2;
  tamanho -= 2;

  switch (controle & 3) {
    case 0:
      ListaPalavras.quantidade = 1;
      ListaPalavras.entradas = lista1;
      break;
    case 1:
      ListaPalavras.quantidade = 8;
      ListaPalavras.entradas = lista2;
      break;
    default:
      ListaPalavras.quantidade = static_cast<int32_t>(lista3.size());
      ListaPalavras.entradas = lista3.data();
      break;
  }
  static const time_t passos[8] = {0, 1, 3, 7, 30, 100, 1000, 100000};
  passoRelogio = passos[(controle >> 2) & 7];
  relogioFalso = relogioInicial;
  jeitoEnvio = static_cast<uint8_t>((controle >> 5) % 3);
  drenando = false;
  // CR e LF entre o 'U' e o 'a' não separam nada: uma linha de um só
  // caractere fica e se junta à seguinte ("U", LF, "a- x y" é um "Ua").
  semRenomeacao = true;
  uint8_t anterior = 0;
  for (size_t k = 0; k < tamanho; k++) {
    if (dados[k] == '\r' || dados[k] == '\n') continue;
    if (anterior == 'U' && dados[k] == 'a') semRenomeacao = false;
    anterior = dados[k];
  }

  for (int i = 0; i < 10; i++) recordes->pontos[i] = 0;
  recordes->alterado = false;
  // Uma linha pela metade de outra entrada não contamina esta.
  bot->tamanho = 0;
  bot->inicioFila = bot->fimFila = 0;
  bot->zeraMarcas();
  saida.clear();

  size_t i = 0;
  while (i < tamanho) {
    uint32_t r = sorteiaFio();
    size_t pedaco;
    switch (r & 3) {
      case 0: pedaco = 1; break;
      case 1: pedaco = 1 + ((r >> 2) % 16); break;
      case 2: pedaco = 1 + ((r >> 2) % 600); break;
      default: pedaco = 1 + ((r >> 2) % 2048); break;
    }
    if (pedaco > tamanho - i) pedaco = tamanho - i;
    // Cópia do tamanho exato: o ASan vê qualquer leitura além do pedaço.
    std::vector<char> copia(dados + i, dados + i + pedaco);
    segundoAtual = static_cast<uint32_t>(relogioFalso - relogioInicial);
    bot->cEvento(copia.data(), static_cast<int>(pedaco));
    i += pedaco;
    confereAnel();
    // O que o laço faria depois da leitura: esvaziar a fila o quanto der,
    // e às vezes o aviso de fila esvaziada (nulo, 1).
    bot->descarrega();
    if ((r >> 30) == 3) bot->cEvento(nullptr, 1);
    confereTudo();
  }

  while (TSala* s = primeiraSala()) delete s;
  CONFERE(raizSalas == nullptr && raizJogadores == nullptr);
  drenando = true;
  CONFERE(bot->descarrega());
  confereTudo();
  if (!saida.empty()) falha("linha de saida pela metade");
  if (transcricao != nullptr) {
    std::fputs("--\n", transcricao);
    std::fflush(transcricao);
  }
  return 0;
}
