#include "ferramentas/ponte-irc/mensagem_irc.h"

#include <cstring>

TLeitorIrc::TLeitorIrc() : tamanho(0), consumido(0), descartando(false) {}

void TLeitorIrc::limpa() {
  tamanho = 0;
  consumido = 0;
  descartando = false;
}

void TLeitorIrc::acrescenta(const char* dados, int n) {
  if (consumido > 0) {
    std::memmove(buffer, buffer + consumido, static_cast<size_t>(tamanho - consumido));
    tamanho -= consumido;
    consumido = 0;
  }
  if (n > livres()) n = livres();
  if (n <= 0) return;
  std::memcpy(buffer + tamanho, dados, static_cast<size_t>(n));
  tamanho += n;
}

bool TLeitorIrc::proxima(const char** linha, int* tamanhoLinha) {
  for (;;) {
    char* inicio = buffer + consumido;
    int resta = tamanho - consumido;
    // CR, LF ou os dois terminam a linha: nenhum deles fica dentro dela.
    char* lf = static_cast<char*>(std::memchr(inicio, '\n', static_cast<size_t>(resta)));
    int ate = lf != nullptr ? static_cast<int>(lf - inicio) : resta;
    char* cr = static_cast<char*>(std::memchr(inicio, '\r', static_cast<size_t>(ate)));
    char* fim = cr != nullptr ? cr : lf;
    if (fim == nullptr) {
      // O pedaço de linha vai para o começo, para que livres() diga a
      // verdade. Buffer cheio sem fim de linha: a linha é longa demais, e o
      // que vier até o fim dela some.
      std::memmove(buffer, inicio, static_cast<size_t>(resta));
      tamanho = resta;
      consumido = 0;
      if (tamanho == capacidadeLinhaIrc) {
        tamanho = 0;
        descartando = true;
      }
      return false;
    }
    int n = static_cast<int>(fim - inicio);
    consumido += n + 1;
    if (descartando) {
      descartando = false;
      continue;
    }
    if (n == 0) continue;
    *linha = inicio;
    *tamanhoLinha = n;
    return true;
  }
}

namespace {

// Avança sobre um campo que termina no branco; devolve o início do seguinte.
int campo(const char* linha, int tamanho, int i, TTrecho* t) {
  int inicio = i;
  while (i < tamanho && linha[i] != ' ') ++i;
  t->p = linha + inicio;
  t->n = i - inicio;
  while (i < tamanho && linha[i] == ' ') ++i;
  return i;
}

}  // namespace

bool analisaMensagemIrc(const char* linha, int tamanho, TMensagemIrc* m) {
  std::memset(m, 0, sizeof *m);
  m->origem.p = m->apelido.p = m->comando.p = linha;
  int i = 0;
  while (i < tamanho && linha[i] == ' ') ++i;
  TTrecho ignorado;
  if (i < tamanho && linha[i] == '@') i = campo(linha, tamanho, i, &ignorado);
  if (i < tamanho && linha[i] == ':') {
    i = campo(linha, tamanho, i + 1, &m->origem);
    m->apelido = m->origem;
    for (int k = 0; k < m->origem.n; ++k) {
      if (m->origem.p[k] == '!' || m->origem.p[k] == '@') {
        m->apelido.n = k;
        break;
      }
    }
  }
  i = campo(linha, tamanho, i, &m->comando);
  if (m->comando.n == 0) return false;
  while (i < tamanho && m->quantidade < maximoParametrosIrc) {
    TTrecho* t = &m->parametros[m->quantidade++];
    // O último parâmetro (ou o que começa com ':') vai até o fim da linha.
    if (linha[i] == ':' || m->quantidade == maximoParametrosIrc) {
      if (linha[i] == ':') ++i;
      t->p = linha + i;
      t->n = tamanho - i;
      break;
    }
    i = campo(linha, tamanho, i, t);
  }
  return true;
}

bool trechoIgual(const TTrecho& t, const char* texto) {
  int n = static_cast<int>(std::strlen(texto));
  return t.n == n && std::memcmp(t.p, texto, static_cast<size_t>(n)) == 0;
}
