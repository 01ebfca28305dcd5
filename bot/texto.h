#ifndef BOT_TEXTO_H
#define BOT_TEXTO_H

// Serviços de texto sobre cadeias de bytes Latin-1.
//
// Nenhuma operação aloca memória nem falha: todas escrevem em buffers do
// chamador e nunca passam do tamanho dado; o que não cabe é cortado e o texto
// gravado fica sempre terminado (quando há ao menos um byte de espaço).
// "O fim" de um texto escrito é o endereço do NUL gravado depois dele, onde o
// chamador pode continuar escrevendo.
//
// tabelaCaixa é montada uma vez no início, antes de qualquer comparação, e só
// é lida depois.

// Campo de nome de 16 bytes: o nome seguido de brancos, sem terminador;
// 16 brancos é o nome vazio. Comparado como 16 bytes sem sinal.
typedef char Nome16[16];

extern unsigned char tabelaCaixa[256];

void montaTabelaCaixa();

// Compara só a primeira palavra de cada texto, com caixa dobrada; o branco
// termina a palavra como o NUL. Resultado -1, 0 ou 1.
int comparaPalavra(const char* a, const char* b);

// Diretivas: %% %c %d %s %t (nome até o primeiro branco, no máximo 16 bytes).
char* formata(char* buffer, int capacidade, const char* formato, ...);

char* copiaLimite(char* destino, const char* origem, int tamanho);
void preencheNome(char* campo, const char* origem, unsigned n);
// O mesmo campo que preencheNome(campo, origem, 16), montado em duas
// palavras de 64 bits em vez de byte a byte: quem em seguida lê o campo em
// palavras (o espalhamento do atalho) não espera a memória juntar os bytes.
// Lê sempre os 16 bytes de origem, haja NUL ou branco antes: quem chama
// garante que existem.
void preencheNome16(char* campo, const char* origem);
char* copiaTexto(char* destino, const char* origem);
char* copiaSemBrancos(char* destino, const char* origem, int tamanho);

#endif
