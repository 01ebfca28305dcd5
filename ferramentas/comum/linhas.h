#ifndef FERRAMENTAS_COMUM_LINHAS_H
#define FERRAMENTAS_COMUM_LINHAS_H

// Do servidor local e da ponte IRC.
//
// A entrada de uma conexão dividida em linhas.
//
// CR, LF e CR LF terminam uma linha (um terminal que manda só CR também é
// atendido); o LF logo depois de um CR não abre linha vazia, nem quando os
// dois chegam em leituras separadas. Uma linha que passa de `maximo` bytes
// vale pelos primeiros `maximo`, e o resto até o fim de linha some. Os bytes
// guardados são [0, tamanho) de um buffer de capacidade fixa, e tamanho <
// capacidade sempre que há uma linha inteira por tirar: ler para espaco()
// nunca fica sem lugar antes de a linha pendente sair.

class TEntradaLinhas {
 public:
  // capacidade > maximo >= 1.
  TEntradaLinhas(char* buffer, int capacidade, int maximo);
  void esvazia();
  // Onde pôr os próximos bytes recebidos, e quantos cabem (0: tire linhas).
  char* espaco() { return buffer + tamanho; }
  int livres() const { return capacidade - tamanho; }
  // Os n bytes postos em espaco() passam a contar.
  void recebeu(int n);
  // Lê do socket não bloqueante o que couber; false se o par fechou ou falhou.
  bool le(int socket);
  // Copia a próxima linha, sem o fim de linha, para linha (maximo bytes), e
  // devolve o tamanho; -1 se ainda não há linha inteira.
  int tiraLinha(char* linha);
  bool vazia() const { return tamanho == 0; }

 private:
  char* buffer;
  int capacidade;
  int maximo;
  int tamanho;
  bool descartando;  // cortou uma linha longa: o resto some até o fim dela
  bool depoisDeCr;   // a última linha acabou num CR: um LF logo em seguida é dela
};

#endif
