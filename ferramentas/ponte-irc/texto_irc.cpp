#include "ferramentas/ponte-irc/texto_irc.h"

#include "ferramentas/comum/conversao.h"

namespace {

bool digito(char c) { return c >= '0' && c <= '9'; }

bool hexa(char c) {
  return digito(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Quantos caracteres de um tipo seguem a partir de i, no máximo maximo.
int conta(const char* t, int tamanho, int i, int maximo, bool (*tipo)(char)) {
  int n = 0;
  while (n < maximo && i + n < tamanho && tipo(t[i + n])) ++n;
  return n;
}

// Pula a cor depois de 0x03 (1 ou 2 dígitos, e ",fundo" só se houver dígito
// depois da vírgula) ou de 0x04 (6 dígitos hexadecimais, e ",fundo").
int pulaCor(const char* t, int tamanho, int i, int maximo, bool (*tipo)(char)) {
  int n = conta(t, tamanho, i, maximo, tipo);
  if (n == 0) return i;
  i += n;
  if (i + 1 < tamanho && t[i] == ',' && tipo(t[i + 1])) i += 1 + conta(t, tamanho, i + 1, maximo, tipo);
  return i;
}

// Windows-1252 em 0x80..0x9F: nada ali tem forma Latin-1 (aspas curvas,
// travessões, o euro); o resto do byte é o próprio Latin-1.
int cp1252ParaLatin1(const char* origem, int tamanho, char* destino, int capacidade) {
  int escritos = 0;
  for (int i = 0; i < tamanho && escritos < capacidade - 1; ++i) {
    unsigned char c = static_cast<unsigned char>(origem[i]);
    if (c == '\t') c = ' ';
    if (c < 0x20 || c == 0x7F) continue;
    if (c >= 0x80 && c <= 0x9F) c = '?';
    destino[escritos++] = static_cast<char>(c);
  }
  destino[escritos] = 0;
  return escritos;
}

}  // namespace

int tiraFormatacao(const char* texto, int tamanho, char* destino) {
  int n = 0;
  int i = 0;
  while (i < tamanho) {
    char c = texto[i++];
    switch (c) {
      case 0x02: case 0x0f: case 0x11: case 0x16: case 0x1d: case 0x1e: case 0x1f:
        break;
      case 0x03:
        i = pulaCor(texto, tamanho, i, 2, digito);
        break;
      case 0x04:
        i = pulaCor(texto, tamanho, i, 6, hexa);
        break;
      default:
        destino[n++] = c;
    }
  }
  return n;
}

int textoIrcParaRobo(const char* texto, int tamanho, char* destino, int capacidade) {
  if (capacidade <= 0) return 0;
  char limpo[1024];
  if (tamanho > static_cast<int>(sizeof limpo)) tamanho = sizeof limpo;
  int n = tiraFormatacao(texto, tamanho, limpo);
  // O 0x01 é o CTCP, também embrulhado em formatação ("\x02\x01ACTION x\x01\x02")
  // ou no meio do texto: nada disso é resposta ao jogo.
  for (int i = 0; i < n; ++i) {
    if (limpo[i] == 0x01) {
      destino[0] = 0;
      return -1;
    }
  }
  if (utf8Valido(limpo, n)) return utf8ParaLatin1(limpo, n, destino, capacidade);
  return cp1252ParaLatin1(limpo, n, destino, capacidade);
}

int cortaTextoUtf8(const char* texto, int tamanho, int limite, int* seguinte) {
  if (limite < 4) limite = 4;
  if (tamanho <= limite) {
    *seguinte = tamanho;
    return tamanho;
  }
  // texto[corte] é o primeiro byte que fica de fora.
  int corte = limite;
  while (corte > 0 && texto[corte] != ' ') --corte;
  if (corte == 0) {
    // Sem branco: corta no limite, sem partir um caractere (recua enquanto o
    // byte do corte for continuação).
    corte = limite;
    while (corte > 0 && (static_cast<unsigned char>(texto[corte]) & 0xC0) == 0x80) --corte;
    if (corte == 0) corte = limite;
    *seguinte = corte;
    return corte;
  }
  int fim = corte;
  while (fim > 0 && texto[fim - 1] == ' ') --fim;
  while (corte < tamanho && texto[corte] == ' ') ++corte;
  *seguinte = corte;
  return fim;  // 0 quando antes do corte só havia brancos
}
