#ifndef FERRAMENTAS_SERVIDOR_LOCAL_SAIDA_PESSOA_H
#define FERRAMENTAS_SERVIDOR_LOCAL_SAIDA_PESSOA_H

// Do servidor local.
//
// A saída de uma pessoa: o que espera para seguir pelo socket dela. Quem lê
// em dia nunca passa do buffer embutido (capacidadeSaidaInicial); quem fica
// para trás ganha um buffer maior, que dobra até capacidadeSaidaPessoa, e o
// devolve assim que a saída esvazia ou a conexão fecha. Os buffers maiores
// de todas as pessoas juntas saem de um orçamento só (TOrcamentoSaidas): uma
// multidão que nunca lê não chega a prender mais do que ele, por mais
// lugares que haja, e a memória que ela usou é a mesma que as seguintes
// reusam.
//
// Invariantes: a saída é uma TSaida (tudo ou nada no acréscimo, a ordem dos
// bytes mantida ao crescer e ao voltar); o orçamento soma exatamente a
// capacidade dos buffers maiores vivos e nunca passa do teto dele.

#include "ferramentas/comum/saida.h"

const int capacidadeSaidaInicial = 4096;
// Na saída de uma pessoa cabe a resposta de /quem com a sala cheia de
// apelidos de 16 letras que viram 32 bytes em UTF-8 (o servidor confere).
const int capacidadeSaidaPessoa = 49152;
// Os buffers maiores de todas as pessoas juntas: uns 170 no tamanho máximo,
// e muito mais do que a sala precisa quando todos leem.
const int tetoSaidasGrandes = 8 * 1024 * 1024;

struct TOrcamentoSaidas {
  int teto;
  int emUso;   // bytes dos buffers maiores vivos
};

enum TAcrescimo { acrescimoFeito, acrescimoSemLugar, acrescimoSemOrcamento };

class TSaidaPessoa {
 public:
  TSaidaPessoa();
  ~TSaidaPessoa();

  // acrescimoSemLugar: nem no tamanho máximo caberia (ou faltou memória);
  // acrescimoSemOrcamento: caberia, mas o orçamento não tem o que o
  // crescimento pede (quem chama pode liberar o de outra e tentar de novo).
  TAcrescimo acrescenta(const char* dados, int tamanho, TOrcamentoSaidas* orcamento);
  // Manda o que o socket aceitar; esvaziada, volta ao buffer embutido.
  // false se o par falhou.
  bool descarrega(int socket, TOrcamentoSaidas* orcamento);
  // Descarta o que espera e devolve o buffer maior (a conexão acabou).
  void esvazia(TOrcamentoSaidas* orcamento);

  int pendentes() const { return saida.pendentes(); }
  int capacidade() const { return tamanho; }
  int grande() const { return buffer == embutido ? 0 : tamanho; }

 private:
  TSaidaPessoa(const TSaidaPessoa&) = delete;
  TSaidaPessoa& operator=(const TSaidaPessoa&) = delete;

  void volta(TOrcamentoSaidas* orcamento);

  char embutido[capacidadeSaidaInicial];
  char* buffer;
  int tamanho;
  TSaida saida;
};

#endif
