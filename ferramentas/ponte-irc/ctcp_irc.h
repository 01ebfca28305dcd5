#ifndef FERRAMENTAS_PONTE_IRC_CTCP_IRC_H
#define FERRAMENTAS_PONTE_IRC_CTCP_IRC_H

// Da ponte IRC: as perguntas CTCP que todo cliente IRC responde (VERSION,
// PING, CLIENTINFO) e a resposta da ponte a cada uma. Puro: quem chama
// manda a resposta por NOTICE, sozinha numa linha e dentro do orçamento.
//
// Invariantes: a resposta começa e termina em 0x01, não tem CR, LF, NUL nem
// outro 0x01 no meio, e cabe na capacidade dada (o que o PING ecoa é
// cortado); um texto que não é uma dessas perguntas não tem resposta.

// A resposta ao texto de um PRIVMSG, ou -1 se ele não é uma pergunta que a
// ponte responde. capacidade inclui o NUL do fim.
int respostaCtcp(const char* texto, int tamanho, char* resposta, int capacidade);

#endif
