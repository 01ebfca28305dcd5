#ifndef TESTES_CAPTURA_H
#define TESTES_CAPTURA_H

// Captura no lugar do TBot: guarda cada linha que o jogo mandaria ao servidor,
// já no formato do fio ("nome texto", cortada como o TBot corta), sem CR LF.

#include <string>
#include <vector>

extern std::vector<std::string> linhasCapturadas;

void limpaCaptura();

#endif
