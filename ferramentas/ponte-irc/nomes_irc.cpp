/*
 * Folds case by the network's CASEMAPPING so that two spellings of a nick or channel compare
 * equal, and sorts nicks into playable, too long or strange; no state is kept, the mapping is
 * passed in.
 */
#include "ferramentas/ponte-irc/nomes_irc.h"

#include <cstring>

#include "ferramentas/comum/regras.h"

TMapaCaixa leMapaCaixa(const char* valor, int tamanho) {
  TTrecho t = {valor, tamanho};
  if (trechoIgual(t, "rfc1459")) return caixaRfc1459;
  if (trechoIgual(t, "strict-rfc1459")) return caixaRfc1459Estrito;
  return caixaAscii;
}

char dobraCaixa(TMapaCaixa mapa, char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
  if (mapa == caixaAscii) return c;
  // Na rfc1459, []\ são as maiúsculas de {}|; e ~ a de ^ (menos na estrita).
  if (c == '[') return '{';
  if (c == ']') return '}';
  if (c == '\\') return '|';
  if (c == '~' && mapa == caixaRfc1459) return '^';
  return c;
}

bool mesmoNome(TMapaCaixa mapa, const char* a, int na, const char* b, int nb) {
  // Folding maps one byte to one byte, so unequal lengths settle it. Under rfc1459 "Ana[1]" equals
  // "ana{1}"; under ascii it does not.
  if (na != nb) return false;
  for (int i = 0; i < na; ++i)
    if (dobraCaixa(mapa, a[i]) != dobraCaixa(mapa, b[i])) return false;
  return true;
}

bool nomeIrcSemSeparadores(const char* nome, int tamanho) {
  for (int i = 0; i < tamanho; ++i)
    if (!byteDeNomeIrc(static_cast<unsigned char>(nome[i]))) return false;
  return true;
}

TApelidoRobo avaliaApelido(const char* apelido, int tamanho) {
  // Comes before the length test, so a long nick with a non-ASCII byte is apelidoEstranho, not
  // apelidoLongo.
  for (int i = 0; i < tamanho; ++i)
    if (static_cast<unsigned char>(apelido[i]) >= 0x80) return apelidoEstranho;
  if (tamanho > maximoNome) return apelidoLongo;
  if (!nomeValido(apelido, tamanho)) return apelidoEstranho;
  return apelidoJogavel;
}
