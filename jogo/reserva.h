#ifndef JOGO_RESERVA_H
#define JOGO_RESERVA_H

// Reserva de registros de um mesmo tamanho, cortados de blocos de 2 MiB em
// páginas grandes (plataforma/memoria.h). Existe para que registros criados
// em sequência fiquem vizinhos na memória e que muitos deles caibam numa só
// entrada da TLB: quem percorre ou sorteia muitos deles, como a descida na
// árvore do diretório ou as linhas de jogadores ao acaso, toca poucas linhas
// de cache e poucas páginas.
//
// Invariantes: todo bloco começa num múltiplo de 2 MiB, com o cabeçalho no
// início, de modo que o bloco de um registro é o seu endereço arredondado
// para baixo; todo registro começa na mesma fase de uma linha de cache; um
// bloco está na lista comEspaco exatamente quando ocupados < porBloco; todo
// bloco com registro ocupado está na lista todos, e o único bloco vazio que
// a reserva guarda é sobra, de modo que a memória é sempre alcançável a
// partir da reserva. Um bloco que fica vazio vira a sobra, se ainda não há
// uma, ou volta na hora ao sistema: entrar e sair na fronteira de um bloco
// não pede nem devolve 2 MiB a cada vez. liberaSobras devolve a sobra.
//
// Registros de mais de meio bloco não cabem dois por bloco: a reserva os
// pede um a um ao operador new, sem páginas grandes, em vez de perder quase
// metade de cada bloco. Páginas grandes não ajudariam: um registro desses já
// ocupa sozinho a sua entrada da TLB.
//
// A reserva não tem destrutor: vive o processo inteiro. Quem cria uma local
// devolve todos os registros e chama liberaSobras antes que ela saia de cena.

#include <cstddef>
#include <cstdint>

#include "plataforma/memoria.h"

class TReserva {
public:
  enum { linha = 64 };  // linha de cache

  // Registros de tamanho bytes (alinhamento até 8), cada um começando fase
  // bytes depois do início de uma linha de cache: quem escolhe a fase escolhe
  // quais campos do registro dividem a mesma linha.
  constexpr TReserva(size_t tamanho, size_t fase)
      : tamanhoRegistro(tamanho),
        passo(passoDe(tamanho)),
        fase(fase % linha),
        inicio(inicioDe(fase % linha)),
        casasPorBloco(porBlocoDe(passoDe(tamanho), inicioDe(fase % linha))),
        todos(nullptr),
        comEspaco(nullptr),
        sobra(nullptr),
        quantidadeBlocos(0),
        vivos(0) {}

  // Muda o tamanho dos registros. Só vale sem registro vivo (ou para o mesmo
  // tamanho): devolve false e não muda nada se há registros de outro tamanho.
  bool configura(size_t tamanho);

  // Um registro não inicializado, ou nulo sem mudar nada quando falta memória.
  void* pega();
  // Devolve um registro obtido de pega desta mesma reserva; nulo não faz nada.
  void devolve(void* registro);
  // Devolve ao sistema o bloco vazio guardado, se houver.
  void liberaSobras();

  size_t tamanho() const { return tamanhoRegistro; }
  // Registros por bloco; 0 quando cada registro é pedido à parte.
  int32_t porBloco() const { return casasPorBloco; }
  // Blocos com ao menos um registro ocupado (a sobra não conta).
  int32_t blocos() const { return quantidadeBlocos; }
  int32_t registros() const { return vivos; }
  // O que a reserva tirou do sistema em páginas: blocos ocupados e sobra.
  size_t bytesPaginas() const {
    return (static_cast<size_t>(quantidadeBlocos) + (sobra != nullptr ? 1 : 0)) * tamanhoPagina;
  }
  // Quanto disso os registros vivos ocupam, casa a casa.
  size_t bytesCasas() const {
    return casasPorBloco > 0 ? passo * static_cast<size_t>(vivos) : 0;
  }

private:
  struct TBloco {
    TBloco* anterior;
    TBloco* proximo;
    TBloco* anteriorEspaco;
    TBloco* proximoEspaco;
    void* livre;          // casas devolvidas, encadeadas pelo próprio registro
    int32_t ocupados;
    int32_t nuncaUsadas;  // casas do fim do bloco ainda não entregues
  };

  static constexpr size_t arredonda(size_t n, size_t a) { return (n + a - 1) / a * a; }
  static constexpr size_t passoDe(size_t tamanho) { return arredonda(tamanho > 0 ? tamanho : 1, linha); }
  // A primeira casa: depois do cabeçalho, na fase pedida (o bloco começa
  // numa linha).
  static constexpr size_t inicioDe(size_t fase) {
    return sizeof(TBloco) <= fase ? fase : fase + arredonda(sizeof(TBloco) - fase, linha);
  }
  static constexpr int32_t porBlocoDe(size_t passo, size_t inicio) {
    return (tamanhoPagina - inicio) / passo >= 2 ? static_cast<int32_t>((tamanhoPagina - inicio) / passo) : 0;
  }

  static TBloco* blocoDe(void* registro) {
    return reinterpret_cast<TBloco*>(reinterpret_cast<uintptr_t>(registro) & ~(static_cast<uintptr_t>(tamanhoPagina) - 1));
  }
  char* casas(TBloco* b) const { return reinterpret_cast<char*>(b) + inicio; }
  TBloco* novoBloco();
  void liberaBloco(TBloco* b);
  void ligaEspaco(TBloco* b);
  void desligaEspaco(TBloco* b);
  size_t pedidoAParte() const;
  void* pegaAParte();
  void devolveAParte(void* registro);

  size_t tamanhoRegistro;
  size_t passo;          // de um registro ao seguinte, múltiplo da linha
  size_t fase;
  size_t inicio;         // da primeira casa, contado do início do bloco
  int32_t casasPorBloco;
  TBloco* todos;
  TBloco* comEspaco;
  TBloco* sobra;
  int32_t quantidadeBlocos;
  int32_t vivos;
};

#endif
