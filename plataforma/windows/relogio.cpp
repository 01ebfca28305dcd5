// Relógio de milissegundos do Windows: timeGetTime conta desde o início do
// sistema, não segue o relógio de parede e já dá a volta em 2^32 ms.

#include <windows.h>
#include <mmsystem.h>

#include "plataforma/costura.h"
#include "plataforma/relogio.h"

uint32_t relogioSistema() {
  return static_cast<uint32_t>(timeGetTime());
}
