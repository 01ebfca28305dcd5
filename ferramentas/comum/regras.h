#ifndef FERRAMENTAS_COMUM_REGRAS_H
#define FERRAMENTAS_COMUM_REGRAS_H

// O que o servidor local aceita como nome, como entrada do robô e como
// configuração, à parte dos sockets e dos arquivos. Todo texto aqui já é
// Latin-1; as linhas do robô vêm sem o fim de linha.
//
// Um nome (apelido ou sala) tem de 1 a 16 bytes visíveis e nenhum branco:
// é assim que o robô o corta, e um nome cortado por ele não acharia mais a
// pessoa nem a sala.

#include <cstdint>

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

// Uma linha do robô é "NOME TEXTO": devolve o tamanho do nome (até o primeiro
// branco) e põe em *texto o início do texto, depois desse único branco.
int separaNome(const char* linha, int tamanho, const char** texto);

// A configuração do robô, "endereço porta sala senha": o servidor tira dela a
// sala, a senha e a porta do robô, para que os dois nunca discordem. Por isso
// lê os mesmos bytes que o robô lê (a primeira leitura de até
// bytesConfiguracao bytes do arquivo em modo texto, até o NUL) e os divide
// como ele: espaços antes de cada campo; o endereço só termina num espaço; os
// outros campos terminam em espaço, CR ou LF. Por cima disso o servidor exige
// o que o robô não confere: os quatro campos na primeira linha, a porta só em
// dígitos e na faixa, a sala um nome válido e a senha com no máximo
// maximoSenha bytes. Assim, tudo o que ele aceita o robô entende igual.
// Sala e senha ficam como estão no arquivo, em Latin-1.
const int bytesConfiguracao = 299;

enum TLeituraConfiguracao {
  configuracaoCerta,
  configuracaoIncompleta,
  configuracaoPortaInvalida,
  configuracaoSalaInvalida,
  configuracaoSenhaLonga
};

// sala: maximoNome + 1 bytes; senha: maximoSenha + 1. Só mexe neles e em
// *porta quando a leitura dá certo.
TLeituraConfiguracao leConfiguracao(const char* texto, uint16_t* porta, char* sala, char* senha);

#endif
