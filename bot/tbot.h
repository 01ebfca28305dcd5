#ifndef BOT_TBOT_H
#define BOT_TBOT_H

// A conexão única do robô com o servidor de bate-papo: monta as linhas que
// chegam (no máximo 1022 caracteres guardados; tamanho 0 quando nenhuma linha
// está em curso), reconhece os sete códigos e os cumpre nos diretórios e nos
// jogadores. Vive do início até o fim do processo, no nível 4, modo 4.

#include "comunica/comunica.h"

class TBot : public TComunica {
public:
  explicit TBot(int socket);
  ~TBot() override;
  void cEvento(char* dados, int tamanho) override;

  void normalizaLinha();

  char linha[1024];
  int32_t tamanho;
};

extern TBot* bot;

void enviaTodasSalas(const char* texto);

#endif
