// Nomes de arquivo e divisão da linha de configuração.

#include "bot/configuracao.h"

#include <climits>
#include <cstdlib>

#include "bot/texto.h"

char* extraiNomeBase(char* base, const char* caminho) {
  if (caminho == nullptr) caminho = "";
  // O diretório cai fora com qualquer das duas barras: o mesmo executável
  // pode receber um caminho de Windows ou de POSIX.
  const char* inicio = caminho;
  for (const char* p = caminho; *p != 0; p++) {
    if (*p == '/' || *p == '\\') inicio = p + 1;
  }
  char* fim = base;
  for (int i = 0; i < tamanhoBase - 1 && inicio[i] != 0 && inicio[i] != '.'; i++) {
    *fim++ = inicio[i];
  }
  *fim = 0;
  return fim;
}

namespace {

void montaNome(char* nome, const char* base, const char* sufixo) {
  char* fim = copiaLimite(nome, base, 196);
  copiaLimite(fim, sufixo, 5);
}

// Lê um campo depois do endereço: para em branco, CR, LF ou no fim do texto.
// O byte que o termina vira NUL e é consumido, de modo que um campo
// terminado por fim de linha deixa o seguinte vir da próxima linha.
char* leCampo(char** cursor) {
  char* p = *cursor;
  while (*p == ' ') p++;
  char* campo = p;
  while (*p != 0 && *p != ' ' && *p != '\r' && *p != '\n') p++;
  if (*p != 0) *p++ = 0;
  *cursor = p;
  return campo;
}

}  // namespace

void montaNomesArquivo(TNomesArquivo* nomes, const char* base) {
  montaNome(nomes->log, base, ".log");
  montaNome(nomes->cfg, base, ".cfg");
  montaNome(nomes->txt, base, ".txt");
  montaNome(nomes->hi, base, ".hi");
}

bool divideConfiguracao(char* texto, TConfiguracao* campos) {
  char* p = texto;
  while (*p == ' ') p++;
  // O endereço só termina no branco: CR e LF ficam dentro dele.
  campos->endereco = p;
  while (*p != 0 && *p != ' ') p++;
  if (*p == ' ') *p++ = 0;
  campos->porta = leCampo(&p);
  campos->sala = leCampo(&p);
  campos->senha = leCampo(&p);
  return campos->senha[0] != 0;
}

uint16_t convertePorta(const char* texto) {
  // strtol em vez de atoi: atoi de um número fora da faixa de int não tem
  // resultado definido. Fora da faixa vale o extremo, como o atoi das
  // bibliotecas de Windows faz.
  long valor = std::strtol(texto, nullptr, 10);
  if (valor > INT_MAX) valor = INT_MAX;
  if (valor < INT_MIN) valor = INT_MIN;
  return static_cast<uint16_t>(static_cast<unsigned int>(static_cast<int>(valor)) & 0xFFFFu);
}
