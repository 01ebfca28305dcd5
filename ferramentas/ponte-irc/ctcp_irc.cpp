/*
 * Recognises three CTCP questions in a message text and writes the reply into the caller's buffer.
 * respostaCtcp tries each name in turn through ehPergunta, which also cuts out the argument; only
 * PING uses it. Nothing is kept between calls.
 */
#include "ferramentas/ponte-irc/ctcp_irc.h"

#include <cstdio>
#include <cstring>

namespace {

const char versao[] = "ponte-irc do jogo de digita\xc3\xa7\xc3\xa3o";
const char conhecidas[] = "CLIENTINFO PING VERSION";

// A palavra depois do 0x01 é a pergunta; o resto, o argumento.
bool ehPergunta(const char* texto, int tamanho, const char* nome, const char** argumento, int* tamanhoArgumento) {
  int n = static_cast<int>(std::strlen(nome));
  if (tamanho < 1 + n || std::memcmp(texto + 1, nome, static_cast<size_t>(n)) != 0) return false;
  int i = 1 + n;
  // The name must end at a space, a 0x01 or the end of the text, so PINGX does not pass for PING.
  if (i < tamanho && texto[i] != ' ' && texto[i] != 0x01) return false;
  if (i < tamanho && texto[i] == ' ') ++i;
  int fim = tamanho;
  if (fim > i && texto[fim - 1] == 0x01) --fim;
  *argumento = texto + i;
  *tamanhoArgumento = fim - i;
  return true;
}

}  // namespace

int respostaCtcp(const char* texto, int tamanho, char* resposta, int capacidade) {
  if (tamanho < 2 || texto[0] != 0x01 || capacidade < 16) return -1;
  const char* argumento;
  int n;
  int escritos = -1;
  if (ehPergunta(texto, tamanho, "VERSION", &argumento, &n)) {
    escritos = std::snprintf(resposta, static_cast<size_t>(capacidade), "\x01VERSION %s\x01", versao);
  } else if (ehPergunta(texto, tamanho, "CLIENTINFO", &argumento, &n)) {
    escritos = std::snprintf(resposta, static_cast<size_t>(capacidade), "\x01" "CLIENTINFO %s\x01", conhecidas);
  } else if (ehPergunta(texto, tamanho, "PING", &argumento, &n)) {
    // O eco só do que pode voltar numa linha: nada de controle, e cortado.
    int k = 0;
    while (k < n && static_cast<unsigned char>(argumento[k]) >= 0x20 && argumento[k] != 0x7F) ++k;
    // The 8 are the opening 0x01 with PING (5), the space, the closing 0x01 and the NUL: a
    // capacity of 16 echoes at most 8 bytes.
    if (k > capacidade - 8) k = capacidade - 8;
    escritos = std::snprintf(resposta, static_cast<size_t>(capacidade), "\x01PING%s%.*s\x01", k > 0 ? " " : "", k,
                             argumento);
  }
  // snprintf returns the length it needed, so a reply that was cut gives -1.
  if (escritos < 0 || escritos >= capacidade) return -1;
  return escritos;
}
