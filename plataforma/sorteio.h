#ifndef PLATAFORMA_SORTEIO_H
#define PLATAFORMA_SORTEIO_H

// O gerador dos sorteios do jogo: para a mesma semente, a mesma sequência
// que srand e rand da biblioteca C dariam, sem a trava que o rand da glibc
// toma a cada chamada (o jogo tem uma linha de execução só). Onde a sequência
// da biblioteca não é reproduzida aqui (fora da glibc, e no Windows, cujo
// rand do msvcrt não tem trava de processo), são o próprio srand e rand.
//
// Antes da primeira semente, a sequência é a da semente 1, como a do rand.
// Valores de 0 a 2^31 - 1 na glibc (de 0 a 32767 no msvcrt), como rand.

// O que os testes ditam: enquanto não for nulo, sorteia devolve o que ele
// devolver, e o gerador não anda.
extern int (*sorteioDitado)();

void semeiaSorteio(unsigned semente);
int sorteia();

#endif
