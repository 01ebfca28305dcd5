#ifndef JOGO_PALAVRAS_H
#define JOGO_PALAVRAS_H

// A lista de palavras, lida uma vez no início e nunca mais mudada: quantidade
// entradas (ao menos 1 depois de carregar), na ordem do arquivo, cada uma um
// texto terminado por NUL dentro de um único bloco de texto.

#include <cstdint>

struct TListaPalavras {
  int32_t quantidade;
  char** entradas;
  char* bloco;
};

extern TListaPalavras ListaPalavras;

// Lê nomePalavras, escreve suas mensagens em arquivoLog e termina o processo
// com encerra(1) em toda falha.
void carregaPalavras();

// Busca binária; exige entradas em ordem de comparaPalavra (o robô não a usa).
int buscaPalavra(const char* palavra);

// Só para testes e fuzzing, que carregam muitas listas num processo: devolve
// a memória da lista e a deixa vazia. O robô nunca a chama.
void liberaPalavras();

#endif
