#ifndef FERRAMENTAS_PONTE_IRC_TEXTO_IRC_H
#define FERRAMENTAS_PONTE_IRC_TEXTO_IRC_H

// Da ponte IRC.
//
// O texto entre as pessoas no IRC e o robô, nos dois sentidos.
//
// Do IRC para o robô: o que sai é Latin-1 imprimível (nenhum CR, LF, NUL ou
// outro controle), cabe na capacidade dada e nunca corta um caractere.
// Do robô para o IRC: os pedaços nunca passam do limite dado e nunca cortam
// uma sequência UTF-8.

// O texto de um PRIVMSG de uma pessoa, pronto para o robô. CTCP (o texto com
// 0x01, ACTION inclusive, mesmo dentro de formatação) não é conversa: devolve -1. Os códigos de
// formatação do IRC (negrito, cores com seus dígitos, itálico...) somem. Um
// texto em UTF-8 válido vira Latin-1 com '?' onde o Latin-1 não alcança; um
// que não é UTF-8 é lido como CP1252, como os clientes IRC fazem. Devolve o
// tamanho escrito (sem o NUL que vem atrás).
int textoIrcParaRobo(const char* texto, int tamanho, char* destino, int capacidade);

// Tira do texto os códigos de formatação do IRC; escreve em destino (que
// comporta tamanho bytes) e devolve o tamanho.
int tiraFormatacao(const char* texto, int tamanho, char* destino);

// O primeiro pedaço de um texto UTF-8 que cabe em limite bytes (limite de
// pelo menos 4): o texto inteiro se couber; senão até o último branco que
// caiba; sem branco, no limite, recuado até o começo de um caractere.
// *seguinte recebe onde começa o resto, já sem os brancos da emenda (sempre
// adiante de texto). O pedaço pode ter tamanho 0 (só brancos): pule-o.
int cortaTextoUtf8(const char* texto, int tamanho, int limite, int* seguinte);

#endif
