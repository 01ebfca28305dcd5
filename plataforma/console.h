#ifndef PLATAFORMA_CONSOLE_H
#define PLATAFORMA_CONSOLE_H

// O terminal de quem joga, para o cliente de console (ferramentas/jogador):
// linhas em UTF-8 de e para o teclado e a tela, e uma segunda linha de
// execução para ler o teclado enquanto a primeira lê a rede.
//
// No Windows, quando a entrada ou a saída é de fato um console, o texto
// passa pelas chamadas de caracteres largos do console: os acentos saem
// certos qualquer que seja a página de código dele. Redirecionadas (um
// arquivo, um cano), passam os bytes como estão, já em UTF-8. No Linux o
// terminal já é UTF-8: os bytes passam como estão.
//
// Só o cliente de console liga isto (a biblioteca plataforma_console); o
// robô e os outros companheiros não.

// Uma linha do teclado, sem o fim de linha, em UTF-8 e terminada em 0;
// uma linha maior que a capacidade vem cortada (o resto vem na seguinte).
// Devolve o tamanho, -1 no fim da entrada (Ctrl-Z ou Ctrl-D) ou em erro.
int leLinhaTeclado(char* linha, int capacidade);

// Escreve na saída padrão (erro = false) ou na de erro; o texto é UTF-8 e
// deve trazer caracteres inteiros. false em falha.
bool escreveTela(const char* texto, int tamanho, bool erro);

// Roda funcao(argumento) noutra linha de execução, que segue até o fim do
// processo. false se o sistema não a criou.
bool iniciaLinhaExecucao(void (*funcao)(void*), void* argumento);

// O que cada backend faz por leLinhaTeclado, que corta as linhas: uma
// leitura do teclado, já em UTF-8, de até capacidade bytes (no Windows,
// capacidade de pelo menos 8 bytes). Devolve quantos, ou 0 no fim da
// entrada ou em erro.
int leTecladoSistema(char* buffer, int capacidade);

#endif
