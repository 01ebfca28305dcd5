// Programa de carga: faz o papel do servidor de bate-papo para o processo real
// do robô, ou para o eco que serve de piso, e joga com muitos jogadores tão
// depressa quanto chegam as respostas. Cada jogador tem no máximo uma jogada
// em voo: quando chega a palavra pedida a ele, a carga responde (certo, ou
// errado uma vez em oito). Conta as linhas recebidas numa janela fixa depois
// do aquecimento e imprime a taxa, com o tempo de processador que ela mesma e
// o par (o robô ou o eco) gastaram na janela.
//
//   bancada_carga robo|eco <pasta> <segundos> <jogadores> [salas]
//
// (salas: padrão 10; os jogadores se repartem por elas em rodízio.)
//
// Escuta em 127.0.0.1 numa porta livre e grava <pasta>/robo.cfg (e, no modo
// robo, <pasta>/robo.txt) para quem vai se conectar; quem o inicia grava o
// número do processo do par em <pasta>/par.pid. Tudo tem limite: a conexão
// tem de chegar em 10 s, e 3 s sem nenhuma linha encerram a medida.
//
// A carga só é um piso honesto se não for ela o limite: por linha faz só o
// indispensável (acha o fim da linha, lê o número do jogador, copia um
// prefixo pronto e a palavra), lê em blocos de 1 MiB e manda todas as
// respostas de uma leitura de uma vez.

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bancada/lista_sintetica.h"
#include "plataforma/arquivo.h"
#include "plataforma/rede.h"
#include "plataforma/relogio.h"

namespace {

int salas = 10;
const int palavras = 1000;
const uint32_t aquecimento = 500;  // ms antes de a janela começar
const int capacidadeEntrada = 1 << 20;
// Cada linha recebida gera no máximo uma resposta, nunca maior que um
// prefixo (menos de 32 bytes), a palavra e o CR LF: o dobro da entrada basta.
const int capacidadeSaida = 2 * capacidadeEntrada + 4096;

// 16 bytes de folga: a cópia da palavra em bloco pode ler além da linha.
char entrada[capacidadeEntrada + 16];
char saida[capacidadeSaida];
int tamanhoSaida = 0;

// "Um<sala> j<n> " de cada jogador, pronto para a resposta.
struct TPrefixo {
  char texto[32];
  int tamanho;
};
TPrefixo* prefixos = nullptr;

void junta(const char* texto, int n) {
  if (tamanhoSaida + n > capacidadeSaida) return;
  memcpy(saida + tamanhoSaida, texto, static_cast<size_t>(n));
  tamanhoSaida += n;
}

void juntaFormatado(const char* formato, ...) {
  char linha[256];
  va_list argumentos;
  va_start(argumentos, formato);
  int n = vsnprintf(linha, sizeof linha, formato, argumentos);
  va_end(argumentos);
  if (n > 0 && n < static_cast<int>(sizeof linha)) junta(linha, n);
}

bool enviaTudo(int s) {
  int feito = 0;
  while (feito < tamanhoSaida) {
    int n = enviaSocket(s, saida + feito, tamanhoSaida - feito);
    if (n == resultadoBloqueio) {
      TConjuntoSockets leitura, escrita;
      limpaConjunto(&leitura);
      limpaConjunto(&escrita);
      incluiConjunto(&escrita, s);
      if (esperaSockets(&leitura, &escrita, 3, 0) <= 0) return false;
      continue;
    }
    if (n <= 0) return false;
    feito += n;
  }
  tamanhoSaida = 0;
  return true;
}

bool gravaArquivo(const char* pasta, const char* nome, const char* dados, int n) {
  char temporario[512], final[512];
  snprintf(temporario, sizeof temporario, "%s/%s.tmp", pasta, nome);
  snprintf(final, sizeof final, "%s/%s", pasta, nome);
  TArquivoTexto arquivo;
  if (!arquivo.abreEscrita(temporario) || !arquivo.escreve(dados, n) || !arquivo.fecha()) return false;
  // Trocado de uma vez: quem espera pelo arquivo nunca o lê pela metade.
  return substituiArquivo(temporario, final);
}

bool gravaLista(const char* pasta) {
  static char texto[palavras * 17];
  int n = 0;
  for (int i = 0; i < palavras; i++) {
    n += palavraSintetica(i, texto + n);
    texto[n++] = '\n';
  }
  return gravaArquivo(pasta, "robo.txt", texto, n);
}

// O processo do par, que quem iniciou a medida gravou em <pasta>/par.pid; 0
// quando não se sabe.
long processoPar(const char* pasta) {
  char caminho[512], texto[32];
  snprintf(caminho, sizeof caminho, "%s/par.pid", pasta);
  TArquivoTexto arquivo;
  if (!arquivo.abreLeitura(caminho)) return 0;
  int n = arquivo.le(texto, sizeof texto - 1);
  if (n <= 0) return 0;
  texto[n] = 0;
  return atol(texto);
}

// Tempo de processador agora, em microssegundos, ou -1.
long long processador(long processo) {
  uint64_t us;
  if (processo < 0 || !tempoProcessador(processo, &us)) return -1;
  return static_cast<long long>(us);
}

struct TContagem {
  long long linhas = 0, jogadas = 0;
};

uint32_t sorteio = 88172645u;

// Uma linha recebida, de p até antes de fim (o LF): "j<n> <texto>" do robô,
// ou a própria jogada "Um<sala> j<n> <palavra>" de volta do eco. Responde
// quando o texto é a palavra pedida (só ela começa por minúscula; os textos
// do jogo não). O prefixo e a palavra são copiados em blocos fixos de 32 e
// 16 bytes: a saída tem folga, e a entrada também (ver recebe).
void respondeLinha(const char* p, const char* fim, bool robo, int jogadores, TContagem* contagem) {
  if (p[0] == 'U' && p[1] == 'm') {
    while (p < fim && *p != ' ') p++;
    while (p < fim && *p == ' ') p++;
  }
  if (p >= fim || *p != 'j') return;
  int numero = 0;
  const char* q = p + 1;
  while (q < fim && *q >= '0' && *q <= '9') numero = numero * 10 + (*q++ - '0');
  if (q >= fim || *q != ' ' || q == p + 1 || numero >= jogadores) return;
  const char* texto = q + 1;
  if (texto >= fim || *texto < 'a' || *texto > 'z') return;
  const char* fimPalavra = texto;
  while (fimPalavra < fim && *fimPalavra != ' ' && *fimPalavra != '\r') fimPalavra++;
  int tamanhoPalavra = static_cast<int>(fimPalavra - texto);
  const TPrefixo& prefixo = prefixos[numero];
  if (tamanhoSaida + 32 + tamanhoPalavra + 16 > capacidadeSaida) return;
  char* d = saida + tamanhoSaida;
  memcpy(d, prefixo.texto, 32);
  d += prefixo.tamanho;
  if (robo) {
    sorteio = sorteio * 1103515245u + 12345u;
    if (((sorteio >> 16) & 7) == 0) {
      texto = "Xerrei";
      tamanhoPalavra = 6;
    }
  }
  if (tamanhoPalavra <= 16)
    memcpy(d, texto, 16);
  else
    memcpy(d, texto, static_cast<size_t>(tamanhoPalavra));
  d += tamanhoPalavra;
  d[0] = '\r';
  d[1] = '\n';
  tamanhoSaida = static_cast<int>(d + 2 - saida);
  contagem->jogadas++;
}

// Recebe o que houver, sem esperar quando já há; só sem dados espera, até
// 3 s. Devolve o número de bytes, 0 no limite de tempo, -1 se a conexão caiu.
int recebe(int s, char* destino, int espaco) {
  for (;;) {
    int r = recebeSocket(s, destino, espaco);
    if (r > 0) return r;
    if (r != resultadoBloqueio) return -1;
    TConjuntoSockets leitura, escrita;
    limpaConjunto(&leitura);
    limpaConjunto(&escrita);
    incluiConjunto(&leitura, s);
    if (esperaSockets(&leitura, &escrita, 3, 0) <= 0) return 0;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if ((argc != 5 && argc != 6) || (strcmp(argv[1], "robo") != 0 && strcmp(argv[1], "eco") != 0)) {
    fprintf(stderr, "uso: %s robo|eco <pasta> <segundos> <jogadores> [salas]\n", argv[0]);
    return 2;
  }
  const bool robo = strcmp(argv[1], "robo") == 0;
  const char* pasta = argv[2];
  const uint32_t duracao = static_cast<uint32_t>(atoi(argv[3])) * 1000u;
  const int jogadores = atoi(argv[4]);
  if (argc == 6) salas = atoi(argv[5]);
  if (salas < 1 || salas > 1000) {
    fprintf(stderr, "salas de 1 a 1000\n");
    return 2;
  }
  if (duracao == 0 || duracao > 60000 || jogadores < 1 || jogadores > 100000) {
    fprintf(stderr, "segundos de 1 a 60, jogadores de 1 a 100000\n");
    return 2;
  }
  prefixos = new TPrefixo[jogadores];
  for (int j = 0; j < jogadores; j++)
    prefixos[j].tamanho = snprintf(prefixos[j].texto, sizeof prefixos[j].texto, "Umsala%d j%d ", j % salas, j);

  uint32_t local;
  if (!iniciaRede() || !resolveEndereco("127.0.0.1", &local)) return 1;
  int servidor = criaServidor(local, 0);
  if (servidor < 0) {
    perror("escutando");
    return 1;
  }
  char configuracao[128];
  int n = snprintf(configuracao, sizeof configuracao, "127.0.0.1 %u sala senha\n", portaLocal(servidor));
  if ((robo && !gravaLista(pasta)) || !gravaArquivo(pasta, "robo.cfg", configuracao, n)) {
    fprintf(stderr, "n\xe3o consegui gravar em %s\n", pasta);
    return 1;
  }

  TConjuntoSockets leitura, escrita;
  limpaConjunto(&leitura);
  limpaConjunto(&escrita);
  incluiConjunto(&leitura, servidor);
  if (esperaSockets(&leitura, &escrita, 10, 0) <= 0) {
    fprintf(stderr, "ningu\xe9m se conectou em 10 s\n");
    return 1;
  }
  int s = aceitaConexao(servidor);
  if (s < 0) return 1;
  fechaSocket(servidor);

  int guardados = 0;

  if (robo) {
    // Primeiro a linha de entrada do robô; depois as salas abertas e os
    // jogadores, cada um já respondendo à pergunta do sexo.
    uint32_t limite = relogioMilissegundos() + 5000;
    while (memchr(entrada, '\n', static_cast<size_t>(guardados)) == nullptr) {
      if (relogioMilissegundos() > limite) {
        fprintf(stderr, "o rob\xf4 n\xe3o mandou a linha de entrada\n");
        return 1;
      }
      limpaConjunto(&leitura);
      incluiConjunto(&leitura, s);
      if (esperaSockets(&leitura, &escrita, 1, 0) <= 0) continue;
      int r = recebeSocket(s, entrada + guardados, capacidadeEntrada - guardados);
      if (r <= 0) return 1;
      guardados += r;
    }
    guardados = 0;
    for (int k = 0; k < salas; k++) {
      juntaFormatado("S+sala%d\r\n", k);
      juntaFormatado("S=sala%d\r\n", k);
    }
    for (int j = 0; j < jogadores; j++) {
      juntaFormatado("U+sala%d j%d\r\n", j % salas, j);
      junta(prefixos[j].texto, prefixos[j].tamanho);
      junta("o\r\n", 3);
    }
  } else {
    char palavra[16];
    int tamanhoPalavra = palavraSintetica(0, palavra);
    for (int j = 0; j < jogadores; j++) {
      junta(prefixos[j].texto, prefixos[j].tamanho);
      junta(palavra, tamanhoPalavra);
      junta("\r\n", 2);
    }
  }
  if (!socketNaoBloqueante(s) || !enviaTudo(s)) return 1;

  const uint32_t comeco = relogioMilissegundos();
  const uint32_t inicioJanela = comeco + aquecimento;
  const uint32_t fimJanela = inicioJanela + duracao;
  TContagem fora, dentro;
  bool naJanela = false;
  long par = 0;
  long long cpuCarga = -1, cpuPar = -1;
  for (;;) {
    uint32_t agora = relogioMilissegundos();
    if (agora >= fimJanela) break;
    if (!naJanela && agora >= inicioJanela) {
      naJanela = true;
      par = processoPar(pasta);
      cpuCarga = processador(0);
      cpuPar = par > 0 ? processador(par) : -1;
    }
    int r = recebe(s, entrada + guardados, capacidadeEntrada - guardados);
    if (r == 0) {
      fprintf(stderr, "3 s sem resposta: medida interrompida\n");
      break;
    }
    if (r < 0) {
      fprintf(stderr, "a conex\xe3o caiu\n");
      return 1;
    }
    guardados += r;
    TContagem* contagem = naJanela ? &dentro : &fora;
    const char* p = entrada;
    const char* fim = entrada + guardados;
    for (;;) {
      const char* lf = static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(fim - p)));
      if (lf == nullptr) break;
      contagem->linhas++;
      respondeLinha(p, lf, robo, jogadores, contagem);
      p = lf + 1;
    }
    guardados = static_cast<int>(fim - p);
    memmove(entrada, p, static_cast<size_t>(guardados));
    if (guardados == capacidadeEntrada) guardados = 0;  // linha absurda: descarta
    if (!enviaTudo(s)) {
      fprintf(stderr, "o envio falhou\n");
      return 1;
    }
  }
  uint32_t janela = relogioMilissegundos() - inicioJanela;
  long long cpuCargaFim = processador(0), cpuParFim = par > 0 ? processador(par) : -1;
  fechaSocket(s);
  double segundos = janela / 1000.0;
  // Em porcentagem de um núcleo; -1 quando não se soube.
  double usoCarga = cpuCarga >= 0 && cpuCargaFim >= 0 ? (cpuCargaFim - cpuCarga) / (janela * 10.0) : -1;
  double usoPar = cpuPar >= 0 && cpuParFim >= 0 ? (cpuParFim - cpuPar) / (janela * 10.0) : -1;
  printf("carga modo=%s jogadores=%d linhas=%lld jogadas=%lld segundos=%.3f linhas_por_segundo=%.0f "
         "jogadas_por_segundo=%.0f cpu_carga=%.0f cpu_par=%.0f cpu_par_us=%lld\n",
         argv[1], jogadores, dentro.linhas, dentro.jogadas, segundos, dentro.linhas / segundos,
         dentro.jogadas / segundos, usoCarga, usoPar,
         cpuPar >= 0 && cpuParFim >= 0 ? cpuParFim - cpuPar : -1LL);
  return 0;
}
