#include "ferramentas/ponte-irc/voo_robo.h"

#include <cstring>

#include "ferramentas/comum/protocolo_robo.h"

const char salaDaSonda[nomeDaSonda + 1] = "\x7fsonda";

namespace {

// O que o robô guarda e imprime de um nome: até 16 bytes.
int corta(int tamanho) { return tamanho < tamanhoNomeRobo ? tamanho : tamanhoNomeRobo; }

bool letraR(char c) { return c == 'r' || c == 'R'; }

}  // namespace

TVooRobo::TVooRobo() : inicio(0), quantas(0), reservado(0), sondaNoAr(false) {}

void TVooRobo::limpa() {
  inicio = quantas = reservado = 0;
  sondaNoAr = false;
}

int TVooRobo::custoFala(const char* texto, int tamanho) {
  // O robô pula os brancos antes do texto e compara a primeira palavra com
  // "rr" sem olhar a caixa; só o R tem essa caixa na tabela dele.
  int i = 0;
  while (i < tamanho && texto[i] == ' ') ++i;
  bool recordes = tamanho - i >= 2 && letraR(texto[i]) && letraR(texto[i + 1]) &&
                  (tamanho - i == 2 || texto[i + 2] == ' ' || texto[i + 2] == 0);
  return recordes ? custoRecordes : custoResposta;
}

int TVooRobo::custoBoasVindas(int tamanhoNome) { return 2 * corta(tamanhoNome) + custoFixoBoasVindas; }

bool TVooRobo::cabe(int custo) const {
  return quantas < maximoEmVoo - 1 && reservado + custo <= anelDoRobo - custoBoasVindas(nomeDaSonda);
}

void TVooRobo::parte(TOrigemVoo origem, const char* jogador, int tamanhoJogador, const char* sala, int tamanhoSala,
                     int custo) {
  if (quantas == maximoEmVoo) return;  // cabe() não deixa chegar aqui
  TEmVoo& v = voos[(inicio + quantas) % maximoEmVoo];
  v.origem = origem;
  v.tamanhoJogador = corta(tamanhoJogador);
  std::memcpy(v.jogador, jogador, static_cast<size_t>(v.tamanhoJogador));
  v.tamanhoSala = corta(tamanhoSala);
  std::memcpy(v.sala, sala, static_cast<size_t>(v.tamanhoSala));
  v.falta = custo;
  v.linhas = origem == vooFala ? -1 : textosDoCumprimento;
  ++quantas;
  reservado += custo;
  if (origem == vooSonda) sondaNoAr = true;
}

void TVooRobo::parteSonda() {
  parte(vooSonda, "", 0, salaDaSonda, nomeDaSonda, custoBoasVindas(nomeDaSonda));
}

bool TVooRobo::responde(const TEmVoo& v, const char* nome, int tamanho) const {
  // U+ fala só com o jogador; S= e a sonda, só com a sala; uma fala, com os
  // dois (o aviso do nível vai à sala).
  bool jogador = v.tamanhoJogador > 0 && v.tamanhoJogador == tamanho &&
                 std::memcmp(v.jogador, nome, static_cast<size_t>(tamanho)) == 0;
  bool sala = v.tamanhoSala > 0 && v.tamanhoSala == tamanho &&
              std::memcmp(v.sala, nome, static_cast<size_t>(tamanho)) == 0;
  return jogador || sala;
}

void TVooRobo::tiraAte(int n) {
  for (int i = 0; i < n; ++i) {
    const TEmVoo& v = voos[inicio];
    reservado -= v.falta;
    if (v.origem == vooSonda) sondaNoAr = false;
    inicio = (inicio + 1) % maximoEmVoo;
    --quantas;
  }
}

void TVooRobo::chegou(const char* linha, int tamanho) {
  int nome = 0;
  while (nome < tamanho && linha[nome] != ' ') ++nome;
  if (nome == 0 || nome > tamanhoNomeRobo) return;  // nada que o robô mande a alguém
  int i = 0;
  while (i < quantas && !responde(voos[(inicio + i) % maximoEmVoo], linha, nome)) ++i;
  if (i == quantas) return;  // resposta ao que já saiu do voo
  tiraAte(i);
  TEmVoo& v = voos[inicio];
  int bytes = tamanho + 2;  // com o CR LF
  if (bytes > v.falta) bytes = v.falta;
  v.falta -= bytes;
  reservado -= bytes;
  if (v.linhas > 0) --v.linhas;
  if (v.falta == 0 || v.linhas == 0) tiraAte(1);
}
