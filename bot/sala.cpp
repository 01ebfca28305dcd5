// TSala: entra no diretório ao nascer, sai dele e leva seus jogadores ao
// morrer.

#include "bot/sala.h"

#include <cstring>

#include "bot/diretorio.h"
#include "bot/envio.h"
#include "jogo/dialogo.h"
#include "jogo/jogador.h"

TSala::TSala(const Nome16& nomeSala)
    : esquerdo(nullptr), direito(nullptr), pai(nullptr), cor(0), jogadores(nullptr), jogoAtivo(false) {
  std::memcpy(nome, nomeSala, sizeof(Nome16));
  insereSala(this);
}

TSala::~TSala() {
  retiraSala(this);
  // Cada destrutor de jogador se desliga da lista, e o seguinte vira a cabeça.
  while (jogadores != nullptr) delete jogadores;
}

void TSala::ativa() {
  jogoAtivo = true;
  enviaSala(this, textoAbertura);
  enviaSala(this, perguntaSexo);
}
