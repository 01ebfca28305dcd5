// O início do processo: prepara tudo de que o robô precisa, conecta, entra
// como robô da sala e entrega o controle ao laço de eventos para sempre.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "bot/configuracao.h"
#include "bot/processo.h"
#include "bot/tbot.h"
#include "bot/texto.h"
#include "comunica/laco.h"
#include "jogo/palavras.h"
#include "jogo/recordes.h"
#include "plataforma/arquivo.h"
#include "plataforma/rede.h"
#include "plataforma/sorteio.h"
#include "plataforma/sorteio.h"

int main(int argc, char** argv) {
  (void)argc;
  // Sem console próprio, a saída padrão costuma ir para um arquivo ou para
  // quem gerencia o serviço; com buffer de linha cada linha aparece quando é
  // escrita, e não só no fim do processo.
  setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);

  // Sem a biblioteca de rede não há o que terminar: sai direto.
  if (!iniciaRede()) exit(1);

  montaTabelaCaixa();

  char base[tamanhoBase];
  TNomesArquivo nomes;
  extraiNomeBase(base, argv != nullptr ? argv[0] : nullptr);
  montaNomesArquivo(&nomes, base);
  copiaLimite(nomePalavras, nomes.txt, sizeof nomePalavras);

  // Os recordes vêm antes do log: o construtor lista a tabela na saída padrão.
  recordes = new (std::nothrow) TRecordes(nomes.hi);
  if (recordes == nullptr) encerra(1);

  arquivoLog = new (std::nothrow) TArquivoTexto;
  if (arquivoLog == nullptr || !arquivoLog->abreEscrita(nomes.log)) encerra(1);

  carregaPalavras();
  arquivoLog->escreveFormatado("Nenhum problema com a lista de palavras\n");

  char configuracao[tamanhoConfiguracao];
  {
    TArquivoTexto arquivo;
    if (!arquivo.abreLeitura(nomes.cfg)) {
      arquivoLog->escreveFormatado("Abrindo arquivo %s: %s\n", nomes.cfg, strerror(arquivo.erro()));
      encerra(1);
    }
    // Uma leitura só: o que passar dos 299 bytes não conta.
    int lidos = arquivo.le(configuracao, tamanhoConfiguracao - 1);
    if (lidos < 0) {
      arquivoLog->escreveFormatado("Lendo arquivo arquivo %s: %s\n", nomes.cfg, strerror(arquivo.erro()));
      encerra(1);
    }
    configuracao[lidos] = 0;
    arquivo.fecha();
  }

  TConfiguracao campos;
  if (!divideConfiguracao(configuracao, &campos)) {
    arquivoLog->escreveFormatado(
        "A primeira linha do arquivo de configura\xe7\xe3o deve conter:\n"
        "   endere\xe7o  porta  sala  senha\n");
    encerra(1);
  }

  arquivoLog->escreveFormatado("Conectando...\n");
  arquivoLog->fecha();
  delete arquivoLog;
  arquivoLog = nullptr;

  uint32_t endereco;
  if (!resolveEndereco(campos.endereco, &endereco)) encerra(1);

  int s = criaSocket();
  if (s < 0) {
    perror("socket");
    encerra(1);
  }
  if (!conectaSocket(s, endereco, convertePorta(campos.porta))) {
    // O texto do erro é o do connect, não o do fechamento que vem antes.
    int erro = errno;
    fechaSocket(s);
    errno = erro;
    perror("Conectando");
    encerra(1);
  }

  char login[300];
  char* fim = formata(login, sizeof login, "#bot %s %s\r\n", campos.sala, campos.senha);
  enviaSocket(s, login, static_cast<int>(fim - login));

  if (!socketNaoBloqueante(s)) encerra(1);

  puts("Conectado; programa ser\xe1 terminado se sala/senha incorreta.");

  bot = new (std::nothrow) TBot(s);
  if (bot == nullptr) encerra(1);

  semeiaSorteio(static_cast<unsigned>(time(nullptr)));
  lacoEventos();
  encerra(0);
}
