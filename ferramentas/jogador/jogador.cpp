// jogador: o terminal de quem joga na sala do servidor local. Liga-se à
// porta das pessoas e faz o que o nc faria: cada linha do teclado vai ao
// servidor, cada linha do servidor vai à tela. Existe para o Windows, onde
// não há nc e o console não fala UTF-8 sozinho: pela plataforma, o texto vai
// e volta pelas chamadas largas do console, e os acentos saem certos.
//
// O servidor fala UTF-8 com as pessoas, e o terminal também: nada se
// converte aqui. O fim do teclado (Ctrl-Z no Windows, Ctrl-D no Linux) é
// como /sair: a pessoa sai da sala, o servidor se despede e fecha.

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ferramentas/comum/versao.h"
#include "plataforma/console.h"
#include "plataforma/erro.h"
#include "plataforma/rede.h"

namespace {

const char enderecoPadrao[] = "127.0.0.1";
const uint16_t portaPadrao = 4001;

void diz(const char* texto, bool erro = false) {
  escreveTela(texto, static_cast<int>(std::strlen(texto)), erro);
}

void dizFormatado(bool erro, const char* formato, ...) {
  char texto[512];
  va_list argumentos;
  va_start(argumentos, formato);
  int n = std::vsnprintf(texto, sizeof texto, formato, argumentos);
  va_end(argumentos);
  if (n < 0) return;
  if (n >= static_cast<int>(sizeof texto)) n = static_cast<int>(sizeof texto) - 1;
  escreveTela(texto, n, erro);
}

void uso(bool erro) {
  diz("uso: jogador [-e ENDERE\xc3\x87O] [PORTA]\n"
      "  liga este terminal \xc3\xa0 sala do servidor local, como o nc: cada linha\n"
      "  teclada vai \xc3\xa0 sala, cada linha da sala aparece aqui\n"
      "  -e  o endere\xc3\xa7o IPv4 do servidor (padr\xc3\xa3o: 127.0.0.1)\n"
      "  PORTA  a porta das pessoas (padr\xc3\xa3o: 4001, a do robo.cfg de exemplo mais 1)\n"
      "  --ajuda   mostra isto\n"
      "  --versao  mostra a vers\xc3\xa3o\n"
      "Ctrl-Z e Enter (no Windows) ou Ctrl-D (no Linux) sai da sala, como /sair.\n",
      erro);
}

bool lePorta(const char* texto, uint16_t* porta) {
  char* fim = nullptr;
  long valor = std::strtol(texto, &fim, 10);
  if (texto[0] < '0' || texto[0] > '9' || *fim != 0 || valor < 1 || valor > 65535) return false;
  *porta = static_cast<uint16_t>(valor);
  return true;
}

bool enviaTudo(int s, const char* dados, int tamanho) {
  while (tamanho > 0) {
    int n = enviaSocket(s, dados, tamanho);
    if (n <= 0) return false;
    dados += n;
    tamanho -= n;
  }
  return true;
}

// Na outra linha de execução: o teclado para o servidor, até o fim dele.
void leTeclado(void* argumento) {
  int s = *static_cast<int*>(argumento);
  char linha[4097];
  for (;;) {
    int n = leLinhaTeclado(linha, static_cast<int>(sizeof linha) - 1);
    if (n < 0) {
      enviaTudo(s, "/sair\n", 6);
      return;
    }
    linha[n++] = '\n';
    if (!enviaTudo(s, linha, n)) return;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const char* endereco = enderecoPadrao;
  uint16_t porta = portaPadrao;
  bool temPorta = false;
  switch (pedidoInformativo(argc, argv, "jogador")) {
    case pedidoVersao: return 0;
    case pedidoAjuda: uso(false); return 0;
    case pedidoNenhum: break;
  }
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (std::strcmp(a, "-h") == 0) {
      uso(false);
      return 0;
    }
    if (std::strcmp(a, "-e") == 0 && i + 1 < argc) {
      endereco = argv[++i];
    } else if (a[0] != '-' && !temPorta && lePorta(a, &porta)) {
      temPorta = true;
    } else {
      dizFormatado(true, "jogador: argumento inv\xc3\xa1lido: %s\n", a);
      uso(true);
      return 2;
    }
  }

  if (!iniciaRede()) return 1;
  uint32_t ip;
  if (!resolveEndereco(endereco, &ip)) {
    dizFormatado(true, "jogador: endere\xc3\xa7o desconhecido: %s\n", endereco);
    return 2;
  }
  int s = criaSocket();
  if (s < 0 || !conectaSocket(s, ip, porta)) {
    dizFormatado(true,
                 "jogador: n\xc3\xa3o consigo me ligar a %s:%u (%s); o servidor local est\xc3\xa1 rodando?\n",
                 endereco, static_cast<unsigned>(porta), textoErro(errno));
    return 1;
  }
  semAtraso(s);
  if (!iniciaLinhaExecucao(leTeclado, &s)) {
    diz("jogador: n\xc3\xa3o consigo ler o teclado\n", true);
    return 1;
  }

  // Na tela só vão linhas inteiras: um caractere partido entre duas
  // leituras da rede não se converte pela metade.
  char recebido[8192];
  int tamanho = 0;
  for (;;) {
    int n = recebeSocket(s, recebido + tamanho, static_cast<int>(sizeof recebido) - tamanho);
    if (n <= 0) break;
    tamanho += n;
    int fim = tamanho;
    while (fim > 0 && recebido[fim - 1] != '\n') --fim;
    // Uma linha maior que o buffer sai assim mesmo, cortada antes do último
    // caractere, que pode não ter chegado inteiro.
    if (fim == 0 && tamanho == static_cast<int>(sizeof recebido)) {
      fim = tamanho - 1;
      while (fim > 0 && (static_cast<unsigned char>(recebido[fim]) & 0xC0) == 0x80) --fim;
    }
    if (fim > 0) {
      escreveTela(recebido, fim, false);
      std::memmove(recebido, recebido + fim, static_cast<size_t>(tamanho - fim));
      tamanho -= fim;
    }
  }
  if (tamanho > 0) escreveTela(recebido, tamanho, false);
  diz("*** conex\xc3\xa3o encerrada\n");
  fechaSocket(s);
  terminaRede();
  return 0;
}
