#ifndef FERRAMENTAS_PONTE_IRC_MENSAGEM_IRC_H
#define FERRAMENTAS_PONTE_IRC_MENSAGEM_IRC_H

// Da ponte IRC.
//
// As linhas que chegam do servidor IRC: o corte do fluxo em linhas e a
// leitura de cada uma em origem, comando e parâmetros.
//
// Invariantes: o leitor nunca guarda mais que capacidadeLinhaIrc bytes; uma
// linha mais longa que isso é jogada fora inteira (até o LF), porque metade
// de uma linha IRC já seria outra mensagem. CR, LF ou CR LF terminam uma
// linha, e as linhas entregues não têm CR nem LF. A mensagem lida só aponta para a linha: vale enquanto ela valer.

// 512 bytes de mensagem mais as marcas do IRCv3 (até 8191), com folga.
const int capacidadeLinhaIrc = 8800;
const int maximoParametrosIrc = 15;

class TLeitorIrc {
 public:
  TLeitorIrc();
  // Quantos bytes cabem agora (depois de proxima dar false); acrescenta
  // aceita no máximo isso.
  int livres() const { return capacidadeLinhaIrc - tamanho; }
  void acrescenta(const char* dados, int n);
  // A próxima linha completa, ou false. linha vale até a próxima chamada.
  bool proxima(const char** linha, int* tamanhoLinha);
  void limpa();

 private:
  char buffer[capacidadeLinhaIrc];
  int tamanho;
  int consumido;     // bytes do começo que já foram entregues
  bool descartando;  // dentro de uma linha longa demais
};

struct TTrecho {
  const char* p;
  int n;
};

struct TMensagemIrc {
  TTrecho origem;    // o prefixo sem o ':' (vazio se não houver)
  TTrecho apelido;   // a origem até o '!' ou o '@'
  TTrecho comando;
  int quantidade;
  TTrecho parametros[maximoParametrosIrc];
};

// false para uma linha sem comando.
bool analisaMensagemIrc(const char* linha, int tamanho, TMensagemIrc* m);

bool trechoIgual(const TTrecho& t, const char* texto);

#endif
