// O terminal de quem joga sobre Windows. O console fala UTF-16 pelas
// chamadas largas (ReadConsoleW, WriteConsoleW), qualquer que seja a página
// de código dele: o texto vai e volta convertido de e para UTF-8. Fora do
// console (redirecionado), os bytes passam como estão.

#include <windows.h>

#include "plataforma/console.h"

namespace {

bool ehConsole(HANDLE h) {
  DWORD modo;
  return h != INVALID_HANDLE_VALUE && h != nullptr && GetConsoleMode(h, &modo) != 0;
}

struct TPartida {
  void (*funcao)(void*);
  void* argumento;
};

TPartida partida;

DWORD WINAPI rodaPartida(LPVOID) {
  partida.funcao(partida.argumento);
  return 0;
}

}  // namespace

// Do console, uma linha inteira (no modo de linha ele só volta com o
// Enter), convertida; do cano, o que vier.
int leTecladoSistema(char* buffer, int capacidade) {
  HANDLE entrada = GetStdHandle(STD_INPUT_HANDLE);
  if (ehConsole(entrada)) {
    // Cada caractere largo dá até 3 bytes de UTF-8 (um par de substitutos,
    // dois caracteres, dá 4).
    wchar_t largos[4096];
    DWORD cabem = static_cast<DWORD>(capacidade / 3);
    if (cabem > 4096) cabem = 4096;
    DWORD lidos = 0;
    if (!ReadConsoleW(entrada, largos, cabem, &lidos, nullptr) || lidos == 0) return 0;
    // O Ctrl-Z no começo da linha é o fim da entrada, como no cmd.
    if (largos[0] == 0x1A) return 0;
    int n = WideCharToMultiByte(CP_UTF8, 0, largos, static_cast<int>(lidos), buffer, capacidade, nullptr,
                                nullptr);
    return n > 0 ? n : 0;
  }
  DWORD lidos = 0;
  if (!ReadFile(entrada, buffer, static_cast<DWORD>(capacidade), &lidos, nullptr)) return 0;
  return static_cast<int>(lidos);
}

bool escreveTela(const char* texto, int tamanho, bool erro) {
  HANDLE saida = GetStdHandle(erro ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  if (tamanho <= 0) return tamanho == 0;
  if (ehConsole(saida)) {
    wchar_t largos[4096];
    // Em pedaços que cabem; o corte cai sempre entre caracteres inteiros,
    // depois de um byte que não continua um caractere.
    int feito = 0;
    while (feito < tamanho) {
      int pedaco = tamanho - feito;
      if (pedaco > 4000) {
        pedaco = 4000;
        while (pedaco > 0 && (static_cast<unsigned char>(texto[feito + pedaco]) & 0xC0) == 0x80) --pedaco;
        if (pedaco == 0) pedaco = 4000;
      }
      int n = MultiByteToWideChar(CP_UTF8, 0, texto + feito, pedaco, largos, 4096);
      DWORD escritos = 0;
      if (n <= 0 || !WriteConsoleW(saida, largos, static_cast<DWORD>(n), &escritos, nullptr)) return false;
      feito += pedaco;
    }
    return true;
  }
  int feito = 0;
  while (feito < tamanho) {
    DWORD escritos = 0;
    if (!WriteFile(saida, texto + feito, static_cast<DWORD>(tamanho - feito), &escritos, nullptr) ||
        escritos == 0)
      return false;
    feito += static_cast<int>(escritos);
  }
  return true;
}

bool iniciaLinhaExecucao(void (*funcao)(void*), void* argumento) {
  partida.funcao = funcao;
  partida.argumento = argumento;
  HANDLE h = CreateThread(nullptr, 0, rodaPartida, nullptr, 0, nullptr);
  if (h == nullptr) return false;
  CloseHandle(h);
  return true;
}
