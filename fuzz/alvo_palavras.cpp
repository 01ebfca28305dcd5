// Alvo da lista de palavras: a entrada vira o arquivo de palavras e
// carregaPalavras o lê.
//
// As entradas que terminariam o processo com status 1 (nenhuma entrada,
// primeira palavra repetida) são decididas antes por uma releitura feita
// aqui, direta, da mesma gramática, e puladas. A mesma releitura é o oráculo:
// as entradas carregadas têm de ser exatamente as que ela acha, na ordem do
// arquivo, uma atrás da outra num só bloco.
//
// Depois da carga cada entrada passa pelas montagens de texto do jogo e por
// uma partida curta (acertos, erros, "dd", "rr"), porque é ali que o conteúdo
// do arquivo encontra os buffers fixos. A lista é liberada no fim de cada
// entrada, para que o LeakSanitizer só veja vazamentos de verdade.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "bot/processo.h"
#include "bot/sala.h"
#include "bot/tbot.h"
#include "bot/texto.h"
#include "fuzz/apoio.h"
#include "jogo/dialogo.h"
#include "jogo/jogador.h"
#include "jogo/palavras.h"
#include "jogo/recordes.h"
#include "plataforma/arquivo.h"
#include "plataforma/costura.h"
#include "plataforma/sorteio.h"

namespace {

time_t relogioFalso = 1000000000;
uint32_t minutoFalso() { return 213773074u; }

TPastaTemporaria pasta;
void limpaPasta() { pasta.limpa(); }
std::string caminhoLista;
std::string caminhoLog;

// A gramática do arquivo, escrita de novo e de forma direta: primeiro o modo
// texto (CR LF vira LF, 0x1A termina), depois os três estados.
std::vector<std::string> entradasEsperadas(const uint8_t* d, size_t n) {
  std::vector<int> bytes;
  for (size_t i = 0; i < n; i++) {
    int c = d[i];
    if (c == '\r' && i + 1 < n && d[i + 1] == '\n') {
      c = '\n';
      i++;
    }
    if (c == 0x1a) break;
    bytes.push_back(c);
  }
  std::vector<std::string> saida;
  enum { entre, comentario, entrada } estado = entre;
  for (int c : bytes) {
    if (estado == entre) {
      if (c == '#') {
        estado = comentario;
      } else if (c > 0x20) {
        estado = entrada;
        saida.emplace_back(1, static_cast<char>(c));
      }
    } else if (estado == comentario) {
      if (c == '\n') estado = entre;
    } else if (c >= 0x20) {
      saida.back().push_back(static_cast<char>(c));
    } else {
      estado = entre;
    }
  }
  return saida;
}

bool temRepetida(const std::vector<std::string>& entradas) {
  std::vector<const char*> p;
  for (const std::string& s : entradas) p.push_back(s.c_str());
  std::stable_sort(p.begin(), p.end(), [](const char* a, const char* b) { return comparaPalavra(a, b) < 0; });
  for (size_t k = 0; k + 1 < p.size(); k++)
    if (comparaPalavra(p[k], p[k + 1]) == 0) return true;
  return false;
}

// O que o robô manda sai por aqui, inteiro, e é conferido linha por linha.
std::string saida;

int enviaFalso(int, const char* dados, int tamanho) {
  saida.append(dados, static_cast<size_t>(tamanho));
  return tamanho;
}

int enviaDuasPartesFalso(int, const char* a, int tamanhoA, const char* b, int tamanhoB) {
  saida.append(a, static_cast<size_t>(tamanhoA));
  saida.append(b, static_cast<size_t>(tamanhoB));
  return tamanhoA + tamanhoB;
}

void esvazia() {
  CONFERE(bot->descarrega());
  size_t inicio = 0;
  for (size_t i = 0; i + 1 < saida.size(); i++) {
    if (saida[i] != '\r') continue;
    CONFERE(saida[i + 1] == '\n');
    CONFERE(i - inicio <= 397);
    CONFERE(std::memchr(saida.data() + inicio, '\n', i - inicio) == nullptr);
    CONFERE(std::memchr(saida.data() + inicio, 0, i - inicio) == nullptr);
    inicio = i + 2;
    i++;
  }
  CONFERE(inicio == saida.size());
  saida.clear();
}

void confereTexto(const char* buffer, const char* fim) {
  CONFERE(fim >= buffer && fim - buffer <= 98);
  CONFERE(*fim == 0 && std::strlen(buffer) == static_cast<size_t>(fim - buffer));
}

// Uma partida curta: gênero, depois respostas certas e erradas escolhidas
// pelos próprios bytes da entrada.
void partida(const uint8_t* dados, size_t tamanho) {
  for (int i = 0; i < 10; i++) recordes->pontos[i] = 0;
  recordes->alterado = false;
  relogioFalso = 1000000000;
  semeiaSorteio(static_cast<unsigned>(tamanho));
  Nome16 nomeSala, nomeJogador;
  preencheNome(nomeSala, "sala", 16);
  preencheNome(nomeJogador, "ana", 16);
  TSala* sala = new TSala(nomeSala);
  sala->ativa();
  esvazia();
  TJogador* j = TJogador::cria(nomeJogador, sala);
  CONFERE(j != nullptr);
  esvazia();
  j->joga(tamanho % 2 ? "o" : "A");
  esvazia();
  int32_t n = ListaPalavras.quantidade;
  int passos = n * 2 < 400 ? n * 2 + 20 : 400;
  for (int k = 0; k < passos; k++) {
    const char* e = ListaPalavras.entradas[j->ordem[j->posicao]];
    uint8_t b = dados[static_cast<size_t>(k) % tamanho];
    if (b % 11 == 0) {
      j->joga("\x01");
      esvazia();
      j->joga((b & 0x20) ? "\x02" : e);
    } else if (b == 'r') {
      j->joga("RR");
    } else if (b == 'd' && k > n) {
      j->joga("dd");
      esvazia();
      j->joga("a");
    } else {
      j->joga(e);
    }
    esvazia();
    CONFERE(j->posicao >= 0 && j->posicao < n);
  }
  // A ordem continua uma permutação.
  std::vector<char> visto(static_cast<size_t>(n), 0);
  for (int32_t k = 0; k < n; k++) {
    CONFERE(j->ordem[k] >= 0 && j->ordem[k] < n && !visto[static_cast<size_t>(j->ordem[k])]);
    visto[static_cast<size_t>(j->ordem[k])] = 1;
  }
  delete sala;
  esvazia();
}

}  // namespace

extern "C" time_t __wrap_time(time_t* t) {
  relogioFalso += 37;
  if (t != nullptr) *t = relogioFalso;
  return relogioFalso;
}

extern "C" int __wrap_fsync(int) { return 0; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  montaTabelaCaixa();
  pasta.cria();
  caminhoLista = pasta.caminho("robo.txt");
  caminhoLog = pasta.caminho("robo.log");
  std::string hi = pasta.caminho("robo.hi");
  pasta.caminho("robo.hi.tmp");
  std::atexit(limpaPasta);
  if (caminhoLista.size() >= sizeof nomePalavras) falha("TMPDIR comprido demais");
  copiaLimite(nomePalavras, caminhoLista.c_str(), sizeof nomePalavras);
  fonteMinutoAtual = minutoFalso;
  recordes = new TRecordes(hi.c_str());
  costura.envia = enviaFalso;
  costura.enviaDuasPartes = enviaDuasPartesFalso;
  bot = new TBot(900);
  arquivoLog = new TArquivoTexto;
  if (std::freopen("/dev/null", "w", stdout) == nullptr) falha("stdout");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
  std::vector<std::string> esperadas = entradasEsperadas(dados, tamanho);
  if (esperadas.empty() || temRepetida(esperadas)) return 0;

  escreveBruto(caminhoLista, dados, tamanho);
  if (!arquivoLog->abreEscrita(caminhoLog.c_str())) falha("log");
  carregaPalavras();
  arquivoLog->fecha();

  CONFERE(ListaPalavras.quantidade == static_cast<int32_t>(esperadas.size()));
  for (size_t k = 0; k < esperadas.size(); k++) {
    const char* e = ListaPalavras.entradas[k];
    CONFERE(std::strcmp(e, esperadas[k].c_str()) == 0);
    if (k + 1 < esperadas.size()) CONFERE(e + std::strlen(e) + 1 == ListaPalavras.entradas[k + 1]);
  }

  char buffer[100];
  for (size_t k = 0; k < esperadas.size() && k < 64; k++) {
    const char* e = ListaPalavras.entradas[k];
    static const uint8_t sorteios[] = {0, 1, 2, 3, 7, 128, 255};
    for (uint8_t s : sorteios) confereTexto(buffer, montaPalavraMostrada(buffer, e, s));
    static const int32_t niveis[] = {0, 7, -1, 2147483647, -2147483647 - 1};
    for (int32_t l : niveis) confereTexto(buffer, montaCorrecao(buffer, l, e));
  }

  partida(dados, tamanho);
  liberaPalavras();
  return 0;
}
