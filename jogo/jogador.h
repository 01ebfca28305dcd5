#ifndef JOGO_JOGADOR_H
#define JOGO_JOGADOR_H

// Um usuário de uma sala visto como jogador.
//
// Invariantes: ordem é sempre uma permutação de 0..N-1 (N = quantidade da
// lista de palavras) e só muda trocando duas posições de uma mesma janela de
// 30 posições [30k, 30k+30); 0 <= posicao < N; nome e chave guardam sempre o
// mesmo nome. O temporizador herdado nunca é armado. Os registros saem da
// reserva reservaJogadores, para que os nós do diretório fiquem juntos na
// memória; as ordens, da reservaOrdens, cujo tamanho é o da lista enquanto
// houver jogador vivo.
//
// Onde mora cada parte: criação, renomeação e escolhePalavra em jogador.cpp;
// o diálogo (joga), passo a passo, e as contas do jogo em dialogo.cpp.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <new>
#include "bot/texto.h"
#include "comunica/temporizador.h"
#include "jogo/reserva.h"

class TSala;

enum { faseSexo = 0, fasePalavra = 1, faseRepeticao = 2 };

class TJogador : public TTemporizador {
public:
  // Cria o jogador, ou devolve nulo sem mudar nada quando falta memória.
  static TJogador* cria(const Nome16& nomeJogador, TSala* salaJogador);

  TJogador(const Nome16& nomeJogador, TSala* salaJogador, int32_t* ordemAlocada);
  ~TJogador() override;

  // O registro vem da reserva; só a forma sem exceção existe, e devolve nulo
  // quando falta memória.
  static void* operator new(std::size_t tamanho, const std::nothrow_t&) noexcept;
  static void operator delete(void* registro, std::size_t tamanho) noexcept;

  void expira() override;

  void renomeia(const Nome16& novo);
  void escolhePalavra();
  void embaralha();
  void joga(const char* texto);

  // A ordem dos campos é a das linhas de cache (a reserva põe o primeiro
  // campo daqui no começo de uma linha). A primeira linha tem tudo o que uma
  // resposta lê e escreve no registro: a chave, que a busca pelo atalho
  // confere (e que a linha enviada leva como nome: os dois são sempre
  // iguais), o caminho até a palavra esperada e o estado do jogo. A segunda
  // tem o que só a descida da árvore, a entrada, a saída, a renomeação, os
  // avisos e os pontos tocam. Um ponteiro vem primeiro: a parte do
  // temporizador acaba antes do byte 32, e é o alinhamento dele que põe o
  // primeiro campo no começo da linha.
  int32_t* ordem;
  TSala* sala;
  double nivel;
  Nome16 chave;
  int32_t posicao;
  int32_t ultima;
  int32_t acertos;
  int32_t erros;
  uint8_t fase;
  uint8_t sorteio;
  char sexo;
  bool terminou;
  uint8_t cor;

  TJogador* esquerdo;
  TJogador* direito;
  TJogador* pai;
  Nome16 nome;
  TJogador* anterior;
  TJogador* proximo;
  time_t inicio;
};

extern TReserva reservaJogadores;
extern TReserva reservaOrdens;

#endif
