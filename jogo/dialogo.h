#ifndef JOGO_DIALOGO_H
#define JOGO_DIALOGO_H

// O diálogo do jogo de digitação (TJogador::joga, em dialogo.cpp, como uma
// sequência de passos nomeados na ordem do diálogo) e suas contas, expostas
// como funções puras para que se possam verificar sem socket.
//
// Toda a aritmética é inteira de 32 bits com divisão truncando para zero,
// salvo o próprio nível (double, nunca abaixo de 0.0) e os pontos, contados
// em 64 bits para não estourar com listas enormes. n é a quantidade de
// entradas da lista (ao menos 1); l é o nível truncado para zero.

#include <cstdint>

// Os dois textos com que uma sala aberta recebe cada jogador (a sala toda,
// quando abre; quem entra depois, sozinho); a pergunta volta no "dd" e
// depois de uma resposta que não é O nem A.
extern const char textoAbertura[];
extern const char perguntaSexo[];
// Os tamanhos deles, sem o NUL (dialogo.cpp confere).
const int tamanhoTextoAbertura = 68;
const int tamanhoPerguntaSexo = 37;

// Capacidade dos textos do jogo (o NUL incluído) e das linhas da tabela de
// recordes mostrada.
const int tamanhoTextoJogo = 100;
const int tamanhoLinhaRecorde = 80;

// A sala ouve o título do jogador depois da 9ª resposta de um jogo e de dez
// em dez respostas depois dela, certas e erradas contadas juntas.
const int respostasEntreAvisos = 10;
const int respostaDoPrimeiroAviso = 9;

// Títulos por índice 0..10; coluna 0 para sexo 'o', coluna 1 para os demais.
extern const char* const titulos[11][2];

// 40 pontos de nível por bloco começado de 30 palavras.
int32_t tetoFaixa(int32_t n);

// Base do castigo de um erro, tirada do nível antes da resposta.
int32_t baseCastigo(double nivel, int32_t n);

int32_t quedaPrimeiroErro(int32_t x);
int32_t quedaSegundoErro(int32_t x);

// O nível depois de um primeiro (segundo = false) ou segundo erro.
double nivelAposErro(double nivel, int32_t n, bool segundo);

// Índice na tabela de títulos, preso entre 0 e 10.
int32_t indiceTitulo(int32_t l, int32_t n);

// O jogo acaba quando l * 30 / 40 alcança n (l >= 0).
bool fimDeJogo(int32_t l, int32_t n);

// Pontos de um jogo de s segundos; 0 quando s <= n.
int32_t calculaPontos(int32_t n, int32_t erros, int32_t s);

// Monta em buffer (tamanhoTextoJogo bytes) o texto mostrado de uma entrada: a alternativa
// escolhida por sorteio mod (número de alternativas), um branco e o resto a
// partir do primeiro "="; tudo dentro de 97 caracteres. Uma entrada sem
// alternativa (começa com "=") mostra o resto sozinho. Devolve o fim.
char* montaPalavraMostrada(char* buffer, const char* entrada, uint8_t sorteio);
// O mesmo texto, pelo caminho byte a byte por que montaPalavraMostrada vai
// quando a entrada não é o caso comum (uma alternativa só, curta).
char* montaPalavraMostradaPorBytes(char* buffer, const char* entrada, uint8_t sorteio);

// Os textos do primeiro erro ("Errado; Nível %d") e do aviso à sala ("Aviso
// a todos: %s %t é nível %d", com um título, um Nome16 e o nível), montados
// em buffer (tamanhoTextoJogo bytes) sem formata, com os mesmos bytes: o
// erro tem no máximo 25 caracteres e o aviso 62 (títulos de até 10), então
// nada se corta. Devolvem o fim.
char* montaErro(char* buffer, int32_t l);
char* montaAviso(char* buffer, const char* titulo, const char* nome, int32_t l);

// Monta em buffer (tamanhoTextoJogo bytes) o texto do segundo erro com a primeira palavra
// da entrada soletrada, sem passar de 98 caracteres. Devolve o fim.
char* montaCorrecao(char* buffer, int32_t l, const char* entrada);

#endif
