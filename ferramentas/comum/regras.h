#ifndef FERRAMENTAS_COMUM_REGRAS_H
#define FERRAMENTAS_COMUM_REGRAS_H

// Do servidor local e da ponte IRC: o que os dois aceitam como nome de
// pessoa ou de sala e como login do robô, à parte dos sockets e dos
// arquivos. Todo texto aqui já é Latin-1; as linhas vêm sem o fim de linha.
//
// Um nome (apelido ou sala) tem de 1 a 16 bytes visíveis e nenhum branco:
// é assim que o robô o corta, e um nome cortado por ele não acharia mais a
// pessoa nem a sala.

const int maximoNome = 16;
const int maximoSenha = 200;

// O que há de errado com um nome, se há: o tamanho, um branco (o espaço e o
// espaço sem quebra), ou um caractere invisível (controles, DEL, C1, o hífen
// oculto), que faria um nome parecer outro.
enum TProblemaNome { nomeCerto, nomeTamanho, nomeBranco, nomeInvisivel };
TProblemaNome confereNome(const char* nome, int tamanho);
bool nomeValido(const char* nome, int tamanho);

// Dois nomes que só mudam nas maiúsculas e minúsculas, pela mesma dobra de
// caixa com que o robô compara as palavras (montaTabelaCaixa já chamada).
// Os dois terminam em NUL.
bool nomesParecidos(const char* a, const char* b);

// A linha tem de ser exatamente "#bot SALA SENHA" (brancos do fim à parte).
bool confereLogin(const char* linha, int tamanho, const char* sala, const char* senha);

#endif
