// ponte-irc: põe o robô do jogo num canal de uma rede IRC. Para o robô é o
// servidor de bate-papo (ele entra com o seu .cfg de sempre); para a rede, um
// cliente IRC com um apelido e os canais da configuração.
//
// Os segredos (senha SASL, senha do servidor, a do robô, chaves de canal)
// vivem só no arquivo de configuração: nunca na linha de comando, que
// qualquer usuário da máquina vê, nem no registro.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "ferramentas/ponte-irc/configuracao_ponte.h"
#include "ferramentas/ponte-irc/ponte.h"
#include "plataforma/arquivo.h"
#include "plataforma/processo.h"
#include "plataforma/rede.h"

namespace {

const char configuracaoPadrao[] = "ponte.conf";
const int maximoArquivo = 65536;

void uso() {
  std::fputs(
      "uso: ponte-irc [-c CONFIGURA\xc3\x87\xc3\x83O] [-v]\n"
      "  -c  o arquivo de configura\xc3\xa7\xc3\xa3o (padr\xc3\xa3o: ponte.conf na pasta corrente;\n"
      "      um exemplo comentado em exemplos/ponte.conf)\n"
      "  -v  mostra o tr\xc3\xa1" "fego IRC e o do rob\xc3\xb4, com os segredos mascarados\n",
      stderr);
}

bool leArquivo(const char* caminho, char* texto, int* tamanho) {
  TArquivoTexto arquivo;
  if (!arquivo.abreLeitura(caminho)) {
    std::fprintf(stderr, "ponte-irc: %s: n\xc3\xa3o consigo ler: %s\n", caminho,
                 std::strerror(arquivo.erro()));
    return false;
  }
  int total = 0;
  for (;;) {
    int n = arquivo.le(texto + total, maximoArquivo - total);
    if (n < 0) {
      std::fprintf(stderr, "ponte-irc: %s: n\xc3\xa3o consigo ler: %s\n", caminho,
                   std::strerror(arquivo.erro()));
      return false;
    }
    if (n == 0) break;
    total += n;
    if (total == maximoArquivo) {
      std::fprintf(stderr, "ponte-irc: %s: arquivo grande demais (mais de 64 KiB)\n", caminho);
      return false;
    }
  }
  *tamanho = total;
  return true;
}

// Lê e confere a configuração; em falha conta por quê (uma linha) e
// devolve false.
bool preparaConfiguracao(const char* caminho, TConfiguracaoPonte* configuracao,
                         uint32_t* enderecoRobo) {
  char* texto = new (std::nothrow) char[maximoArquivo];
  if (texto == nullptr) return false;
  int tamanho = 0;
  int linha = 0;
  char motivo[300];
  bool lido = leArquivo(caminho, texto, &tamanho);
  bool ok = lido && leConfiguracaoPonte(texto, tamanho, configuracao, &linha, motivo, sizeof motivo);
  std::memset(texto, 0, static_cast<size_t>(maximoArquivo));
  delete[] texto;
  if (!lido) return false;
  if (!ok) {
    if (linha > 0) std::fprintf(stderr, "ponte-irc: %s:%d: %s\n", caminho, linha, motivo);
    else std::fprintf(stderr, "ponte-irc: %s: %s\n", caminho, motivo);
    return false;
  }
  if (configuracao->ca[0] != 0) {
    TArquivoTexto ca;
    if (!ca.abreLeitura(configuracao->ca)) {
      std::fprintf(stderr, "ponte-irc: %s:%d: n\xc3\xa3o consigo ler o arquivo da autoridade: %s\n",
                   caminho, configuracao->linhaCa, std::strerror(ca.erro()));
      return false;
    }
  }
  if (outrosLeemArquivo(caminho))
    std::fprintf(stderr,
                 "ponte-irc: aviso: %s guarda senhas e outros usu\xc3\xa1rios podem l\xc3\xaa-lo "
                 "(chmod 600 %s)\n",
                 caminho, caminho);
  if (!iniciaRede()) return false;
  if (!resolveEndereco(configuracao->roboEndereco, enderecoRobo)) {
    std::fprintf(stderr, "ponte-irc: %s: robo-endereco desconhecido\n", caminho);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const char* caminho = configuracaoPadrao;
  bool mostra = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-v") == 0) {
      mostra = true;
    } else if (std::strcmp(argv[i], "-c") == 0 && i + 1 < argc) {
      caminho = argv[++i];
    } else if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
      uso();
      return 0;
    } else {
      std::fprintf(stderr, "ponte-irc: argumento inv\xc3\xa1lido: %s\n", argv[i]);
      uso();
      return 2;
    }
  }

  TConfiguracaoPonte* configuracao = new (std::nothrow) TConfiguracaoPonte;
  if (configuracao == nullptr) return 1;
  uint32_t enderecoRobo = 0;
  bool ok = preparaConfiguracao(caminho, configuracao, &enderecoRobo);
  TPonte* ponte = ok ? new (std::nothrow) TPonte(*configuracao, mostra) : nullptr;
  // Os segredos ficam só na cópia da ponte.
  std::memset(configuracao, 0, sizeof *configuracao);
  delete configuracao;
  if (!ok) return 1;
  if (ponte == nullptr || !ponte->abre(enderecoRobo)) {
    delete ponte;
    return 1;
  }
  int status = ponte->roda();
  delete ponte;
  terminaRede();
  return status;
}
