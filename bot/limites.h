#ifndef BOT_LIMITES_H
#define BOT_LIMITES_H

// Os números do robô de que quem fala com ele depende: a ponte IRC conta
// com eles o pior caso do que o robô manda de volta (voo_robo.h), e os
// static_assert de lá quebram o build quando um deles muda, para que a conta
// seja refeita. Nada aqui é escrito de novo: cada número mora onde o robô o
// usa, e este cabeçalho só os junta.
//
//  - tamanhoAnelEnvio: o anel de envio de cada conexão (comunica.h); uma
//    posição fica sempre livre, e o que não cabe é descartado.
//  - tamanhoTextoJogo: o buffer dos textos do jogo, com o NUL (dialogo.h).
//  - tamanhoLinhaRecorde, casasRecordes: cada linha da tabela de récordes,
//    com o NUL, e quantas linhas (dialogo.h, recordes.h).
//  - tamanhoTextoAbertura, tamanhoPerguntaSexo: os dois textos do
//    cumprimento, sem o NUL (dialogo.h).
//  - tamanhoNomeRobo: o que o robô guarda e imprime de um nome.

#include "bot/texto.h"
#include "comunica/comunica.h"
#include "jogo/dialogo.h"
#include "jogo/recordes.h"

const int tamanhoNomeRobo = static_cast<int>(sizeof(Nome16));

#endif
