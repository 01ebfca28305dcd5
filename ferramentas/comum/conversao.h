#ifndef FERRAMENTAS_COMUM_CONVERSAO_H
#define FERRAMENTAS_COMUM_CONVERSAO_H

// Do servidor local e da ponte IRC.
//
// Conversão entre o UTF-8 dos terminais das pessoas e o Latin-1 do robô.
//
// As duas funções escrevem no máximo capacidade - 1 bytes e um NUL (nada se
// a capacidade for 0), nunca cortam um caractere ao meio e devolvem quantos
// bytes escreveram, sem o NUL. Toda saída é texto imprimível: nenhum byte de
// controle passa em nenhum dos sentidos, para que ninguém mande sequências de
// terminal nem quebre as linhas do protocolo.

// UTF-8 -> Latin-1. Caractere sem forma Latin-1 (ou de controle C1) vira '?';
// cada trecho de UTF-8 inválido vira um '?'; TAB vira branco; os demais
// controles somem.
int utf8ParaLatin1(const char* origem, int tamanho, char* destino, int capacidade);

// Diz se os bytes são UTF-8 bem formado do começo ao fim.
bool utf8Valido(const char* origem, int tamanho);

// Latin-1 -> UTF-8. Controles (C0 menos TAB, DEL e C1) viram '?'.
int latin1ParaUtf8(const char* origem, int tamanho, char* destino, int capacidade);

#endif
