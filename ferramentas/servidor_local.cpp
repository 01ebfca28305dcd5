// servidor-local: um servidor de bate-papo para uma máquina só, com uma sala,
// o robô dela e as pessoas que se ligam com qualquer terminal de linhas.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "ferramentas/conversao.h"
#include "ferramentas/regras.h"
#include "ferramentas/servidor.h"
#include "plataforma/rede.h"

namespace {

// Os mesmos valores de exemplos/robo.cfg, para que a configuração de exemplo
// funcione sem argumentos.
const char salaPadrao[] = "praca";
const char senhaPadrao[] = "segredo";
const uint16_t portaRoboPadrao = 4000;
const uint16_t portaPessoasPadrao = 4001;

// Os textos para o terminal de quem roda o servidor já vão em UTF-8.
void uso() {
  std::fputs(
      "uso: servidor-local [-v] [-e ENDERE\xc3\x87O] [SALA [SENHA [PORTA-ROB\xc3\x94 "
      "[PORTA-PESSOAS]]]]\n"
      "  padr\xc3\xb5" "es: praca segredo 4000 4001, escutando em 127.0.0.1\n"
      "  -v  mostra cada linha do protocolo entre o servidor e o rob\xc3\xb4\n"
      "  -e  escuta em outro endere\xc3\xa7o IPv4 (0.0.0.0: em todos)\n"
      "  porta 0 escolhe uma livre (a primeira linha da sa\xc3\xad" "da diz qual)\n"
      "O rob\xc3\xb4 entra com \"#bot SALA SENHA\"; as pessoas, com nc ou telnet.\n",
      stderr);
}

bool lePorta(const char* texto, uint16_t* porta) {
  char* fim = nullptr;
  long valor = std::strtol(texto, &fim, 10);
  if (texto[0] == 0 || *fim != 0 || valor < 0 || valor > 65535) return false;
  *porta = static_cast<uint16_t>(valor);
  return true;
}

// Sala e senha chegam do terminal em UTF-8; o protocolo é Latin-1. Um nome
// longo demais é recusado, não cortado: cortado, não seria o que se digitou.
bool leNome(const char* texto, char* destino, int capacidade, bool nome) {
  char latin1[400];
  int n = utf8ParaLatin1(texto, static_cast<int>(std::strlen(texto)), latin1, sizeof latin1);
  if (n >= capacidade) return false;
  if (nome && !nomeValido(latin1, n)) return false;
  if (n == 0 || std::memchr(latin1, ' ', static_cast<size_t>(n)) != nullptr) return false;
  std::memcpy(destino, latin1, static_cast<size_t>(n) + 1);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  TConfiguracaoLocal configuracao;
  std::memset(&configuracao, 0, sizeof configuracao);
  std::strcpy(configuracao.sala, salaPadrao);
  std::strcpy(configuracao.senha, senhaPadrao);
  configuracao.portaRobo = portaRoboPadrao;
  configuracao.portaPessoas = portaPessoasPadrao;
  const char* endereco = "127.0.0.1";

  int posicional = 0;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    bool ok = true;
    if (std::strcmp(a, "-v") == 0) {
      configuracao.mostraProtocolo = true;
    } else if (std::strcmp(a, "-e") == 0 && i + 1 < argc) {
      endereco = argv[++i];
    } else if (std::strcmp(a, "-h") == 0 || std::strcmp(a, "--help") == 0 || a[0] == '-') {
      uso();
      return a[1] == 'h' || a[1] == '-' ? 0 : 2;
    } else if (posicional == 0) {
      ok = leNome(a, configuracao.sala, sizeof configuracao.sala, true);
    } else if (posicional == 1) {
      ok = leNome(a, configuracao.senha, sizeof configuracao.senha, false);
    } else if (posicional == 2) {
      ok = lePorta(a, &configuracao.portaRobo);
    } else if (posicional == 3) {
      ok = lePorta(a, &configuracao.portaPessoas);
    } else {
      ok = false;
    }
    if (a[0] != '-') ++posicional;
    if (!ok) {
      std::fprintf(stderr, "servidor-local: argumento inv\xc3\xa1lido: %s\n", a);
      uso();
      return 2;
    }
  }

  if (!iniciaRede()) return 1;
  if (!resolveEndereco(endereco, &configuracao.endereco)) {
    std::fprintf(stderr, "servidor-local: endere\xc3\xa7o desconhecido: %s\n", endereco);
    return 2;
  }
  TServidorLocal* servidor = new (std::nothrow) TServidorLocal(configuracao);
  if (servidor == nullptr || !servidor->abre()) {
    delete servidor;
    terminaRede();
    return 1;
  }
  servidor->roda();
  delete servidor;
  terminaRede();
  return 1;
}
