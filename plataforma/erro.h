#ifndef PLATAFORMA_ERRO_H
#define PLATAFORMA_ERRO_H

// O texto de um errno, o mesmo em todo sistema para os erros de rede.
//
// O runtime do Windows só conhece os errno do C antigo: os de socket que a
// rede traduz do Winsock (ECONNREFUSED, ETIMEDOUT...) saem de strerror como
// "Unknown error", e quem lê "não consigo me ligar (Unknown error)" não sabe
// o que fazer. Aqui eles têm os textos da glibc, e os outros vêm de
// strerror. O ponteiro vale até a próxima chamada.

const char* textoErro(int erro);

#endif
