// Relógio de milissegundos do Windows: timeGetTime conta desde o início do
// sistema, não segue o relógio de parede e já dá a volta em 2^32 ms.

#include <windows.h>
#include <mmsystem.h>

#include "plataforma/costura.h"
#include "plataforma/relogio.h"

uint32_t relogioSistema() {
  return static_cast<uint32_t>(timeGetTime());
}

bool tempoProcessador(long processo, uint64_t* microssegundos) {
  HANDLE alvo = processo == 0 ? GetCurrentProcess()
                              : OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(processo));
  if (alvo == nullptr) return false;
  FILETIME criacao, saida, sistema, usuario;
  BOOL ok = GetProcessTimes(alvo, &criacao, &saida, &sistema, &usuario);
  if (processo != 0) CloseHandle(alvo);
  if (!ok) return false;
  // FILETIME conta em unidades de 100 ns.
  auto junta = [](const FILETIME& t) {
    return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  };
  *microssegundos = (junta(sistema) + junta(usuario)) / 10u;
  return true;
}
