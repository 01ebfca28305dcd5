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

#include "ferramentas/comum/versao.h"
#include "ferramentas/ponte-irc/configuracao_ponte.h"
#include "ferramentas/ponte-irc/ponte.h"
#include "ferramentas/ponte-irc/transporte_irc.h"
#include "plataforma/arquivo.h"
#include "plataforma/erro.h"
#include "plataforma/processo.h"
#include "plataforma/rede.h"

namespace {

const char configuracaoPadrao[] = "ponte.conf";
const int maximoArquivo = 65536;

void uso(FILE* saida = stderr) {
  std::fputs(
      "uso: ponte-irc [-c CONFIGURA\xc3\x87\xc3\x83O] [--origem ARQUIVO] [-v]\n"
      "     ponte-irc --testa [CONFIGURA\xc3\x87\xc3\x83O]\n"
      "  -c        o arquivo de configura\xc3\xa7\xc3\xa3o (padr\xc3\xa3o: ponte.conf na pasta corrente;\n"
      "            um exemplo comentado em /usr/share/robo/exemplos/ponte.conf)\n"
      "  --origem  o arquivo que as mensagens de erro mandam editar, quando -c l\xc3\xaa uma\n"
      "            c\xc3\xb3pia dele (a unidade systemd d\xc3\xa1 /etc/ponte-irc/ponte.conf)\n"
      "  -v        mostra o tr\xc3\xa1" "fego IRC e o do rob\xc3\xb4, com os segredos mascarados\n"
      "  --testa   confere a configura\xc3\xa7\xc3\xa3o e o nome do servidor, diz o que est\xc3\xa1\n"
      "            errado ou \"configura\xc3\xa7\xc3\xa3o v\xc3\xa1lida\", e sai (0: v\xc3\xa1lida; 1: n\xc3\xa3o)\n"
      "  --versao  a vers\xc3\xa3o; --ajuda: este texto\n",
      saida);
}

bool leArquivo(const char* caminho, char* texto, int* tamanho) {
  TArquivoTexto arquivo;
  if (!arquivo.abreLeitura(caminho)) {
    std::fprintf(stderr, "ponte-irc: %s: n\xc3\xa3o consigo ler: %s\n", caminho,
                 textoErro(arquivo.erro()));
    return false;
  }
  int total = 0;
  for (;;) {
    int n = arquivo.le(texto + total, maximoArquivo - total);
    if (n < 0) {
      std::fprintf(stderr, "ponte-irc: %s: n\xc3\xa3o consigo ler: %s\n", caminho,
                   textoErro(arquivo.erro()));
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

// Lê e confere a configuração; em falha conta por quê (uma linha, com o
// arquivo que se edita, origem) e devolve false.
bool preparaConfiguracao(const char* caminho, const char* origem, TConfiguracaoPonte* configuracao,
                         uint32_t* enderecoRobo) {
  char* texto = new (std::nothrow) char[maximoArquivo];
  if (texto == nullptr) return false;
  int tamanho = 0;
  int linha = 0;
  char motivo[300];
  bool lido = leArquivo(caminho, texto, &tamanho);
  // Daqui em diante as mensagens falam do arquivo que se edita.
  caminho = origem;
  bool ok = lido && leConfiguracaoPonte(texto, tamanho, configuracao, &linha, motivo, sizeof motivo);
  std::memset(texto, 0, static_cast<size_t>(maximoArquivo));
  delete[] texto;
  if (!lido) return false;
  std::snprintf(configuracao->arquivo, sizeof configuracao->arquivo, "%s", origem);
  if (!ok) {
    if (linha > 0) std::fprintf(stderr, "ponte-irc: %s:%d: %s\n", caminho, linha, motivo);
    else std::fprintf(stderr, "ponte-irc: %s: %s\n", caminho, motivo);
    return false;
  }
  if (configuracao->ca[0] != 0) {
    TArquivoTexto ca;
    if (!ca.abreLeitura(configuracao->ca)) {
      std::fprintf(stderr, "ponte-irc: %s:%d: n\xc3\xa3o consigo ler o arquivo da autoridade: %s\n",
                   caminho, configuracao->linhaCa, textoErro(ca.erro()));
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
    std::fprintf(stderr, "ponte-irc: %s: robo-endereco desconhecido: %s\n", caminho,
                 configuracao->roboEndereco);
    return false;
  }
  return true;
}

// --testa: o que a partida conferiria, e mais o que ela só descobriria
// tentando (o nome do servidor, o TLS com a autoridade dada), sem abrir
// porta nem falar com a rede além do DNS.
int testa(const char* caminho, const char* origem) {
  TConfiguracaoPonte* c = new (std::nothrow) TConfiguracaoPonte;
  if (c == nullptr) return 1;
  uint32_t enderecoRobo = 0;
  bool ok = preparaConfiguracao(caminho, origem, c, &enderecoRobo);
  uint32_t enderecoServidor = 0;
  if (ok && !resolveEndereco(c->servidor, &enderecoServidor)) {
    std::fprintf(stderr,
                 "ponte-irc: %s: servidor: n\xc3\xa3o achei o endere\xc3\xa7o de %s (o nome est\xc3\xa1 "
                 "certo? h\xc3\xa1 DNS?)\n",
                 origem, c->servidor);
    ok = false;
  }
  if (ok) {
    TTransporteIrc transporte;
    char motivo[300];
    if (!transporte.prepara(c->tls, c->ca, motivo, sizeof motivo)) {
      std::fprintf(stderr, "ponte-irc: %s: %s%s\n", origem, motivo,
                   c->ca[0] != 0 ? " (confira o arquivo de ca =)" : "");
      ok = false;
    }
  }
  if (ok) {
    const unsigned char* s = reinterpret_cast<const unsigned char*>(&enderecoServidor);
    char ligacao[200] = "";
    if (c->modo == modoServico)
      std::snprintf(ligacao, sizeof ligacao, ", ligada como o servidor %s a %s (%s)", c->ligacaoNome, c->ligacaoPar,
                    c->ligacaoProtocolo == protocoloInspircd ? "InspIRCd" : "RFC 2813");
    std::printf("ponte-irc: %s: configura\xc3\xa7\xc3\xa3o v\xc3\xa1lida: IRC em %s:%d (%u.%u.%u.%u, %s%s%s), "
                "%d canal(is), o rob\xc3\xb4 em %s:%d com a sala %s\n",
                origem, c->servidor, c->porta, s[0], s[1], s[2], s[3], c->tls ? "TLS" : "texto aberto",
                c->saslConta[0] != 0 ? ", SASL" : "", ligacao, c->quantosCanais, c->roboEndereco, c->roboPorta,
                c->roboSala);
  }
  std::memset(c, 0, sizeof *c);
  delete c;
  terminaRede();
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  switch (pedidoInformativo(argc, argv, "ponte-irc")) {
    case pedidoVersao: return 0;
    case pedidoAjuda: uso(stdout); return 0;
    case pedidoNenhum: break;
  }
  const char* caminho = configuracaoPadrao;
  const char* origem = nullptr;
  bool mostra = false;
  bool soTesta = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-v") == 0) {
      mostra = true;
    } else if (std::strcmp(argv[i], "--testa") == 0) {
      soTesta = true;
      // O arquivo é opcional, como no nginx -t: sem ele, o de -c ou o padrão.
      if (i + 1 < argc && argv[i + 1][0] != '-') caminho = argv[++i];
    } else if (std::strcmp(argv[i], "--origem") == 0 && i + 1 < argc) {
      origem = argv[++i];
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

  if (origem == nullptr) origem = caminho;
  if (soTesta) return testa(caminho, origem);

  TConfiguracaoPonte* configuracao = new (std::nothrow) TConfiguracaoPonte;
  if (configuracao == nullptr) return 1;
  uint32_t enderecoRobo = 0;
  bool ok = preparaConfiguracao(caminho, origem, configuracao, &enderecoRobo);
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
