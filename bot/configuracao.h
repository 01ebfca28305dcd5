#ifndef BOT_CONFIGURACAO_H
#define BOT_CONFIGURACAO_H

// Os nomes dos quatro arquivos do robô e a leitura da linha de configuração.
//
// O nome base vem do próprio executável: sem diretório, cortado antes do
// primeiro '.', no máximo 299 bytes. Cada nome de arquivo leva no máximo os
// 195 primeiros bytes da base mais o sufixo, e cabe em 200 bytes com o NUL.
// Os nomes são relativos à pasta corrente.
//
// A divisão da configuração trabalha no próprio texto: os campos apontam para
// dentro dele e o byte que termina cada campo vira NUL.

#include <cstdint>

const int tamanhoBase = 300;
const int tamanhoNomeArquivo = 200;
const int tamanhoConfiguracao = 300;   // lê-se no máximo 299 bytes

struct TNomesArquivo {
  char log[tamanhoNomeArquivo];
  char cfg[tamanhoNomeArquivo];
  char txt[tamanhoNomeArquivo];
  char hi[tamanhoNomeArquivo];
};

struct TConfiguracao {
  char* endereco;
  char* porta;
  char* sala;
  char* senha;
};

// base: tamanhoBase bytes. Um caminho nulo (processo iniciado sem argv[0])
// dá a base vazia.
char* extraiNomeBase(char* base, const char* caminho);
void montaNomesArquivo(TNomesArquivo* nomes, const char* base);

// Falso quando a senha fica vazia: a linha não tem os quatro campos.
bool divideConfiguracao(char* texto, TConfiguracao* campos);

// Como atoi (brancos iniciais, sinal, dígitos; o resto não conta), e só os
// 16 bits baixos valem; nenhum teste de faixa.
uint16_t convertePorta(const char* texto);

#endif
