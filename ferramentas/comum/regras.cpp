/*
 * Decides whether a name is acceptable, whether two names count as alike, and whether a line is
 * the robot's login. confereNome stops at the first problem, length before content, and nomeValido
 * reduces that answer to yes or no. confereLogin trims the end of the line, then compares it piece
 * by piece.
 */
#include "ferramentas/comum/regras.h"

#include <cstring>

#include "bot/texto.h"

namespace {

// Brancos, controles, DEL, C1 e o hífen oculto ficam fora dos nomes: todos
// eles enganariam quem lê ou o corte do robô.
bool branco(unsigned char c) { return c == 0x20 || c == 0xA0; }
bool invisivel(unsigned char c) { return c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0xAD; }

int semBrancosFinais(const char* linha, int tamanho) {
  while (tamanho > 0 && (linha[tamanho - 1] == ' ' || linha[tamanho - 1] == '\r')) --tamanho;
  return tamanho;
}

}  // namespace

TProblemaNome confereNome(const char* nome, int tamanho) {
  if (tamanho < 1 || tamanho > maximoNome) return nomeTamanho;
  for (int i = 0; i < tamanho; ++i) {
    unsigned char c = static_cast<unsigned char>(nome[i]);
    if (branco(c)) return nomeBranco;
    if (invisivel(c)) return nomeInvisivel;
  }
  return nomeCerto;
}

bool nomeValido(const char* nome, int tamanho) { return confereNome(nome, tamanho) == nomeCerto; }

bool nomesParecidos(const char* a, const char* b) { return comparaPalavra(a, b) == 0; }

bool confereLogin(const char* linha, int tamanho, const char* sala, const char* senha) {
  tamanho = semBrancosFinais(linha, tamanho);
  int tamanhoSala = static_cast<int>(std::strlen(sala));
  int tamanhoSenha = static_cast<int>(std::strlen(senha));
  // For sala "abc" and senha "xyz1" the trimmed line must have 5 + 3 + 1 + 4 = 13 bytes. This
  // exact length also keeps the comparisons below inside the line.
  if (tamanho != 5 + tamanhoSala + 1 + tamanhoSenha) return false;
  const char* p = linha;
  if (std::memcmp(p, "#bot ", 5) != 0) return false;
  p += 5;
  if (std::memcmp(p, sala, tamanhoSala) != 0 || p[tamanhoSala] != ' ') return false;
  p += tamanhoSala + 1;
  return std::memcmp(p, senha, tamanhoSenha) == 0;
}
