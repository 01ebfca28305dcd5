#ifndef JOGO_JOGADOR_H
#define JOGO_JOGADOR_H

// Um usuário de uma sala visto como jogador.
//
// Invariantes: ordem é sempre uma permutação de 0..N-1 (N = quantidade da
// lista de palavras) e só muda trocando duas posições de uma mesma janela de
// 30 posições [30k, 30k+30); 0 <= posicao < N; nome e chave guardam sempre o
// mesmo nome. O temporizador herdado nunca é armado. Os registros saem da
// reserva reservaJogadores (a ordem, grande, é alocada à parte), para que os
// nós do diretório fiquem juntos na memória.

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

  TJogador* esquerdo;
  TJogador* direito;
  TJogador* pai;
  uint8_t cor;
  Nome16 nome;
  Nome16 chave;
  TSala* sala;
  TJogador* anterior;
  TJogador* proximo;
  int32_t* ordem;
  int32_t posicao;
  int32_t ultima;
  char sexo;
  uint8_t fase;
  uint8_t sorteio;
  int32_t acertos;
  int32_t erros;
  double nivel;
  time_t inicio;
  bool terminou;
};

extern TReserva reservaJogadores;

#endif
