#ifndef FERRAMENTAS_PONTE_IRC_VOO_ROBO_H
#define FERRAMENTAS_PONTE_IRC_VOO_ROBO_H

// Da ponte IRC: o que está em voo no robô, isto é, as linhas mandadas a ele
// que ainda podem provocar respostas que não chegaram, e quantos bytes essas
// respostas podem somar no pior caso.
//
// Por que existe: o robô lê tudo o que já chegou numa passada só (relê
// enquanto a leitura enche os 2048 bytes do buffer dele), trata cada linha e
// só então descarrega o anel de envio de 2048 bytes; o que não cabe no anel
// ele descarta. O anel guarda com certeza 2046 bytes (um lugar fica sempre
// livre, e uma linha só entra se o espaço livre for maior que ela). Se tudo
// o que está em voo couber nesses 2046 bytes no pior caso, nenhuma passada,
// nem as respostas que ainda estão no anel ou a caminho, passa disso, por
// maior que seja a rajada: é o que cabe() garante.
//
// O pior caso de cada linha, pelo que o robô manda:
//  - Um texto do jogo é montado num buffer de 100 bytes (99 caracteres), com
//    o nome (até 16) e um branco na frente e CR LF atrás: 118 bytes. (O teto
//    do protocolo, 399 bytes, não serve de conta: com ele um só pedido de
//    récordes, onze linhas, passaria de 4 KB, e nenhum limite garantiria
//    nada.)
//  - Uma fala provoca no máximo três linhas (um "Errado..." ou um
//    "Parabéns...", o aviso à sala e a palavra seguinte): 354 bytes. Um
//    "rr" provoca o título (47 bytes) e até dez linhas de récordes, montadas
//    em 80 bytes (98 cada): 1027.
//  - S= numa sala, e U+ numa sala aberta, mandam os dois textos das boas-
//    vindas (68 e 37 caracteres) à sala ou ao jogador: 2n + 111 bytes para
//    um nome de n, sempre duas linhas.
// Uma sonda (S= numa sala que só a ponte conhece) tem o lugar reservado à
// parte, para que sempre possa sair: sobram 2046 - 123 = 1923 bytes, cinco
// falas (1770), ou um "rr" e duas falas, ou treze entradas.
//
// Quando termina um voo: o robô trata as linhas na ordem, uma de cada vez,
// e as respostas saem na mesma ordem. Uma resposta a um nome (jogador ou
// sala) vem da linha mais antiga em voo que pode falar com ele, ou de uma
// posterior; tudo o que foi mandado antes dessa mais antiga já foi tratado
// e tudo o que respondeu já chegou: sai do voo. Os bytes que chegam saem da
// conta da mais antiga (se eram de outra, a conta desta fica maior, nunca
// menor, do que o que ainda pode vir). As linhas de duas respostas certas
// (S=, U+, a sonda) terminam sozinhas na segunda.
//
// O robô não responde a todas (a fala de quem ele não conhece, ou numa sala
// que ainda não abriu, não tem resposta nenhuma), e a última fala em voo não
// tem quem a siga. Nada disso depende de prazo: quando algo espera e não
// cabe, a ponte manda a sonda, cuja resposta chega depois de tudo o que foi
// antes dela, com resposta ou sem; o voo inteiro termina ali. Custa uma ida
// e volta ao robô, e 123 bytes que ninguém vê, a cada vez que a conta
// enche.
//
// Invariantes: no máximo maximoEmVoo linhas, na ordem em que saíram; a soma
// do que falta de cada uma nunca passa de anelDoRobo; no máximo uma sonda.
//
// Os números saem do que o robô exporta (bot/limites.h); os static_assert
// abaixo quebram o build quando ele muda, e então a conta acima tem de ser
// refeita antes de mudar o número esperado.

#include <cstdint>

#include "bot/limites.h"

// Uma linha do robô a um nome: o nome, o branco, o texto e o CR LF.
constexpr int linhaAoNome(int texto) { return tamanhoNomeRobo + 1 + texto + 2; }

const int anelDoRobo = tamanhoAnelEnvio - 2;
const int linhaDoJogo = linhaAoNome(tamanhoTextoJogo - 1);
const int custoResposta = 3 * linhaDoJogo;
// "Récordes dos últimos NN dias": o título que o robô monta na linha de
// récordes, mais curto que ela.
const int tituloRecordes = 28;
const int custoRecordes = linhaAoNome(tituloRecordes) + casasRecordes * linhaAoNome(tamanhoLinhaRecorde - 1);
// Os dois textos do cumprimento, cada um com o branco e o CR LF; o nome, duas
// vezes, vai à parte.
const int custoFixoBoasVindas = (1 + tamanhoTextoAbertura + 2) + (1 + tamanhoPerguntaSexo + 2);

static_assert(anelDoRobo == 2046, "o anel do robô mudou: refaça a conta do voo");
static_assert(linhaDoJogo == 118, "os textos do jogo mudaram: refaça a conta do voo");
static_assert(custoResposta == 354, "os textos do jogo mudaram: refaça a conta do voo");
static_assert(custoRecordes == 1027, "a tabela de récordes mudou: refaça a conta do voo");
static_assert(custoFixoBoasVindas == 111, "o cumprimento mudou: refaça a conta do voo");
static_assert(tituloRecordes < tamanhoLinhaRecorde, "o título dos récordes cabe na linha");
const int maximoEmVoo = 64;
const int nomeDaSonda = 6;
const uint32_t prazoSondaMs = 10000;  // só para um robô que não responde nem a ela
extern const char salaDaSonda[nomeDaSonda + 1];  // nem apelido nem sala podem ter o DEL

enum TOrigemVoo { vooFala, vooEntrada, vooSala, vooSonda };

class TVooRobo {
 public:
  TVooRobo();
  void limpa();

  // O pior caso das respostas a uma fala (o texto como vai ao robô) e às
  // boas-vindas a um nome de tamanho dado.
  static int custoFala(const char* texto, int tamanho);
  static int custoBoasVindas(int tamanhoNome);

  // Se mais uma linha desse custo cabe, deixando o lugar da sonda.
  bool cabe(int custo) const;
  bool temSonda() const { return sondaNoAr; }
  int emVoo() const { return quantas; }
  int bytesReservados() const { return reservado; }

  // Uma linha que acabou de ir ao robô: quem pode receber a resposta (o
  // jogador, a sala; vazio: ninguém por esse lado) e o pior caso.
  void parte(TOrigemVoo origem, const char* jogador, int tamanhoJogador, const char* sala, int tamanhoSala,
             int custo);
  // A sonda: parte() com o nome e o custo dela.
  void parteSonda();
  // Uma linha do robô, "NOME TEXTO", sem o CR LF.
  void chegou(const char* linha, int tamanho);

 private:
  struct TEmVoo {
    TOrigemVoo origem;
    int tamanhoJogador;
    char jogador[tamanhoNomeRobo];
    int tamanhoSala;
    char sala[tamanhoNomeRobo];
    int falta;   // bytes que ainda podem chegar
    int linhas;  // linhas que ainda vêm, quando se sabe; -1 quando não
  };

  bool responde(const TEmVoo& v, const char* nome, int tamanho) const;
  void tiraAte(int n);  // as n mais antigas saem

  TEmVoo voos[maximoEmVoo];
  int inicio;
  int quantas;
  int reservado;
  bool sondaNoAr;
};

#endif
