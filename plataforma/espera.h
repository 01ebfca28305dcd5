#ifndef PLATAFORMA_ESPERA_H
#define PLATAFORMA_ESPERA_H

// A espera larga: sobre quantos sockets o processo puder abrir, para os
// companheiros (ferramentas/), que atendem centenas de conexões. O robô
// continua com os conjuntos de 64 de rede.h.
//
// Uma TEspera guarda uma lista de até `capacidade` sockets vigiados, fixada
// em reserva(). A cada volta do laço o dono limpa a lista, vigia cada socket
// (e guarda o índice que recebeu), espera e pergunta pelo índice o que ficou
// pronto. Erro, fim ou socket inválido contam como prontos para o que foi
// pedido: a leitura ou o envio seguinte descobre o que houve. Um índice só
// vale até o próximo limpa().

struct TVigia {
  int socket;
  unsigned char pedido;  // vigiaLeitura | vigiaEscrita
  unsigned char pronto;  // o mesmo, depois da espera
};

const unsigned char vigiaLeitura = 1;
const unsigned char vigiaEscrita = 2;

class TEspera {
 public:
  TEspera();
  ~TEspera();
  // Aloca a lista; false sem memória. Chamar de novo troca a capacidade.
  bool reserva(int capacidade);
  void limpa() { quantidade = 0; }
  // O índice do socket na lista, ou -1 se ela está cheia, s < 0 ou nada
  // foi pedido (um índice -1 nunca está pronto).
  int vigia(int s, bool leitura, bool escrita);
  // Espera até um socket ficar pronto ou os milissegundos passarem (< 0:
  // sem limite). Devolve quantos ficaram prontos, 0 no limite ou quando um
  // sinal interrompeu a espera, -1 em falha. Lista vazia com limite: dorme.
  int espera(int milissegundos);
  bool podeLer(int indice) const { return pronto(indice, vigiaLeitura); }
  bool podeEscrever(int indice) const { return pronto(indice, vigiaEscrita); }

 private:
  TEspera(const TEspera&) = delete;
  TEspera& operator=(const TEspera&) = delete;
  bool pronto(int indice, unsigned char evento) const;

  TVigia* vigias;
  void* sistema;  // a mesma lista no formato da chamada do sistema
  int capacidade;
  int quantidade;
};

// O que cada backend faz por TEspera: a lista no formato do sistema e a
// espera sobre ela, que traduz os pedidos e devolve os prontos em vigias.
void* realocaEsperaSistema(void* lista, int capacidade);  // nullptr sem memória
void liberaEsperaSistema(void* lista);
int esperaSistema(void* lista, TVigia* vigias, int quantidade, int milissegundos);

#endif
