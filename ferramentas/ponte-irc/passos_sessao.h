#ifndef FERRAMENTAS_PONTE_IRC_PASSOS_SESSAO_H
#define FERRAMENTAS_PONTE_IRC_PASSOS_SESSAO_H

// Da ponte IRC: os passos da sessão que não dependem de socket nem de
// relógio, para que se provem sozinhos: a espera entre reconexões, o que o
// servidor oferece no CAP LS, as credenciais SASL PLAIN, o apelido sorteado
// e o que o ISUPPORT (005) diz.
//
// Invariantes: nenhuma função guarda estado; as credenciais só existem no
// buffer do chamador, que as apaga depois de mandá-las.

#include <cstdint>

#include "ferramentas/ponte-irc/agenda_irc.h"
#include "ferramentas/ponte-irc/mensagem_irc.h"
#include "ferramentas/ponte-irc/nomes_irc.h"

// A espera antes da próxima tentativa, em ms: o mínimo dobra a cada falha
// seguida, até o máximo (os dois em segundos), e a espera é sorteada entre a
// metade e o todo: muitas pontes derrubadas juntas não voltam juntas.
uint32_t esperaReconexao(int minimoSegundos, int maximoSegundos, int falhasSeguidas, uint32_t sorteio);

// "sasl" ou "sasl=PLAIN,EXTERNAL" (302) na lista de um CAP LS.
bool ofereceSasl(const TTrecho& lista);

// conta NUL conta NUL senha, em base64; devolve o tamanho. saida precisa de
// 4 * (2 * conta + senha + 2) / 3 + 5 bytes. Vai ao servidor em pedaços de
// pedacoAutenticacao, e um "AUTHENTICATE +" depois de um pedaço cheio.
const int pedacoAutenticacao = 400;
int credenciaisPlain(const char* conta, const char* senha, char* saida);

// O principal com três algarismos no fim (sorteado % 1000), no lugar dos
// últimos se não couber em 12: quando as reservas acabam. saida: 13 bytes.
void apelidoSorteado(const char* principal, uint32_t sorteado, char* saida);

// CASEMAPPING e PREFIX de uma linha 005 ("005 eu TOKEN TOKEN=valor ... :are
// supported"); o que a linha não traz fica como estava. prefixos: os
// símbolos depois do ')', cortados em capacidade - 1. true se a linha
// trouxe CASEMAPPING.
bool leIsupport(const TMensagemIrc& m, TMapaCaixa* mapa, char* prefixos, int capacidade);

// O que -v mostra de uma linha IRC (sem CR LF), em saida (tamanhoVisivelIrc
// bytes, terminada): a senha do servidor, o AUTHENTICATE e a chave de canal
// viram ***, e a senha do robô (Latin-1; o texto já é UTF-8) também.
const int tamanhoVisivelIrc = 3 * (tamanhoLinhaIrc + 8);
void semSegredos(const char* linha, int tamanho, const char* senhaRobo, char* saida);

#endif
