// Término e permissões sobre Windows.
//
// O Windows não manda sinais: o Ctrl-C e o Ctrl-Break do console, a janela
// do console fechada, o fim da sessão e o desligamento chegam a uma rotina
// do console, que roda numa linha de execução à parte. Ela só marca o
// pedido; o laço, que acorda pelo menos a cada espera máxima, o vê e se
// despede. Com a janela fechada ou o sistema saindo, o processo morre assim
// que a rotina volta: ela espera um pouco, para a despedida sair antes.

#include <windows.h>

#include "plataforma/costura.h"
#include "plataforma/processo.h"

namespace {

volatile LONG pedido = 0;

BOOL WINAPI trataConsole(DWORD evento) {
  InterlockedExchange(&pedido, 1);
  if (evento == CTRL_CLOSE_EVENT || evento == CTRL_LOGOFF_EVENT || evento == CTRL_SHUTDOWN_EVENT)
    Sleep(2000);
  return TRUE;
}

}  // namespace

void preparaTermino() { SetConsoleCtrlHandler(trataConsole, TRUE); }

bool terminoPedidoSistema() { return InterlockedCompareExchange(&pedido, 0, 0) != 0; }

// O Windows guarda as permissões em listas de acesso, não em bits: nada a
// conferir aqui.
bool outrosLeemArquivo(const char*) { return false; }
