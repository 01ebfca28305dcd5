#ifndef FERRAMENTAS_PONTE_IRC_RELATO_H
#define FERRAMENTAS_PONTE_IRC_RELATO_H

// Da ponte IRC.
//
// Uma linha do registro que quem está do outro lado pode fazer repetir sem
// fim (um servidor que expulsa a ponte dez mil vezes, um robô que enche a
// fila): a primeira sai na hora; as seguintes, até janelaMs depois da última
// que saiu, só são contadas; quando a janela fecha, a soma sai numa linha só
// e a janela seguinte começa. Assim o registro cresce com o tempo, não com
// o que o par manda.
//
// Invariantes: no máximo duas linhas por janela (a da vez e a da soma);
// nenhuma ocorrência se perde da contagem. O relógio é o de milissegundos,
// que dá a volta: as comparações são pela diferença.

#include <cstdint>

class TRelatoRepetido {
 public:
  explicit TRelatoRepetido(uint32_t janelaMs = 10000);
  // Mais uma ocorrência: true se a linha dela deve sair agora.
  bool ocorre(uint32_t agora);
  // Com a janela fechada e ocorrências contadas: quantas (e a conta zera),
  // com os segundos da janela em *segundos. 0 se não há soma a escrever.
  int vencidas(uint32_t agora, unsigned* segundos);
  // Milissegundos até haver soma a escrever, ou -1.
  int prazo(uint32_t agora) const;

 private:
  uint32_t janela;
  bool aberta;
  uint32_t inicio;
  int contadas;
};

#endif
