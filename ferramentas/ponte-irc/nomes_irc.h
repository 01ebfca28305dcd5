#ifndef FERRAMENTAS_PONTE_IRC_NOMES_IRC_H
#define FERRAMENTAS_PONTE_IRC_NOMES_IRC_H

// Da ponte IRC.
//
// Apelidos e canais do IRC diante do robô: quando dois nomes são o mesmo e
// quando um apelido pode virar nome de jogador.
//
// A rede diz no ISUPPORT (005) como compara os nomes (CASEMAPPING); antes
// disso vale rfc1459, o que o protocolo original manda. O robô guarda nomes
// de até 16 bytes e separa pelo primeiro branco: um apelido só joga se
// couber inteiro, sem ambiguidade.

#include "ferramentas/ponte-irc/mensagem_irc.h"

enum TMapaCaixa { caixaAscii, caixaRfc1459, caixaRfc1459Estrito };

// O valor de CASEMAPPING=...; um desconhecido (rfc7613, por exemplo) fica
// como ascii, que é o que essas redes fazem com os bytes ASCII.
TMapaCaixa leMapaCaixa(const char* valor, int tamanho);

char dobraCaixa(TMapaCaixa mapa, char c);
bool mesmoNome(TMapaCaixa mapa, const char* a, int na, const char* b, int nb);

// Um byte que pode estar num nome IRC que a ponte guarda, repete ou manda:
// nem branco, nem controle, nem DEL, nem a vírgula que separa as listas. É a
// regra única; as mais estritas (o apelido da configuração) partem dela.
inline bool byteDeNomeIrc(unsigned char c) { return c > ' ' && c != 0x7F && c != ','; }
bool nomeIrcSemSeparadores(const char* nome, int tamanho);

enum TApelidoRobo { apelidoJogavel, apelidoLongo, apelidoEstranho };

// Até 16 bytes ASCII imprimíveis (apelidos de fora do ASCII existem em
// algumas redes, mas o robô fala Latin-1 e veria outro nome).
TApelidoRobo avaliaApelido(const char* apelido, int tamanho);

#endif
