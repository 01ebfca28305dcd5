// servidor-local: um servidor de bate-papo para uma máquina só, com uma sala,
// o robô dela e as pessoas que se ligam com qualquer terminal de linhas.
//
// Sala, senha e porta do robô vêm do mesmo arquivo de configuração que o robô
// lê: assim os dois concordam sempre, e a senha não passa pela linha de
// comando, que qualquer usuário da máquina vê.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "ferramentas/comum/versao.h"
#include "ferramentas/servidor-local/configuracao_local.h"
#include "ferramentas/servidor-local/servidor.h"
#include "plataforma/arquivo.h"
#include "plataforma/erro.h"
#include "plataforma/rede.h"

namespace {

const char configuracaoPadrao[] = "robo.cfg";

// Os textos para o terminal de quem roda o servidor já vão em UTF-8.
void uso() {
  std::fputs(
      "uso: servidor-local [-v] [-e ENDERE\xc3\x87O] [-c CONFIGURA\xc3\x87\xc3\x83O] "
      "[PORTA-PESSOAS]\n"
      "  -v  mostra cada linha do protocolo entre o servidor e o rob\xc3\xb4 (a senha, n\xc3\xa3o)\n"
      "  -e  escuta em outro endere\xc3\xa7o IPv4 (padr\xc3\xa3o: 127.0.0.1; 0.0.0.0: em todos)\n"
      "  -c  a configura\xc3\xa7\xc3\xa3o do rob\xc3\xb4 (padr\xc3\xa3o: robo.cfg na pasta corrente);\n"
      "      da primeira linha, \"endere\xc3\xa7o porta sala senha\", valem a sala, a senha\n"
      "      e a porta do rob\xc3\xb4 (o endere\xc3\xa7o dela n\xc3\xa3o conta)\n"
      "  PORTA-PESSOAS  padr\xc3\xa3o: a porta do rob\xc3\xb4 + 1\n"
      "  porta 0 escolhe uma livre (a primeira linha da sa\xc3\xad" "da diz qual)\n"
      "O rob\xc3\xb4 entra com \"#bot SALA SENHA\"; as pessoas, com nc ou telnet.\n",
      stderr);
}

bool lePorta(const char* texto, uint16_t* porta) {
  char* fim = nullptr;
  long valor = std::strtol(texto, &fim, 10);
  if (texto[0] < '0' || texto[0] > '9' || *fim != 0 || valor > 65535) return false;
  *porta = static_cast<uint16_t>(valor);
  return true;
}

// Lê os bytes que o robô leria: uma leitura só, em modo texto, dos primeiros
// bytesConfiguracao bytes. Em falha conta por quê e devolve falso.
bool leArquivoConfiguracao(const char* caminho, char* texto) {
  TArquivoTexto arquivo;
  int lidos = -1;
  if (arquivo.abreLeitura(caminho)) lidos = arquivo.le(texto, bytesConfiguracao);
  if (lidos < 0) {
    std::fprintf(stderr, "servidor-local: n\xc3\xa3o consigo ler a configura\xc3\xa7\xc3\xa3o %s: %s\n",
                 caminho, textoErro(arquivo.erro()));
    return false;
  }
  texto[lidos] = 0;
  return true;
}

// Nada do arquivo vai para a mensagem: a sala é Latin-1 e a senha não se
// mostra; basta dizer o que está errado.
bool aplicaConfiguracao(const char* caminho, TConfiguracaoLocal* configuracao) {
  char texto[bytesConfiguracao + 1];
  if (!leArquivoConfiguracao(caminho, texto)) return false;
  const char* problema = nullptr;
  switch (leConfiguracao(texto, &configuracao->portaRobo, configuracao->sala,
                         configuracao->senha)) {
    case configuracaoCerta:
      return true;
    case configuracaoIncompleta:
      problema = "a primeira linha deve ser \"endere\xc3\xa7o porta sala senha\"";
      break;
    case configuracaoPortaInvalida:
      problema = "a porta deve ser um n\xc3\xbamero de 0 a 65535";
      break;
    case configuracaoSalaInvalida:
      problema = "a sala deve ter de 1 a 16 caracteres, sem brancos nem controles";
      break;
    case configuracaoSenhaLonga:
      problema = "a senha passa de 200 bytes";
      break;
  }
  std::fprintf(stderr, "servidor-local: configura\xc3\xa7\xc3\xa3o %s: %s\n", caminho, problema);
  return false;
}

// Os argumentos da linha de comando; -1 para seguir, ou o status de saída.
int leArgumentos(int argc, char** argv, TConfiguracaoLocal* configuracao, const char** endereco,
                 const char** caminho, bool* temPortaPessoas) {
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    bool ok = true;
    if (std::strcmp(a, "-v") == 0) {
      configuracao->mostraProtocolo = true;
    } else if (std::strcmp(a, "-e") == 0 && i + 1 < argc) {
      *endereco = argv[++i];
    } else if (std::strcmp(a, "-c") == 0 && i + 1 < argc) {
      *caminho = argv[++i];
    } else if (std::strcmp(a, "-h") == 0 || std::strcmp(a, "--help") == 0) {
      uso();
      return 0;
    } else if (a[0] == '-') {
      uso();
      return 2;
    } else if (!*temPortaPessoas) {
      ok = lePorta(a, &configuracao->portaPessoas);
      *temPortaPessoas = true;
    } else {
      ok = false;
    }
    if (!ok) {
      std::fprintf(stderr, "servidor-local: argumento inv\xc3\xa1lido: %s\n", a);
      uso();
      return 2;
    }
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  TConfiguracaoLocal configuracao;
  std::memset(&configuracao, 0, sizeof configuracao);
  const char* endereco = "127.0.0.1";
  const char* caminho = configuracaoPadrao;
  bool temPortaPessoas = false;

  switch (pedidoInformativo(argc, argv, "servidor-local")) {
    case pedidoVersao: return 0;
    case pedidoAjuda: uso(); return 0;
    case pedidoNenhum: break;
  }
  int status = leArgumentos(argc, argv, &configuracao, &endereco, &caminho, &temPortaPessoas);
  if (status >= 0) return status;

  if (!aplicaConfiguracao(caminho, &configuracao)) return 2;
  if (!temPortaPessoas) {
    // Com a porta do robô escolhida pelo sistema, a das pessoas também é.
    if (configuracao.portaRobo == 65535) {
      std::fputs("servidor-local: a porta do rob\xc3\xb4 \xc3\xa9 65535; d\xc3\xaa a PORTA-PESSOAS\n",
                 stderr);
      return 2;
    }
    configuracao.portaPessoas =
        configuracao.portaRobo == 0 ? 0 : static_cast<uint16_t>(configuracao.portaRobo + 1);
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
  bool pedido = servidor->roda();
  delete servidor;
  terminaRede();
  return pedido ? 0 : 1;
}
