#ifndef FERRAMENTAS_COMUM_VERSAO_H
#define FERRAMENTAS_COMUM_VERSAO_H

// De todos os companheiros (servidor local, ponte IRC, gera-lista).
//
// --versao e --ajuda valem em qualquer posição e antes de tudo: quem pergunta
// a versão de um programa não quer que ele leia configuração nem abra porta.
// A versão é a do pacote (ROBO_VERSAO, da primeira linha do changelog).
//
// Invariante: só olha os argumentos; não guarda nada.

#include <cstdio>
#include <cstring>

#ifndef ROBO_VERSAO
#define ROBO_VERSAO "desconhecida"
#endif

enum TPedidoInformativo { pedidoNenhum, pedidoVersao, pedidoAjuda };

// O primeiro --versao ou --ajuda dos argumentos; com --versao, a linha
// "programa versão" já foi escrita na saída padrão.
inline TPedidoInformativo pedidoInformativo(int argc, char** argv, const char* programa) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--versao") == 0 || std::strcmp(argv[i], "--vers\xc3\xa3o") == 0) {
      std::printf("%s %s\n", programa, ROBO_VERSAO);
      return pedidoVersao;
    }
    if (std::strcmp(argv[i], "--ajuda") == 0) return pedidoAjuda;
  }
  return pedidoNenhum;
}

#endif
