#ifndef BOT_DIRETORIO_H
#define BOT_DIRETORIO_H

// Os dois diretórios de nomes: árvores rubro-negras intrusivas cujos nós são
// as próprias salas e jogadores (campos esquerdo, direito, pai, cor; cor bit 0:
// 1 = preto). Um diretório é só a raiz; não conta nada e não possui nada.
//
// Invariantes, verdadeiros sempre que nenhuma operação está em curso:
//  1. em ordem, as chaves não decrescem; chaves iguais ficam na ordem em que
//     foram inseridas;
//  2. pai de cada nó aponta o nó que o aponta; o pai da raiz é nulo;
//  3. a raiz é preta;
//  4. nenhum nó vermelho tem filho vermelho;
//  5. todo caminho de um nó até um filho ausente passa pelo mesmo número de
//     nós pretos; logo a profundidade nunca passa de 2*log2(n+1).
//
// O algoritmo é escrito uma vez só, em bot/arvore.h, para os dois tipos de
// nó; diretorio.cpp só escolhe nó, chave e raiz de cada diretório.
// buscaJogador recusa o nome vazio (16 brancos); buscaSala não. Na frente da
// descida de buscaJogador há um atalho (diretorio.cpp) que só guarda chaves
// únicas, e por isso devolve sempre o nó que a descida devolveria.

#include <cstdint>

#include "bot/texto.h"

class TSala;
class TJogador;

extern TSala* raizSalas;
extern TJogador* raizJogadores;

TSala* buscaSala(const Nome16& nome);
void insereSala(TSala* sala);
void retiraSala(TSala* sala);
TSala* primeiraSala();
TSala* ultimaSala();
TSala* salaSeguinte(TSala* sala);
TSala* salaAnterior(TSala* sala);

TJogador* buscaJogador(const Nome16& chave);
// A mesma busca, com espalhamento == espalhaChave(chave) já calculado por
// quem chama (a leitura vista adiante já o tem).
TJogador* buscaJogador(const Nome16& chave, uint64_t espalhamento);
void insereJogador(TJogador* jogador);
void retiraJogador(TJogador* jogador);
TJogador* primeiroJogador();
// Dicas ao cache para buscas que vêm logo (nada muda nos diretórios): o
// espalhamento da chave, que escolhe a casa do atalho; o pedido da casa; e o
// jogador cuja marca bate nessa casa agora, sem ler o registro dele (nulo
// quando não há). Um candidato é sempre um jogador vivo, mas pode não ter a
// chave: só a busca decide.
uint64_t espalhaChave(const Nome16& chave);
void antecipaCasa(uint64_t espalhamento);
TJogador* candidatoNaCasa(uint64_t espalhamento);
TJogador* ultimoJogador();
TJogador* jogadorSeguinte(TJogador* jogador);
TJogador* jogadorAnterior(TJogador* jogador);

#endif
