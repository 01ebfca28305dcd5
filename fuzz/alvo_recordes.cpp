// Alvo dos recordes: a entrada vira o arquivo .hi e o construtor de
// TRecordes o lê.
//
// Oráculos: os invariantes da tabela depois da leitura (casas usadas sem
// buraco, pontos que não crescem, nomes terminados, sem byte de controle e
// sem branco na frente, carimbos dentro da janela de 15 dias), e a volta
// completa: gravar e reler dá a mesma tabela, com o "agora" fixo. A volta só
// vale quando nenhum ponto lido passa de 31 bits: um -1 lido vira 4294967295,
// que a releitura recusa por estar fora da faixa de int, e isso é o
// comportamento combinado.
//
// O byte 0 escolhe quantos minutos o "agora" anda a cada consulta, para que
// as entradas também envelheçam durante a própria leitura.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/apoio.h"
#include "jogo/recordes.h"

namespace {

const uint32_t agoraInicial = 213773074u;
uint32_t agora = agoraInicial;
uint32_t passo = 0;

uint32_t minutoFalso() {
  agora += passo;
  return agora;
}

TPastaTemporaria pasta;
void limpaPasta() { pasta.limpa(); }
std::string caminho;

void confere(const TRecordes& r) {
  bool vazia = false;
  for (int i = 0; i < 10; i++) {
    if (r.pontos[i] == 0) {
      vazia = true;
      continue;
    }
    if (vazia) falha("buraco na tabela");
    if (i > 0 && r.pontos[i] > r.pontos[i - 1]) falha("pontos crescem");
    if (std::memchr(r.nomes[i], 0, 40) == nullptr) falha("nome sem NUL");
    if (r.nomes[i][0] == 0 || r.nomes[i][0] == ' ') falha("nome vazio ou com branco na frente");
    for (const char* p = r.nomes[i]; *p != 0; p++)
      if (static_cast<unsigned char>(*p) < 0x20) falha("byte de controle no nome");
    if (r.minutos[i] > agora) falha("carimbo no futuro");
    if (passo == 0 && r.minutos[i] + 21600 < agora) falha("carimbo mais velho que 15 dias");
  }
  if (r.alterado) falha("alterado ligado depois da leitura");
}

}  // namespace

extern "C" int __wrap_fsync(int) { return 0; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  pasta.cria();
  caminho = pasta.caminho("robo.hi");
  pasta.caminho("robo.hi.tmp");
  std::atexit(limpaPasta);
  fonteMinutoAtual = minutoFalso;
  // O construtor lista a tabela na saída padrão.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) falha("stdout");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
  static const uint32_t passos[4] = {0, 1, 700, 21600};
  agora = agoraInicial;
  passo = tamanho > 0 ? passos[dados[0] & 3] : 0;
  escreveBruto(caminho, dados, tamanho);

  TRecordes* r = new TRecordes(caminho.c_str());
  confere(*r);
  bool volta = passo == 0;
  for (int i = 0; i < 10; i++)
    if (r->pontos[i] > 0x7fffffffu) volta = false;

  r->grava();
  CONFERE(!r->alterado);
  TRecordes* s = new TRecordes(caminho.c_str());
  confere(*s);
  if (volta) {
    for (int i = 0; i < 10; i++) {
      if (r->pontos[i] != s->pontos[i]) falha("volta: pontos");
      if (r->pontos[i] == 0) continue;
      if (r->minutos[i] != s->minutos[i]) falha("volta: carimbo");
      if (std::strcmp(r->nomes[i], s->nomes[i]) != 0) falha("volta: nome");
    }
  }
  // Uma oferta nova sobre a tabela lida continua respeitando a ordem.
  s->insere("novo", static_cast<uint32_t>(tamanho) + 1, 0);
  s->alterado = false;
  confere(*s);
  delete r;
  delete s;
  return 0;
}
