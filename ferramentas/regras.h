#ifndef FERRAMENTAS_REGRAS_H
#define FERRAMENTAS_REGRAS_H

// O que o servidor local aceita como nome e como entrada do robô, à parte dos
// sockets. Todo texto aqui já é Latin-1 e vem sem o fim de linha.
//
// Um nome (apelido ou sala) tem de 1 a 16 bytes imprimíveis e nenhum branco:
// é assim que o robô o corta, e um nome cortado por ele não acharia mais a
// pessoa nem a sala.

const int maximoNome = 16;

bool nomeValido(const char* nome, int tamanho);

// A linha tem de ser exatamente "#bot SALA SENHA" (brancos do fim à parte).
bool confereLogin(const char* linha, int tamanho, const char* sala, const char* senha);

// Uma linha do robô é "NOME TEXTO": devolve o tamanho do nome (até o primeiro
// branco) e põe em *texto o início do texto, depois desse único branco.
int separaNome(const char* linha, int tamanho, const char** texto);

#endif
