#ifndef BOT_ENVIO_H
#define BOT_ENVIO_H

// A costura entre o jogo e o protocolo: o jogo fala com o servidor só por
// aqui. O TBot cumpre estas funções (bot/tbot.cpp); os testes do jogo as
// cumprem com uma captura, sem socket.
//
// Cada chamada vira uma linha "nome texto" CR LF, cortada a
// limiteLinhaEnviada caracteres antes do CR LF.

// Caracteres de uma linha enviada antes do CR LF: o nome, o branco e o texto.
const int limiteLinhaEnviada = 397;

class TSala;
class TJogador;

void enviaSala(TSala* sala, const char* texto);
void enviaJogador(TJogador* jogador, const char* texto);

// A mesma linha de enviaJogador, com o texto escrito direto onde ela vai
// sair (no anel de envio, quando cabe ali sem esvaziar a fila): abreLinha
// devolve onde escrever o texto, com capacidade bytes (o NUL incluído);
// fechaLinha manda a linha cujo texto acaba em fim (o NUL que o texto
// gravou; antes dele, nenhum outro). Entre as duas, nada mais é enviado;
// uma linha aberta é sempre fechada.
char* abreLinha(TJogador* jogador, int capacidade);
void fechaLinha(char* fim);

#endif
