#ifndef FERRAMENTAS_PONTE_IRC_PESSOAS_IRC_H
#define FERRAMENTAS_PONTE_IRC_PESSOAS_IRC_H

// Da ponte IRC: os canais e as pessoas, uma das partes da ponte. Sabe em que
// canal a ponte está, quem está em cada um e quem joga onde, e conta isso ao
// dono (TDonoPessoas), que o põe nas linhas de estado do robô (S+, S=, S-,
// U+, U-, Ua) e na sessão. Os canais e a tabela em pessoas_irc.cpp; os
// avisos a cada pessoa e as marcas da conversa em avisos_pessoas.cpp.
//
// Invariantes:
//  - Todo campo de TPessoaIrc é escrito só aqui: quem está fora lê
//    (pessoa(), jogadorDoRobo()) e pede as marcas por nome.
//  - O robô conhece uma sala por canal em que a ponte está ("S+" ao entrar,
//    "S-" ao sair, ser expulsa ou perder a rede) e cada pessoa em no máximo
//    uma sala: o
//    primeiro canal de jogo em que a ponte a viu. O robô guarda os
//    jogadores só pelo nome; assim nenhuma palavra é julgada no jogo errado
//    nem uma resposta vai ao canal errado.
//  - O jogo de um canal liga ("S=") depois da lista de nomes quando se
//    responde no canal (um cumprimento só, ao canal, para quem já estava) e
//    antes de qualquer pessoa quando se responde em privado (cada uma é
//    cumprimentada onde responde). O cumprimento que o robô manda então à
//    sala ainda vazia não vai a ninguém: aberturasMudas conta quantos textos
//    dele ainda virão.
//  - Cabem até configuracao.maximoPessoas pessoas; quem não cabe só
//    conversa, e quando fala no jogo é avisada uma vez (os últimos 64
//    avisados, no máximo um aviso por segundo) de que o canal está cheio.
//  - Só vira jogador um apelido que o robô guarda inteiro (até 16 bytes
//    ASCII) e que não se confunde com uma sala; os outros são avisados uma
//    vez, em português, por quê.
//  - Um canal de onde a ponte foi expulsa, ou onde não conseguiu entrar, tem
//    uma volta marcada (marcaVolta, o único lugar) e nenhuma outra.
//  - Ecos de JOIN repetidos não são entrada nova; as linhas de registro que
//    o servidor provoca vão somadas.
//  - Quem sai (do canal, do IRC, troca para um nome que não joga) leva
//    consigo as falas que esperavam. O que esperava para sair ao IRC em
//    nome dela some quando ela sai do IRC ou do último canal em comum (o
//    nome vago pode ser de outro logo depois), e segue as trocas de nome.

#include <cstdint>

#include "ferramentas/ponte-irc/configuracao_ponte.h"
#include "ferramentas/ponte-irc/mensagem_irc.h"
#include "ferramentas/ponte-irc/relato.h"
#include "ferramentas/ponte-irc/sessao_irc.h"

// O que os canais e as pessoas contam ao dono: ao robô (as linhas de estado,
// por canal da configuração) e à sessão (o que sai para o IRC e o que ela
// guarda de cada alvo).
class TDonoPessoas {
 public:
  // --- ao robô
  virtual void salaExiste(int canal) = 0;
  virtual void salaInteira(int canal) = 0;
  // A sala acabou: o que esperava nela não vai mais.
  virtual void salaAcabou(int canal) = 0;
  virtual void jogadorEntrou(int canal, const char* nome, int tamanho) = 0;
  // O jogador saiu da sala: as falas dele que esperavam vão junto.
  virtual void jogadorSaiu(int canal, const char* nome, int tamanho) = 0;
  // Na sala e na fila.
  virtual void jogadorTrocouNome(int canal, const char* velho, int tamanhoVelho, const char* novo,
                                 int tamanhoNovo) = 0;
  // Deixou a sala sem que o robô precise saber (a sala acabou antes).
  virtual void esqueceFalas(const char* nome, int tamanho) = 0;

  // --- à sessão
  virtual void pedeEntrada(int canal) = 0;  // JOIN, com a chave se houver
  // O eco do próprio JOIN, e a troca do próprio apelido pelo servidor.
  virtual void ecoDoJoin(const TMensagemIrc& m) = 0;
  virtual void apelidoTrocado(const TTrecho& novo, uint32_t agora) = 0;
  // O que esperava para um alvo some (ele saiu) ou o segue (trocou de nome).
  virtual void alvoSumiu(const TTrecho& apelido) = 0;
  virtual void alvoTrocou(const TTrecho& velho, const TTrecho& novo) = 0;
  // Um aviso da ponte a uma pessoa, por NOTICE.
  virtual void avisa(const char* apelido, int tamanho, const char* texto) = 0;

 protected:
  ~TDonoPessoas() {}
};

// A tabela começa com esta capacidade e dobra até o maximo-pessoas da
// configuração; cada lugar custa sizeof(TPessoaIrc), cerca de 100 bytes.
const int pessoasDeInicio = 256;

struct TPessoaIrc {
  bool usada;
  int tamanho;
  char apelido[maximoAlvoIrc];
  uint32_t canais;        // um bit por canal da configuração
  int sala;               // o canal em que joga, ou -1
  bool avisadaNome;
  bool avisadaOutroCanal;
  bool avisadaSemRobo;    // soube que o jogo estava fora; saberá que voltou
  bool falouComEla;       // já saiu um PRIVMSG da ponte para ela...
  uint32_t ultimaFalaEm;  // ...nesta hora
  int depressaSeguidas;   // respostas em privado mais rápidas que dedos
  bool soPorAviso;        // parece outro robô: o jogo fala com ela por NOTICE
  bool respondidaCtcp;    // já teve resposta CTCP...
  uint32_t ctcpEm;        // ...nesta hora
};

class TPessoasIrc {
 public:
  // Da sessão só se lê (o apelido da ponte, o mapa de caixa, os prefixos).
  TPessoasIrc(const TConfiguracaoPonte& configuracao, const TSessaoIrc* sessao, TDonoPessoas* dono);
  ~TPessoasIrc();
  bool cria();  // false sem memória

  // As linhas de canais e pessoas; false se a linha não é daqui.
  bool trata(const TMensagemIrc& m, uint32_t agora);
  void entraEmTodos();          // a sessão ficou pronta
  void esqueceTudo();           // a sessão caiu
  void cuidaVoltas(uint32_t agora);
  void somaRelatos(uint32_t agora);
  int prazoRelatos(uint32_t agora, int prazo) const;
  // A sala inteira de agora, a um robô que acabou de entrar.
  void contaAoRobo();
  // Um texto do robô à sala do canal é o cumprimento da sala vazia: não vai
  // ao canal.
  bool engoleAbertura(int canal);

  // Para a cola entre o robô e o IRC.
  int canalChamado(const TTrecho& nome) const;
  bool dentro(int canal) const { return canais[canal].dentro; }
  const TPessoaIrc* pessoa(const TTrecho& apelido) const;
  const TPessoaIrc* jogadorDoRobo(const char* nome, int tamanho) const;
  bool podeJogar(const char* apelido, int tamanho, const char** porque) const;
  void avisa(const char* apelido, int tamanho, const char* texto);
  // Avisa cada pessoa com a marca ligada, e a desliga.
  void avisaMarcadas(bool TPessoaIrc::*marca, const char* texto);
  // As marcas da conversa (avisos_pessoas.cpp). Uma resposta CTCP a p
  // agora: false se ela já teve uma há menos de intervalo; true, e marcada.
  bool marcaCtcp(const TPessoaIrc* p, uint32_t intervalo, uint32_t agora);
  // p respondeu em privado: quem responde sempre mais rápido que dedos passa
  // a receber o jogo por NOTICE.
  void notaRespostaPrivada(const TPessoaIrc* p, uint32_t agora);
  // Um PRIVMSG da ponte a este alvo acabou de sair.
  void falouCom(const TTrecho& alvo, uint32_t agora);
  // p falou no jogo sem robô: avisada uma vez, e de novo quando ele voltar.
  void avisaSemRobo(const TPessoaIrc* p);
  // Se a fala de p no canal (-1: em privado) vai ao robô; os avisos de quem
  // não joga, ou joga em outro canal, saem daqui, uma vez cada.
  bool ouveNoCanal(int canal, const TPessoaIrc* p);
  // A tabela está no teto e sem lugar: quem não está nela não entra.
  bool lotada() const { return usadas == capacidadeTabela && capacidadeTabela >= configuracao.maximoPessoas; }
  // Diz a quem ficou de fora que o canal está cheio, uma vez.
  void avisaLotada(const TTrecho& apelido, uint32_t agora);
  // "#a ou #b": os canais de jogo em que a ponte está; vazio se nenhum.
  void canaisDeJogo(char* texto, int capacidade) const;

 private:
  TPessoasIrc(const TPessoasIrc&) = delete;
  TPessoasIrc& operator=(const TPessoasIrc&) = delete;

  struct TCanalVivo {
    bool dentro;
    bool listando;          // entre o JOIN e o fim da lista de nomes
    uint32_t voltaEm;       // 0: nada marcado; senão, quando tentar o JOIN de novo
    int aberturasMudas;     // textos de cumprimento à sala vazia que o robô ainda manda
  };

  TPessoaIrc* pessoaChamada(const TTrecho& apelido);
  // O lugar de p na tabela, para escrever (p veio de pessoa()).
  TPessoaIrc* escrita(const TPessoaIrc* p) { return pessoas + (p - pessoas); }
  // p respondeu tantas vezes seguidas mais rápido que dedos: o registro diz
  // (somado, que apelidos de vida curta são de graça).
  void contaOutroRobo(const TPessoaIrc& p, int vezes, unsigned prazoMs, uint32_t agora);

  void trataJoin(const TMensagemIrc& m, uint32_t agora);
  void trataPart(const TMensagemIrc& m, uint32_t agora);
  void trataKick(const TMensagemIrc& m, uint32_t agora);
  void trataQuit(const TMensagemIrc& m, uint32_t agora);
  void trataNick(const TMensagemIrc& m, uint32_t agora);
  void trataNomes(const TMensagemIrc& m, uint32_t agora);
  void trataFimDosNomes(const TMensagemIrc& m, uint32_t agora);
  void trataSemEntrada(const TMensagemIrc& m, uint32_t agora);

  void entraNoCanal(int k);
  void marcaVolta(int k, uint32_t agora);
  void pontejaEntrada(int k);
  bool abreAntesDasPessoas(int k) const;
  void ligaJogo(int k, bool salaVazia);
  void pontejaSaida(int k);
  TPessoaIrc* pessoaNova(const TTrecho& apelido);
  bool cresce();
  void pessoaEntra(int k, const TTrecho& apelido, bool explicita);
  void pessoaSai(int k, const TTrecho& apelido);
  void pessoaSaiDeTudo(const TTrecho& apelido);
  void esquecePessoa(TPessoaIrc* p);
  void pessoaTrocaNome(const TTrecho& velho, const TTrecho& novo);
  void avisaTrocaSemJogo(TPessoaIrc* p, const char* porque);
  void escolheSala(TPessoaIrc* p);
  void deixaDeJogar(TPessoaIrc* p);

  const TConfiguracaoPonte& configuracao;
  const TSessaoIrc* sessao;
  TDonoPessoas* dono;
  TCanalVivo canais[maximoCanais];
  TPessoaIrc* pessoas;
  int capacidadeTabela;
  int usadas;
  bool tabelaCheiaContada;
  static const int maximoAvisadosLotada = 64;
  char avisadosLotada[maximoAvisadosLotada][maximoAlvoIrc + 1];
  int proximoAvisadoLotada;
  uint32_t ultimoAvisoLotada;
  bool avisouLotada;

  enum { relatoEntrada, relatoExpulsa, relatoSemEntrada, quantosRelatosCanal };
  TRelatoRepetido relatosCanal[maximoCanais][quantosRelatosCanal];
  TRelatoRepetido relatoOutroRobo;
};

#endif
