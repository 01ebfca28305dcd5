#ifndef FERRAMENTAS_PONTE_IRC_LIGACAO_REDE_H
#define FERRAMENTAS_PONTE_IRC_LIGACAO_REDE_H

// Da ponte IRC ligada como servidor (ligacao_irc.h): o que ela sabe da rede.
// Um cliente recebe do servidor o prefixo inteiro de cada linha; um servidor
// recebe só o apelido, e tem de lembrar de cada pessoa o usuário e a máquina
// (do NICK do burst) e de que servidor ela é, para que a queda de um
// servidor (SQUIT) tire todas as pessoas de trás dele.
//
// Invariantes:
//  - No máximo `capacidade` pessoas e maximoServidoresLigacao servidores: o
//    que passa disso não é guardado (e não joga); a tabela nunca cresce com
//    o que o par manda.
//  - Um apelido (pelo mapa de caixa da rede) é de uma pessoa só; apelido,
//    usuário e máquina guardados são nomes IRC válidos (sem branco,
//    controle, vírgula, ':', '!' nem '@'), que cabem num prefixo.
//  - O servidor 0 é o par a que a ponte se liga; todo servidor guardado tem
//    um pai guardado, e quem cai leva os de trás dele.
//  - Uma pessoa retida (de antes de a ligação cair, ainda não vista no
//    burst da volta) não é de servidor nenhum (servidor < 0): nenhum SQUIT
//    a leva; ela fica até a rede a apresentar de novo ou até o fim do prazo
//    da volta.

#include <cstdint>
#include <cstring>

#include "ferramentas/ponte-irc/mensagem_irc.h"
#include "ferramentas/ponte-irc/nomes_irc.h"

const int maximoServidoresLigacao = 64;
const int maximoApelidoRede = 32;
const int maximoUsuarioRede = 32;
const int maximoMaquinaRede = 63;
const int maximoIdRede = 9;  // o UID do InspIRCd

struct TPessoaRede {
  char apelido[maximoApelidoRede + 1];
  char usuario[maximoUsuarioRede + 1];
  char maquina[maximoMaquinaRede + 1];
  char id[maximoIdRede + 1];   // vazio onde a rede não usa UID
  char entrada[12];            // a hora em que se ligou (no UID do InspIRCd); vazio se não se sabe
  int servidor;
  uint32_t canais;             // os canais da configuração em que está, um bit cada
  int proxima;                 // na cadeia do apelido (ou na dos livres)
  int proximaId;               // na cadeia do UID
  bool viva;
  // Na volta da ligação: retida até a rede a mostrar de novo; daQueda se
  // estava na rede quando a ligação caiu (o fim do burst, ou o do prazo para
  // quem voltou depois dele, confere os canais dela pelos que a rede
  // mostrou, canaisNoBurst).
  bool retida;
  bool daQueda;
  uint32_t canaisNoBurst;
};

class TRedeLigada {
 public:
  TRedeLigada();
  ~TRedeLigada();
  bool cria(int capacidade);
  // Tudo esquecido; o par fica como servidor 0.
  void limpa(TMapaCaixa mapa, const char* nomePar, int tamanhoPar);
  // As pessoas ficam, retidas; os servidores recomeçam só com o par.
  void retemPessoas(const char* nomePar, int tamanhoPar);
  // Outro mapa refaz as cadeias dos apelidos que já estão na tabela.
  void defineMapa(TMapaCaixa mapa);
  TMapaCaixa mapa() const { return mapaCaixa; }

  // Um servidor novo atrás de pai; -1 se não cabe, se o nome já existe ou
  // não serve. token é o número (ou SID) pelo qual o par o cita.
  int acrescentaServidor(const TTrecho& nome, const TTrecho& token, int pai);
  int servidorChamado(const TTrecho& nome) const;
  int servidorDoToken(const TTrecho& token) const;
  // O número (ou SID) do próprio par, quando ele o diz.
  void defineTokenDoPar(const TTrecho& token);
  const char* tokenDoPar() const { return servidores[0].token; }
  const char* nomeServidor(int s) const { return servidores[s].nome; }
  // Marca em caidos[] (maximoServidoresLigacao) o servidor e os de trás
  // dele, e os esquece; devolve quantos.
  int derruba(int s, bool* caidos);

  // Uma pessoa nova; nullptr se não cabe, se o apelido já é de alguém ou se
  // algum dos nomes não serve.
  TPessoaRede* acrescenta(const TTrecho& apelido, const TTrecho& usuario, const TTrecho& maquina,
                                const TTrecho& id, int servidor);
  TPessoaRede* pessoa(const TTrecho& apelido);
  TPessoaRede* pessoaDoId(const TTrecho& id);
  // O apelido novo; false se não serve ou já é de outra pessoa.
  bool renomeia(TPessoaRede* p, const TTrecho& novo);
  void remove(TPessoaRede* p);
  // A retida p voltou no burst, com este usuário, máquina, UID (vazio: o
  // mesmo) e servidor; false se algum não serve ou o UID é de outra.
  bool confirma(TPessoaRede* p, const TTrecho& usuario, const TTrecho& maquina, const TTrecho& id, int servidor);
  // O UID de p deixa de ser dela (um servidor que reinicia dá os mesmos UIDs
  // a outras pessoas).
  void esqueceId(TPessoaRede* p);
  void defineEntrada(TPessoaRede* p, const TTrecho& hora);
  int quantas() const { return ocupadas; }
  int capacidadeTotal() const { return capacidade; }
  const TPessoaRede& naPosicao(int i) const { return pessoas[i]; }

 private:
  TRedeLigada(const TRedeLigada&) = delete;
  TRedeLigada& operator=(const TRedeLigada&) = delete;

  struct TServidorRede {
    char nome[64];
    char token[12];
    int pai;
    bool vivo;
  };

  uint32_t espalha(const char* p, int n) const;
  uint32_t espalhaId(const char* p, int n) const;
  void soltaDaCadeia(int i);
  void soltaDoId(int i);
  void poeNoId(int i);
  void refazCadeias();

  TMapaCaixa mapaCaixa;
  TPessoaRede* pessoas;
  int* cadeias;      // por apelido
  int* cadeiasId;    // por UID
  int capacidade;
  int tamanhoCadeias;
  int livre;
  int ocupadas;
  TServidorRede servidores[maximoServidoresLigacao];
};

// Nomes de servidor comparam sem caixa, em ASCII.
inline bool nomeServidorIgual(const char* a, const TTrecho& b) {
  return mesmoNome(caixaAscii, a, static_cast<int>(std::strlen(a)), b.p, b.n);
}

// Um apelido, usuário ou máquina que a ponte aceita da rede.
bool nomeDeRedeValido(const TTrecho& t, int maximo);

#endif
