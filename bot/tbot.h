#ifndef BOT_TBOT_H
#define BOT_TBOT_H

// A conexão única do robô com o servidor de bate-papo: monta as linhas que
// chegam (no máximo maximoLinhaRecebida caracteres guardados; tamanho 0
// quando nenhuma linha está em curso), reconhece os sete códigos e os cumpre
// nos diretórios e nos jogadores. linha guarda só o que passa de uma leitura
// para outra e o que se junta a uma linha de um caractere: a linha que
// começa e acaba numa leitura é cumprida nos próprios bytes da leitura, que
// cEvento escreve (um NUL onde ela acaba). Vive do início até o fim do processo, no
// nível 4, modo 4. Os códigos ficam num switch só, em cumpreLinha
// (tbot.cpp); a linha que sai, em enviaLinha.

#include "comunica/comunica.h"

// Caracteres guardados de uma linha recebida; o resto, até o CR ou LF, cai.
const int maximoLinhaRecebida = 1022;

class TBot : public TComunica {
public:
  explicit TBot(int socket);
  ~TBot() override;
  void cEvento(char* dados, int tamanho) override;

  void normalizaLinha();

  char linha[maximoLinhaRecebida + 2];
  int32_t tamanho;

private:
  void montaLeitura(char* dados, int n);
};

extern TBot* bot;

void enviaTodasSalas(const char* texto);

#endif
