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

void TFalasRetidas::retem(int canal, const char* nome, int tamanhoNome, const char* texto, int tamanho,
                          bool roboAtrasado) {
  if (quantasRetidas == maximoFalasRetidas) {
    ++descartadasSemRelato;
    uint32_t agora = relogioMilissegundos();
    if (agora - ultimoRelatoDescarte > 10000) {
      // Quem atrasa: o robô, que não lê, ou o IRC, que não deixa sair.
      const char* quem = roboAtrasado ? "o rob\xc3\xb4 n\xc3\xa3o l\xc3\xaa o que recebe"
                                      : "sa\xc3\xad" "da para o IRC atrasada";
      contaUtf8(stdout, "ponte-irc: %s: %d falas descartadas", quem, descartadasSemRelato);
      descartadasSemRelato = 0;
      ultimoRelatoDescarte = agora;
    }
    return;
  }
  TFalaRetida& r = retidas[(inicioRetidas + quantasRetidas) % maximoFalasRetidas];
  r.canal = canal;
  r.tamanhoNome = tamanhoNome;
  std::memcpy(r.nome, nome, static_cast<size_t>(tamanhoNome));
  r.tamanho = tamanho < static_cast<int>(sizeof r.texto) ? tamanho : static_cast<int>(sizeof r.texto);
  std::memcpy(r.texto, texto, static_cast<size_t>(r.tamanho));
  ++quantasRetidas;
}

const TFalaRetida* TFalasRetidas::tira() {
  if (quantasRetidas == 0) return nullptr;
  const TFalaRetida* r = &retidas[inicioRetidas];
  inicioRetidas = (inicioRetidas + 1) % maximoFalasRetidas;
  --quantasRetidas;
  return r;
}

void TFalasRetidas::renomeia(const char* velho, int tamanhoVelho, const char* novo, int tamanhoNovo) {
  for (int i = 0; i < quantasRetidas; ++i) {
    TFalaRetida& r = retidas[(inicioRetidas + i) % maximoFalasRetidas];
    if (r.tamanhoNome == tamanhoVelho && std::memcmp(r.nome, velho, static_cast<size_t>(tamanhoVelho)) == 0) {
      std::memcpy(r.nome, novo, static_cast<size_t>(tamanhoNovo));
      r.tamanhoNome = tamanhoNovo;
    }
  }
}

void TFalasRetidas::descarta(const char* nome, int tamanho) {
  for (int i = 0; i < quantasRetidas; ++i) {
    TFalaRetida& r = retidas[(inicioRetidas + i) % maximoFalasRetidas];
    if (r.tamanhoNome == tamanho && std::memcmp(r.nome, nome, static_cast<size_t>(tamanho)) == 0) r.tamanhoNome = 0;
  }
}
