#ifndef FERRAMENTAS_PONTE_IRC_PONTE_H
#define FERRAMENTAS_PONTE_IRC_PONTE_H

// A ponte IRC: para o robô, o servidor de bate-papo (pelo lado do robô, o
// mesmo do servidor local); para a rede IRC, um cliente só, com um apelido e
// os canais da configuração. Uma linha de execução, nada bloqueia.
//
// Invariantes:
//  - O robô conhece uma sala por canal em que a ponte está ("S+" ao entrar,
//    "S=" depois da lista de nomes se o jogo está ligado, "S-" ao sair, ser
//    expulsa ou perder a rede) e cada pessoa em no máximo uma sala: o
//    primeiro canal de jogo em que a ponte a viu. O robô guarda os
//    jogadores só pelo nome; assim nenhuma palavra é julgada no jogo errado
//    nem uma resposta vai ao canal errado. Quem está em outro canal de jogo
//    só conversa lá, e é avisado uma vez.
//  - Só vira jogador um apelido que o robô guarda inteiro (até 16 bytes
//    ASCII) e que não se confunde com uma sala; os outros são avisados uma
//    vez, em português, por quê.
//  - Nada do IRC chega ao robô com CR, LF, NUL ou outro controle, nem passa
//    dos limites de linha dele; nada sai para o IRC com mais de 512 bytes
//    contando o prefixo que o servidor põe ao repassar.
//  - A reserva do prefixo de repasse é a do prefixo de agora, nunca uma
//    soma, e a agenda a limita; o apelido da ponte é sempre um que o
//    servidor deu e que cabe (senão a conexão recomeça).
//  - Nada que o servidor repete sem fim vira trabalho sem fim: uma troca de
//    apelido por NICK mandado, com espera crescente; credenciais SASL uma
//    vez por tentativa; 001 e ecos de JOIN repetidos ignorados; as linhas de
//    registro que ele provoca vão somadas (TRelatoRepetido).
//  - O robô é lido sempre. Quando a saída para o IRC atrasa (ou o robô), as
//    falas das pessoas esperam numa fila limitada (que segue as trocas de
//    nome e as saídas); entradas, saídas e trocas de nome passam na hora.
//    O que o robô responde nunca é descartado em silêncio.

#include <cstdint>

#include "ferramentas/ponte-irc/agenda_irc.h"
#include "ferramentas/ponte-irc/configuracao_ponte.h"
#include "ferramentas/comum/lado_robo.h"
#include "ferramentas/ponte-irc/mensagem_irc.h"
#include "ferramentas/ponte-irc/nomes_irc.h"
#include "ferramentas/ponte-irc/relato.h"
#include "ferramentas/ponte-irc/transporte_irc.h"
#include "plataforma/espera.h"

const int maximoPessoas = 1024;
const int maximoFalasRetidas = 256;
const int capacidadeAgenda = 1024;

class TPonte final : public TDonoRobo {
 public:
  TPonte(const TConfiguracaoPonte& configuracao, bool mostra);
  ~TPonte();
  // Prepara o TLS e a porta do robô. false com o motivo já contado.
  bool abre(uint32_t enderecoRobo);
  // O laço; volta com o status de saída (0 depois de um pedido de término).
  int roda();

 private:
  enum TEstado { estadoParado, estadoConectando, estadoApertando, estadoRegistrando, estadoPronto };

  struct TCanalVivo {
    bool dentro;
    bool listando;          // entre o JOIN e o fim da lista de nomes
    uint32_t voltaEm;       // 0: nada marcado; senão, quando tentar o JOIN de novo
  };

  struct TPessoa {
    bool usada;
    int tamanho;
    char apelido[maximoAlvoIrc];
    uint32_t canais;        // um bit por canal da configuração
    int sala;               // o canal em que joga, ou -1
    bool avisadaNome;
    bool avisadaOutroCanal;
  };

  struct TFalaRetida {
    int canal;
    int tamanhoNome;
    char nome[maximoNome + 1];
    int tamanho;
    char texto[maximoLinhaRobo];
  };

  // O lado do robô.
  void roboEntrou() override;
  void linhaDoRobo(const char* linha, int tamanho) override;
  void roboSaiu(TSaidaRobo motivo) override;

  // A conexão IRC.
  void conecta(uint32_t agora);
  void cuidaConexao(uint32_t agora);
  void apertaMao(uint32_t agora);
  void registra();
  void perdeRede(uint32_t agora, const char* motivo);
  void leIrc(uint32_t agora);
  void trataLinhaIrc(const char* linha, int tamanho, uint32_t agora);
  void trataCap(const TMensagemIrc& m);
  void trataAutenticacao(const TMensagemIrc& m);
  void trataIsupport(const TMensagemIrc& m);
  void trataNumerico(int codigo, const TMensagemIrc& m, uint32_t agora);
  void trataPrivmsg(const TMensagemIrc& m);
  void tentaProximoApelido(uint32_t agora);
  void mandaProximoApelido(uint32_t agora);
  bool adotaApelido(const TTrecho& novo);  // false: não é apelido que sirva
  void atualizaReserva();
  void somaRelatos(uint32_t agora);
  int prazoRelatos(uint32_t agora, int prazo) const;
  void entraNoCanal(int k);
  void enviaControle(const char* formato, ...) __attribute__((format(printf, 2, 3)));
  void escoaAgenda(uint32_t agora);

  // Canais e pessoas.
  int canalChamado(const TTrecho& nome) const;
  bool ehEla(const TTrecho& apelido) const;
  TPessoa* pessoaChamada(const TTrecho& apelido);
  TPessoa* pessoaNova(const TTrecho& apelido);
  int pessoaDoRobo(const char* nome, int tamanho) const;
  void pontejaEntrada(int canal);
  void pontejaSaida(int canal);
  void pessoaEntra(int canal, const TTrecho& apelido, bool explicita);
  void pessoaSai(int canal, const TTrecho& apelido);
  void pessoaSaiDeTudo(const TTrecho& apelido);
  void pessoaTrocaNome(const TTrecho& velho, const TTrecho& novo);
  void escolheSala(TPessoa* p);
  bool podeJogar(const char* apelido, int tamanho, const char** porque) const;
  void avisaPessoa(const char* apelido, int tamanho, const char* texto);
  void esquece(TPessoa* p);

  // Para o robô.
  void falaAoRobo(int canal, const TPessoa* p, const char* texto, int tamanho);
  void soltaRetidas();
  void renomeiaRetidas(const char* velho, int tamanhoVelho, const char* novo, int tamanhoNovo);
  void descartaRetidas(const char* nome, int tamanho);
  // Para o IRC.
  void agenda(const char* alvo, int tamanhoAlvo, bool aviso, const char* prefixo,
              const char* texto, int tamanho);

  void mostraIrc(const char* seta, const char* linha, int tamanho);
  uint32_t sorteia();

  // Nesta ordem: o lado do robô guarda ponteiros para a sala e a senha da
  // cópia da configuração, que tem de existir antes dele.
  TConfiguracaoPonte configuracao;
  bool mostra;
  TLadoRobo ladoRobo;
  TTransporteIrc transporte;
  TAgendaIrc agendaIrc;
  TLeitorIrc leitor;
  TEspera espera;

  TEstado estado;
  uint32_t desde;            // quando o estado atual começou
  uint32_t proximaTentativa;
  int falhasSeguidas;
  uint32_t ultimoRecebido;
  bool pingPendente;
  uint32_t pingEnviado;
  uint32_t semente;
  bool saslEmCurso;
  bool saslAceito;
  bool saslPlainPedido;          // nesta tentativa
  bool saslCredenciaisEnviadas;  // nesta tentativa: uma vez só
  int apelidoTentado;        // -1: o principal; depois, as reservas; depois, sorteados
  bool apelidoPendente;      // um 433 pediu troca, que sai em proximoApelidoEm
  uint32_t proximoApelidoEm;
  uint32_t esperaApelido;    // a última espera entre trocas, que dobra
  uint32_t inicioAperto;
  char apelido[maximoApelidoIrc + 1];
  int restoPrefixo;          // "!usuario@host" do eco do JOIN; -1 sem eco ainda
  TMapaCaixa mapaCaixa;
  char prefixosModo[16];

  TCanalVivo canais[maximoCanais];
  TPessoa* pessoas;
  TFalaRetida* retidas;
  int inicioRetidas;
  int quantasRetidas;
  int descartadasSemRelato;
  uint32_t ultimoRelatoDescarte;
  bool tabelaCheiaContada;

  // As linhas do registro que o servidor ou o robô podem fazer repetir.
  enum { relatoFilaCheia, relatoApelido, relatoErro, quantosRelatos };
  enum { relatoEntrada, relatoExpulsa, relatoSemEntrada, quantosRelatosCanal };
  TRelatoRepetido relatos[quantosRelatos];
  TRelatoRepetido relatosCanal[maximoCanais][quantosRelatosCanal];
};

#endif
