#ifndef FERRAMENTAS_SERVIDOR_LOCAL_CONFIGURACAO_LOCAL_H
#define FERRAMENTAS_SERVIDOR_LOCAL_CONFIGURACAO_LOCAL_H

// Do servidor local: o que ele tira da configuração do robô.
//
// Invariantes: a configuração do robô é "endereço porta sala senha"; o
// servidor tira dela a sala, a senha e a porta do robô, para que os dois nunca discordem. Por isso
// lê os mesmos bytes que o robô lê (a primeira leitura de até
// bytesConfiguracao bytes do arquivo em modo texto, até o NUL) e os divide
// como ele: espaços antes de cada campo; o endereço só termina num espaço; os
// outros campos terminam em espaço, CR ou LF. Por cima disso o servidor exige
// o que o robô não confere: os quatro campos na primeira linha, a porta só em
// dígitos e na faixa, a sala um nome válido e a senha com no máximo
// maximoSenha bytes. Assim, tudo o que ele aceita o robô entende igual.
// Sala e senha ficam como estão no arquivo, em Latin-1.

#include <cstdint>

#include "ferramentas/comum/regras.h"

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
