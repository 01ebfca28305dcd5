/*
 * Checks names and the login line, and splits the robot's lines, working on explicit lengths so
 * the line needs no NUL; sala and senha do need one.
 */
#include "ferramentas/regras.h"

#include <cstring>

namespace {

// Brancos, controles, DEL, C1 e o espaço sem quebra ficam fora dos nomes:
// todos eles enganariam quem lê ou o corte do robô.
bool imprimivel(unsigned char c) { return c > 0x20 && c != 0x7F && (c < 0x80 || c > 0xA0); }

int semBrancosFinais(const char* linha, int tamanho) {
  while (tamanho > 0 && (linha[tamanho - 1] == ' ' || linha[tamanho - 1] == '\r')) --tamanho;
  return tamanho;
}

}  // namespace

bool nomeValido(const char* nome, int tamanho) {
  if (tamanho < 1 || tamanho > maximoNome) return false;
  for (int i = 0; i < tamanho; ++i)
    if (!imprimivel(static_cast<unsigned char>(nome[i]))) return false;
  return true;
}

bool confereLogin(const char* linha, int tamanho, const char* sala, const char* senha) {
  tamanho = semBrancosFinais(linha, tamanho);
  int tamanhoSala = static_cast<int>(std::strlen(sala));
  int tamanhoSenha = static_cast<int>(std::strlen(senha));
  // Comparing lengths first keeps the memcmp calls inside the line: a 4-byte sala and a 3-byte
  // senha demand exactly 13 bytes after trimming.
  if (tamanho != 5 + tamanhoSala + 1 + tamanhoSenha) return false;
  const char* p = linha;
  if (std::memcmp(p, "#bot ", 5) != 0) return false;
  p += 5;
  if (std::memcmp(p, sala, tamanhoSala) != 0 || p[tamanhoSala] != ' ') return false;
  p += tamanhoSala + 1;
  return std::memcmp(p, senha, tamanhoSenha) == 0;
}

// Without a space the whole line is the name and *texto points at its end, an empty text.
int separaNome(const char* linha, int tamanho, const char** texto) {
  int n = 0;
  while (n < tamanho && linha[n] != ' ') ++n;
  *texto = n < tamanho ? linha + n + 1 : linha + tamanho;
  return n;
}
