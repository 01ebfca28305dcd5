/*
 * Does the pure calculation behind an IRC session: how long to wait, what to send at login, what
 * the server announced and what a log may show. Random numbers come in as arguments, so the same
 * input gives the same result. The public functions do not call one another; results return by
 * value or in caller buffers, which mostly carry no size and must be as large as the header says.
 */
#include "ferramentas/ponte-irc/passos_sessao.h"

#include <cstring>

#include "ferramentas/comum/conversao.h"
#include "ferramentas/comum/regras.h"

namespace {

const char base64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Writes 4 characters for each 3 bytes or part of them, plus a NUL that the return value leaves
// out. Missing bytes count as zero bits and show as '=': the single byte 'M' gives "TQ==".
int emBase64(const unsigned char* dados, int n, char* saida) {
  int k = 0;
  for (int i = 0; i < n; i += 3) {
    unsigned v = static_cast<unsigned>(dados[i]) << 16;
    if (i + 1 < n) v |= static_cast<unsigned>(dados[i + 1]) << 8;
    if (i + 2 < n) v |= dados[i + 2];
    saida[k++] = base64[(v >> 18) & 63];
    saida[k++] = base64[(v >> 12) & 63];
    saida[k++] = i + 1 < n ? base64[(v >> 6) & 63] : '=';
    saida[k++] = i + 2 < n ? base64[v & 63] : '=';
  }
  saida[k] = 0;
  return k;
}

}  // namespace

uint32_t esperaReconexao(int minimoSegundos, int maximoSegundos, int falhasSeguidas, uint32_t sorteio) {
  int64_t teto = static_cast<int64_t>(maximoSegundos) * 1000;
  int64_t ms = static_cast<int64_t>(minimoSegundos) * 1000;
  // Stopping at the ceiling keeps a long run of failures from overflowing ms. With 5 s, 60 s and 3
  // failures, ms goes 5000, 10000, 20000, 40000, and the result lies between 20000 and 40000.
  for (int i = 0; i < falhasSeguidas && ms < teto; ++i) ms *= 2;
  if (ms > teto) ms = teto;
  uint32_t metade = static_cast<uint32_t>(ms / 2);
  return metade + (metade > 0 ? sorteio % (metade + 1) : 0);
}

bool ofereceSasl(const TTrecho& lista) {
  for (int i = 0; i < lista.n;) {
    int inicio = i;
    while (i < lista.n && lista.p[i] != ' ') ++i;
    TTrecho cap = {lista.p + inicio, i - inicio};
    // Whole entries are compared, so a longer name that merely starts with sasl does not count,
    // nor does "sasl=" with no value.
    if (trechoIgual(cap, "sasl") || (cap.n > 5 && std::memcmp(cap.p, "sasl=", 5) == 0)) return true;
    while (i < lista.n && lista.p[i] == ' ') ++i;
  }
  return false;
}

int credenciaisPlain(const char* conta, const char* senha, char* saida) {
  int tamanhoConta = static_cast<int>(std::strlen(conta));
  int tamanhoSenha = static_cast<int>(std::strlen(senha));
  int total = 2 * tamanhoConta + tamanhoSenha + 2;
  unsigned char dados[2048];
  // Too long a pair gives 0 and leaves saida unwritten.
  if (total > static_cast<int>(sizeof dados)) return 0;
  int n = 0;
  std::memcpy(dados + n, conta, static_cast<size_t>(tamanhoConta));
  n += tamanhoConta;
  dados[n++] = 0;
  std::memcpy(dados + n, conta, static_cast<size_t>(tamanhoConta));
  n += tamanhoConta;
  dados[n++] = 0;
  std::memcpy(dados + n, senha, static_cast<size_t>(tamanhoSenha));
  n += tamanhoSenha;
  int tamanho = emBase64(dados, n, saida);
  std::memset(dados, 0, sizeof dados);
  return tamanho;
}

void apelidoSorteado(const char* principal, uint32_t sorteado, char* saida) {
  int n = static_cast<int>(std::strlen(principal));
  // Nine characters, three digits and the NUL fill the 13 bytes. Leading zeros are kept:
  // "pontejogador" with 4057 becomes "pontejoga057".
  if (n > 9) n = 9;
  std::memcpy(saida, principal, static_cast<size_t>(n));
  sorteado %= 1000;
  saida[n++] = static_cast<char>('0' + sorteado / 100);
  saida[n++] = static_cast<char>('0' + sorteado / 10 % 10);
  saida[n++] = static_cast<char>('0' + sorteado % 10);
  saida[n] = 0;
}

bool leIsupport(const TMensagemIrc& m, TMapaCaixa* mapa, char* prefixos, int capacidade) {
  bool trouxe = false;
  // Parameter 0 is our own nick and the last one the closing text, so both are skipped.
  for (int i = 1; i + 1 < m.quantidade; ++i) {
    const TTrecho& t = m.parametros[i];
    if (t.n > 12 && std::memcmp(t.p, "CASEMAPPING=", 12) == 0) {
      *mapa = leMapaCaixa(t.p + 12, t.n - 12);
      trouxe = true;
    } else if (t.n > 7 && std::memcmp(t.p, "PREFIX=", 7) == 0) {
      // PREFIX=(qaohv)~&@%+: os símbolos depois do ')'.
      const char* fecha = static_cast<const char*>(std::memchr(t.p, ')', static_cast<size_t>(t.n)));
      if (fecha == nullptr) continue;
      int n = static_cast<int>(t.p + t.n - (fecha + 1));
      if (n >= capacidade) n = capacidade - 1;
      std::memcpy(prefixos, fecha + 1, static_cast<size_t>(n));
      prefixos[n] = 0;
    }
  }
  return trouxe;
}

namespace {

bool comecaCom(const char* linha, int tamanho, const char* inicio) {
  int n = static_cast<int>(std::strlen(inicio));
  return tamanho >= n && std::memcmp(linha, inicio, static_cast<size_t>(n)) == 0;
}

}  // namespace

void semSegredos(const char* linha, int tamanho, const char* senhaRobo, char* mascarado) {
  // Segredos nunca aparecem: senha do servidor, a do OPER, AUTHENTICATE e chave de canal.
  char visivel[tamanhoLinhaIrc + 8];
  // A mask can be longer than the secret it replaces; the 8 spare bytes of visivel take that
  // growth.
  if (tamanho > tamanhoLinhaIrc) tamanho = tamanhoLinhaIrc;
  std::memcpy(visivel, linha, static_cast<size_t>(tamanho));
  visivel[tamanho] = 0;
  if (comecaCom(visivel, tamanho, "PASS ")) {
    std::strcpy(visivel, "PASS ***");
  } else if (comecaCom(visivel, tamanho, "OPER ")) {
    char* senhaOper = std::strchr(visivel + 5, ' ');
    if (senhaOper != nullptr) std::strcpy(senhaOper, " ***");
  } else if (comecaCom(visivel, tamanho, "AUTHENTICATE ") && !comecaCom(visivel, tamanho, "AUTHENTICATE PLAIN")) {
    std::strcpy(visivel, "AUTHENTICATE ***");
  } else if (comecaCom(visivel, tamanho, "JOIN ")) {
    char* chave = std::strchr(visivel + 5, ' ');
    if (chave != nullptr) std::strcpy(chave, " ***");
  }
  // A senha do robô, se o robô a pôs numa fala, também não aparece (aqui o
  // texto já é UTF-8, e a senha também tem de ser).
  char senha[2 * maximoSenha + 2];
  int n = latin1ParaUtf8(senhaRobo, static_cast<int>(std::strlen(senhaRobo)), senha, sizeof senha - 1);
  senha[n] = 0;
  int m = 0;
  for (const char* p = visivel; *p != 0;) {
    // An empty password would match everywhere without moving p, hence n > 0. A one-byte password
    // can turn each byte into three, so the output needs three times the size of visivel.
    if (n > 0 && std::strncmp(p, senha, static_cast<size_t>(n)) == 0) {
      std::memcpy(mascarado + m, "***", 3);
      m += 3;
      p += n;
    } else {
      mascarado[m++] = *p++;
    }
  }
  mascarado[m] = 0;
}
