#include "ferramentas/ponte-irc/entrega_robo.h"

#include <cstring>

#include "ferramentas/comum/protocolo_robo.h"
#include "ferramentas/comum/registro.h"
#include "plataforma/relogio.h"

namespace {

int tamanhoDe(const char* texto) { return static_cast<int>(std::strlen(texto)); }

// Quanto do texto de "Umsala nome texto" o robô vê: o lado do robô corta a
// linha no limite dele.
int textoQueCabe(const char* sala, int tamanhoNome, int tamanho) {
  int resta = maximoLinhaRobo - 2 - (2 + tamanhoDe(sala) + 1 + tamanhoNome + 1);
  if (resta < 0) resta = 0;
  return tamanho < resta ? tamanho : resta;
}

}  // namespace

TEntregaRobo::TEntregaRobo(const TConfiguracaoPonte& configuracao_, TLadoRobo* robo_, const TSessaoIrc* sessao_)
    : configuracao(configuracao_), robo(robo_), sessao(sessao_), soltando(false), sondaCriada(false),
      sondaDesde(0) {
  std::memset(aberta, 0, sizeof aberta);
}

bool TEntregaRobo::cria() { return retidas.cria(); }

bool TEntregaRobo::caminhoLivre() const { return !robo->atrasado() && !sessao->atrasada(); }

// O que vai ao robô agora: nada espera na frente, ele e o IRC não atrasam e
// o pior caso das respostas cabe no anel dele.
bool TEntregaRobo::podeMandar(int custo) const {
  return retidas.quantas() == 0 && caminhoLivre() && voo.cabe(custo);
}

// O que sai da fila já foi decidido; com a fila cheia a linha de estado vai
// assim mesmo (perdê-la deixaria o robô com outra sala).
bool TEntregaRobo::saiComResposta(int custo) const { return soltando || retidas.cheia() || podeMandar(custo); }

// --- as linhas de estado ----------------------------------------------------

void TEntregaRobo::salaExiste(int k) {
  if (!robo->temRobo()) return;
  aberta[k] = false;
  ::salaExiste(robo, sala(k));
}

void TEntregaRobo::salaInteira(int k) {
  if (!robo->temRobo()) return;
  aberta[k] = true;
  int n = tamanhoDe(sala(k));
  int custo = TVooRobo::custoBoasVindas(n);
  if (!saiComResposta(custo)) {
    retidas.retemSala(k);
    return;
  }
  voo.parte(vooSala, "", 0, sala(k), n, custo);
  ::salaInteira(robo, sala(k));
}

void TEntregaRobo::salaAcabou(int k) {
  if (!robo->temRobo()) return;
  aberta[k] = false;
  retidas.descartaSala(k);
  ::salaAcabou(robo, sala(k));
}

void TEntregaRobo::jogadorEntrou(int k, const char* nome, int tamanho) {
  if (!robo->temRobo()) return;
  // Numa sala fechada o robô não diz nada a quem entra.
  if (tamanho > 0 && aberta[k]) {
    int custo = TVooRobo::custoBoasVindas(tamanho);
    if (!saiComResposta(custo)) {
      retidas.retemEntrada(k, nome, tamanho);
      return;
    }
    voo.parte(vooEntrada, nome, tamanho, "", 0, custo);
  }
  ::jogadorEntrou(robo, sala(k), nome, tamanho);
}

// Quem sai ou troca de nome com a entrada ainda na fila: o robô não o
// conhece. A fila leva a troca (renomeia) ou a saída (descarta), e a linha
// não vai.
void TEntregaRobo::jogadorSaiu(int k, const char* nome, int tamanho) {
  if (robo->temRobo() && (tamanho == 0 || !retidas.esperaEntrada(nome, tamanho)))
    ::jogadorSaiu(robo, sala(k), nome, tamanho);
  retidas.descarta(nome, tamanho);
}

void TEntregaRobo::jogadorTrocouNome(int k, const char* velho, int tamanhoVelho, const char* novo,
                                     int tamanhoNovo) {
  if (robo->temRobo() && (tamanhoVelho == 0 || !retidas.esperaEntrada(velho, tamanhoVelho)))
    ::jogadorTrocouNome(robo, sala(k), velho, tamanhoVelho, novo, tamanhoNovo);
  retidas.renomeia(velho, tamanhoVelho, novo, tamanhoNovo);
}

void TEntregaRobo::esqueceFalas(const char* nome, int tamanho) { retidas.descarta(nome, tamanho); }

// --- as falas -----------------------------------------------------------------

void TEntregaRobo::fala(int k, const char* nome, int tamanhoNome, const char* texto, int tamanho) {
  if (!robo->temRobo()) return;
  int custo = TVooRobo::custoFala(texto, textoQueCabe(sala(k), tamanhoNome, tamanho));
  if (!soltando && !podeMandar(custo)) {
    const char* porque = robo->atrasado()       ? "o rob\xc3\xb4 n\xc3\xa3o l\xc3\xaa o que recebe"
                         : sessao->atrasada() ? "sa\xc3\xad" "da para o IRC atrasada"
                                              : "o rob\xc3\xb4 ainda n\xc3\xa3o respondeu";
    retidas.retem(k, nome, tamanhoNome, texto, tamanho, porque);
    return;
  }
  voo.parte(vooFala, nome, tamanhoNome, sala(k), tamanhoDe(sala(k)), custo);
  ::jogadorFalou(robo, sala(k), nome, tamanhoNome, texto, tamanho);
}

// --- a fila e a sonda -----------------------------------------------------------

void TEntregaRobo::solta(uint32_t agora) {
  if (voo.temSonda() && instanteChegou(agora, sondaDesde + prazoSondaMs)) {
    // Um robô que lê e não responde nem à sonda não é o de sempre; melhor
    // seguir sem garantia que parar de vez.
    contaUtf8(stdout, "ponte-irc: o rob\xc3\xb4 n\xc3\xa3o respondeu \xc3\xa0 sonda em %u s; sigo sem contar o "
                      "que estava com ele", prazoSondaMs / 1000);
    voo.limpa();
  }
  soltando = true;
  bool cabe = true;
  while (retidas.quantas() > 0 && robo->temRobo() && caminhoLivre()) {
    const TFalaRetida* r = retidas.primeira();
    int custo = r->tipo == retidaFala      ? TVooRobo::custoFala(r->texto, r->tamanho)
                : r->tipo == retidaEntrada ? TVooRobo::custoBoasVindas(r->tamanhoNome)
                : r->tipo == retidaSala    ? TVooRobo::custoBoasVindas(tamanhoDe(sala(r->canal)))
                                           : 0;
    if (r->tipo != retidaDescartada && !voo.cabe(custo)) {
      cabe = false;
      break;
    }
    soltaUma(*retidas.tira());
  }
  // O que espera não cabe e nada garante que o voo vai andar: as falas sem
  // resposta, e a última, não têm quem as siga. A resposta da sonda vem
  // depois de tudo o que foi antes dela.
  if (!cabe && !voo.temSonda() && robo->temRobo()) mandaSonda(agora);
  soltando = false;
}

void TEntregaRobo::soltaUma(const TFalaRetida& r) {
  switch (r.tipo) {
    case retidaFala:
      fala(r.canal, r.nome, r.tamanhoNome, r.texto, r.tamanho);
      break;
    case retidaEntrada:
      jogadorEntrou(r.canal, r.nome, r.tamanhoNome);
      break;
    case retidaSala:
      salaInteira(r.canal);
      break;
    case retidaDescartada:  // a pessoa saiu, ou a sala acabou, enquanto a linha esperava
      break;
  }
}

// A sala da sonda nasce na primeira vez; nenhuma pessoa entra nela, e ela
// conta a si mesma no voo.
void TEntregaRobo::mandaSonda(uint32_t agora) {
  if (!sondaCriada) ::salaExiste(robo, salaDaSonda);
  sondaCriada = true;
  ::salaInteira(robo, salaDaSonda);
  voo.parteSonda();
  sondaDesde = agora;
}

int TEntregaRobo::prazo(uint32_t agora) const {
  if (!voo.temSonda()) return -1;
  uint32_t fim = sondaDesde + prazoSondaMs;
  return instanteChegou(agora, fim) ? 0 : static_cast<int>(fim - agora);
}

void TEntregaRobo::esqueceRobo() {
  retidas.limpa();
  voo.limpa();
  sondaCriada = false;
  std::memset(aberta, 0, sizeof aberta);
}
