#ifndef FERRAMENTAS_PONTE_IRC_AGENDA_COMUM_H
#define FERRAMENTAS_PONTE_IRC_AGENDA_COMUM_H

// O que as partes da agenda de saída (agenda_irc.cpp: a fila e o orçamento;
// agenda_janela.cpp: a janela que o PONG confirma; agenda_ctcp.cpp: as
// respostas CTCP à parte) dividem: os comandos e o que vale como alvo. Só
// elas o incluem.

#include <cstring>

#include "ferramentas/ponte-irc/agenda_irc.h"
#include "ferramentas/ponte-irc/texto_irc.h"

namespace agendaComum {

constexpr char comandoMensagem[] = "PRIVMSG ";
constexpr char comandoAviso[] = "NOTICE ";
// "PING :ponte-irc-2147483647" com CR LF.
constexpr int maximoLinhaPing = 40;
// Uma linha inteira tem de caber na janela, senão nunca sairia.
constexpr int janelaMinima = tamanhoLinhaIrc + maximoLinhaPing;

// Um alvo é um apelido ou canal: sem brancos, controles, vírgula ou ':'.
inline bool alvoValido(const char* alvo, int tamanho) {
  if (tamanho <= 0 || tamanho > maximoAlvoIrc || alvo[0] == ':') return false;
  for (int i = 0; i < tamanho; ++i) {
    unsigned char c = static_cast<unsigned char>(alvo[i]);
    if (c <= ' ' || c == 0x7F || c == ',') return false;
  }
  return true;
}

// Um texto vai numa linha só: sem CR, LF nem NUL, e com algo.
inline bool textoDeUmaLinha(const char* texto, int tamanho) {
  return tamanho > 0 && std::memchr(texto, '\r', static_cast<size_t>(tamanho)) == nullptr &&
         std::memchr(texto, '\n', static_cast<size_t>(tamanho)) == nullptr &&
         std::memchr(texto, 0, static_cast<size_t>(tamanho)) == nullptr;
}

// Um lugar da fila com o texto, vivo e sem o "ana: " de ninguém.
inline void preencheTexto(TTextoAgendado* t, const char* alvo, int tamanhoAlvo, bool aviso, const char* texto,
                          int tamanho) {
  t->vivo = true;
  t->aviso = aviso;
  t->tamanhoPrefixo = 0;
  t->tamanhoAlvo = tamanhoAlvo;
  t->tamanho = tamanho;
  std::memcpy(t->alvo, alvo, static_cast<size_t>(tamanhoAlvo));
  std::memcpy(t->texto, texto, static_cast<size_t>(tamanho));
}

inline int tamanhoComando(bool aviso) {
  return aviso ? static_cast<int>(sizeof comandoAviso - 1) : static_cast<int>(sizeof comandoMensagem - 1);
}

}  // namespace agendaComum

#endif
