#ifndef JOGO_RESERVA_H
#define JOGO_RESERVA_H

// Reserva de registros de um mesmo tamanho, cortados de blocos contíguos.
// Existe para que registros criados em sequência fiquem vizinhos na memória
// mesmo quando cada um tem ao lado uma alocação grande (a ordem do jogador):
// quem percorre muitos deles, como a descida na árvore do diretório, toca
// poucas linhas de cache e páginas.
//
// Invariantes: cada casa de um bloco guarda, logo depois do registro, o
// endereço do seu bloco; todo registro começa na mesma fase de uma linha de
// cache; um bloco está na lista comEspaco exatamente quando ocupados <
// porBloco; todo bloco vivo está na lista todos, de modo que a memória é
// sempre alcançável a partir da reserva; um bloco que fica sem registro
// ocupado volta na hora ao sistema, e a reserva vazia não guarda nada.

#include <cstddef>
#include <cstdint>

class TReserva {
public:
  enum { linha = 64 };  // linha de cache

  // Registros de tamanho bytes (alinhamento até 8), porBloco por bloco, cada
  // um começando fase bytes depois do início de uma linha de cache: quem
  // escolhe a fase escolhe quais campos do registro dividem a mesma linha.
  constexpr TReserva(size_t tamanho, int32_t porBloco, size_t fase)
      : passo(arredonda(arredonda(tamanho, sizeof(void*)) + sizeof(void*), linha)),
        posicaoBloco(arredonda(tamanho, sizeof(void*))),
        fase(fase % linha),
        porBloco(porBloco),
        todos(nullptr),
        comEspaco(nullptr),
        quantidadeBlocos(0) {}

  // Um registro não inicializado, ou nulo sem mudar nada quando falta memória.
  void* pega();
  // Devolve um registro obtido de pega desta mesma reserva.
  void devolve(void* registro);

  int32_t blocos() const { return quantidadeBlocos; }

private:
  struct TBloco {
    TBloco* anterior;
    TBloco* proximo;
    TBloco* anteriorEspaco;
    TBloco* proximoEspaco;
    void* livre;          // casas devolvidas, encadeadas pelo próprio registro
    char* casas;          // a primeira casa, na fase pedida
    int32_t ocupados;
    int32_t nuncaUsadas;  // casas do fim do bloco ainda não entregues
  };

  static constexpr size_t arredonda(size_t n, size_t a) { return (n + a - 1) / a * a; }

  TBloco*& blocoDe(char* registro) const { return *reinterpret_cast<TBloco**>(registro + posicaoBloco); }
  TBloco* novoBloco();
  void ligaEspaco(TBloco* b);
  void desligaEspaco(TBloco* b);

  size_t passo;         // de um registro ao seguinte, múltiplo da linha
  size_t posicaoBloco;  // onde, depois do registro, fica o endereço do bloco
  size_t fase;
  int32_t porBloco;
  TBloco* todos;
  TBloco* comEspaco;
  int32_t quantidadeBlocos;
};

#endif
