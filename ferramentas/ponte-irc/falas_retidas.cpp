/*
 * Keeps a first-in, first-out queue in one ring allocated by cria, which must succeed before
 * anything is put in. inicioRetidas marks the oldest entry and quantasRetidas how many wait from
 * there; poe writes at the end for the three retem functions, and tira advances the start. Renames
 * and discards walk the waiting entries and change them in place, so the order holds.
 */
#include "ferramentas/ponte-irc/falas_retidas.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "ferramentas/comum/registro.h"
#include "plataforma/relogio.h"

TFalasRetidas::TFalasRetidas()
    : retidas(nullptr), inicioRetidas(0), quantasRetidas(0), descartadasSemRelato(0), ultimoRelatoDescarte(0) {}

TFalasRetidas::~TFalasRetidas() { delete[] retidas; }

bool TFalasRetidas::cria() {
  retidas = new (std::nothrow) TFalaRetida[maximoFalasRetidas];
  return retidas != nullptr;
}

TFalaRetida* TFalasRetidas::poe(TTipoRetida tipo, int canal, const char* nome, int tamanhoNome, const char* porque) {
  if (quantasRetidas == maximoFalasRetidas) {
    ++descartadasSemRelato;
    uint32_t agora = relogioMilissegundos();
    // Unsigned subtraction keeps the interval right when the clock wraps. Drops inside the 10 s
    // stay counted and enter the total of the next report, which only a further drop can trigger.
    if (agora - ultimoRelatoDescarte > 10000) {
      contaUtf8(stdout, "ponte-irc: %s: %d falas descartadas", porque, descartadasSemRelato);
      descartadasSemRelato = 0;
      ultimoRelatoDescarte = agora;
    }
    return nullptr;
  }
  // With the start at 2047 and 3 waiting, slots 2047, 0 and 1 are taken and the new entry goes to
  // (2047 + 3) % 2048 = 2.
  TFalaRetida& r = retidas[(inicioRetidas + quantasRetidas) % maximoFalasRetidas];
  r.tipo = tipo;
  r.canal = canal;
  r.tamanhoNome = tamanhoNome < maximoNome ? tamanhoNome : maximoNome;
  std::memcpy(r.nome, nome, static_cast<size_t>(r.tamanhoNome));
  r.tamanho = 0;
  ++quantasRetidas;
  return &r;
}

void TFalasRetidas::retem(int canal, const char* nome, int tamanhoNome, const char* texto, int tamanho,
                          const char* porque) {
  TFalaRetida* r = poe(retidaFala, canal, nome, tamanhoNome, porque);
  if (r == nullptr) return;
  r->tamanho = tamanho < static_cast<int>(sizeof r->texto) ? tamanho : static_cast<int>(sizeof r->texto);
  std::memcpy(r->texto, texto, static_cast<size_t>(r->tamanho));
}

// Quem retém uma linha de estado olha cheia() antes: ela não pode sumir.
void TFalasRetidas::retemEntrada(int canal, const char* nome, int tamanhoNome) {
  poe(retidaEntrada, canal, nome, tamanhoNome, "o rob\xc3\xb4 ainda n\xc3\xa3o respondeu");
}

void TFalasRetidas::retemSala(int canal) {
  poe(retidaSala, canal, "", 0, "o rob\xc3\xb4 ainda n\xc3\xa3o respondeu");
}

const TFalaRetida* TFalasRetidas::tira() {
  if (quantasRetidas == 0) return nullptr;
  // Only the indices move; the entry stays in its slot until poe reuses it, so the pointer can be
  // handed out.
  const TFalaRetida* r = &retidas[inicioRetidas];
  inicioRetidas = (inicioRetidas + 1) % maximoFalasRetidas;
  --quantasRetidas;
  return r;
}

void TFalasRetidas::renomeia(const char* velho, int tamanhoVelho, const char* novo, int tamanhoNovo) {
  for (int i = 0; i < quantasRetidas; ++i) {
    TFalaRetida& r = retidas[(inicioRetidas + i) % maximoFalasRetidas];
    if (r.tipo != retidaSala && r.tamanhoNome == tamanhoVelho &&
        std::memcmp(r.nome, velho, static_cast<size_t>(tamanhoVelho)) == 0) {
      std::memcpy(r.nome, novo, static_cast<size_t>(tamanhoNovo));
      r.tamanhoNome = tamanhoNovo;
    }
  }
}

void TFalasRetidas::descarta(const char* nome, int tamanho) {
  for (int i = 0; i < quantasRetidas; ++i) {
    TFalaRetida& r = retidas[(inicioRetidas + i) % maximoFalasRetidas];
    // Room lines carry an empty name: without the type test, a call with length 0 would discard
    // them too.
    if (r.tipo != retidaSala && r.tamanhoNome == tamanho &&
        std::memcmp(r.nome, nome, static_cast<size_t>(tamanho)) == 0)
      r.tipo = retidaDescartada;
  }
}

void TFalasRetidas::descartaSala(int canal) {
  for (int i = 0; i < quantasRetidas; ++i) {
    TFalaRetida& r = retidas[(inicioRetidas + i) % maximoFalasRetidas];
    // Matches by channel whatever the type, so the waiting S= goes along with the speech and
    // entries.
    if (r.canal == canal) r.tipo = retidaDescartada;
  }
}

// TEntregaRobo asks this before calling descarta or renomeia; afterwards the old name would no
// longer match and the robot would be told of someone it does not know.
bool TFalasRetidas::esperaEntrada(const char* nome, int tamanho) const {
  for (int i = 0; i < quantasRetidas; ++i) {
    const TFalaRetida& r = retidas[(inicioRetidas + i) % maximoFalasRetidas];
    if (r.tipo == retidaEntrada && r.tamanhoNome == tamanho &&
        std::memcmp(r.nome, nome, static_cast<size_t>(tamanho)) == 0)
      return true;
  }
  return false;
}
