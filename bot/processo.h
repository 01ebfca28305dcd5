#ifndef BOT_PROCESSO_H
#define BOT_PROCESSO_H

// O que o início cria para o processo inteiro e o fim ordenado do processo.
//
// arquivoLog só está aberto durante o início (da abertura do log até a linha
// "Conectando..."); fora disso é nulo.

class TArquivoTexto;

extern TArquivoTexto* arquivoLog;
extern char nomePalavras[200];

// Termina a biblioteca de rede e o processo com o status dado, descarregando
// os fluxos abertos.
[[noreturn]] void encerra(int status);

#endif
