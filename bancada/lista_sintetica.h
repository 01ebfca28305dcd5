#ifndef BANCADA_LISTA_SINTETICA_H
#define BANCADA_LISTA_SINTETICA_H

// Palavras sintéticas para as medidas: a i-ésima palavra é sempre a mesma
// (só depende de i), tem de 5 a 11 letras minúsculas e nenhuma se repete,
// nem com a caixa dobrada. Começa sempre por letra minúscula: a carga usa
// isso para separar a palavra pedida dos textos do jogo, que começam por
// maiúscula.

#include <cstdint>

// Escreve a palavra i em destino (ao menos 16 bytes) e devolve seu tamanho.
int palavraSintetica(int32_t i, char* destino);

// Enche ListaPalavras com n palavras sintéticas na memória, sem arquivo.
// Devolve false sem memória.
bool montaListaSintetica(int32_t n);

#endif
