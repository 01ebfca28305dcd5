// Programa de carga: faz o papel do servidor de bate-papo para o processo real
// do robô, ou para o eco que serve de piso, e joga com muitos jogadores tão
// depressa quanto chegam as respostas. Cada jogador tem no máximo uma jogada
// em voo: quando chega a palavra pedida a ele, a carga responde (certo, ou
// errado uma vez em oito). Conta as linhas recebidas numa janela fixa depois
// do aquecimento e imprime a taxa.
//
//   bancada_carga robo|eco <pasta> <segundos> <jogadores>
//
// Escuta em 127.0.0.1 numa porta livre e grava <pasta>/robo.cfg (e, no modo
// robo, <pasta>/robo.txt) para quem vai se conectar. Tudo tem limite: a
// conexão tem de chegar em 10 s, e 3 s sem nenhuma linha encerram a medida.

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bancada/lista_sintetica.h"
#include "plataforma/arquivo.h"
#include "plataforma/rede.h"
#include "plataforma/relogio.h"

namespace {

const int salas = 10;
const int palavras = 1000;
const uint32_t aquecimento = 500;  // ms antes de a janela começar
const int capacidadeSaida = 1 << 20;

char saida[capacidadeSaida];
int tamanhoSaida = 0;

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
    if (n == resultadoBloqueio) continue;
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

void nomeSala(int jogador, char* destino) { snprintf(destino, 16, "sala%d", jogador % salas); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 || (strcmp(argv[1], "robo") != 0 && strcmp(argv[1], "eco") != 0)) {
    fprintf(stderr, "uso: %s robo|eco <pasta> <segundos> <jogadores>\n", argv[0]);
    return 2;
  }
  const bool robo = strcmp(argv[1], "robo") == 0;
  const char* pasta = argv[2];
  const uint32_t duracao = static_cast<uint32_t>(atoi(argv[3])) * 1000u;
  const int jogadores = atoi(argv[4]);
  if (duracao == 0 || duracao > 60000 || jogadores < 1 || jogadores > 100000) {
    fprintf(stderr, "segundos de 1 a 60, jogadores de 1 a 100000\n");
    return 2;
  }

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

  static char entrada[1 << 16];
  int guardados = 0;
  char sala[16], nome[16];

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
      int r = recebeSocket(s, entrada + guardados, static_cast<int>(sizeof entrada) - guardados);
      if (r <= 0) return 1;
      guardados += r;
    }
    guardados = 0;
    for (int k = 0; k < salas; k++) {
      juntaFormatado("S+sala%d\r\n", k);
      juntaFormatado("S=sala%d\r\n", k);
    }
    for (int j = 0; j < jogadores; j++) {
      nomeSala(j, sala);
      juntaFormatado("U+%s j%d\r\n", sala, j);
      juntaFormatado("Um%s j%d o\r\n", sala, j);
    }
  } else {
    char palavra[16];
    palavraSintetica(0, palavra);
    for (int j = 0; j < jogadores; j++) {
      nomeSala(j, sala);
      juntaFormatado("Um%s j%d %s\r\n", sala, j, palavra);
    }
  }
  if (!enviaTudo(s)) return 1;

  const uint32_t comeco = relogioMilissegundos();
  const uint32_t inicioJanela = comeco + aquecimento;
  const uint32_t fimJanela = inicioJanela + duracao;
  long long linhas = 0, jogadas = 0;
  uint32_t sorteio = 88172645u;
  for (;;) {
    uint32_t agora = relogioMilissegundos();
    if (agora >= fimJanela) break;
    limpaConjunto(&leitura);
    incluiConjunto(&leitura, s);
    if (esperaSockets(&leitura, &escrita, 3, 0) <= 0) {
      fprintf(stderr, "3 s sem resposta: medida interrompida\n");
      break;
    }
    int r = recebeSocket(s, entrada + guardados, static_cast<int>(sizeof entrada) - guardados);
    if (r == resultadoBloqueio) continue;
    if (r <= 0) {
      fprintf(stderr, "a conex\xe3o caiu\n");
      return 1;
    }
    guardados += r;
    const bool naJanela = agora >= inicioJanela;
    int comecoLinha = 0;
    for (int i = 0; i < guardados; i++) {
      if (entrada[i] != '\n') continue;
      char* linha = entrada + comecoLinha;
      int tamanho = i - comecoLinha;
      comecoLinha = i + 1;
      if (tamanho > 0 && linha[tamanho - 1] == '\r') tamanho--;
      linha[tamanho] = 0;
      if (naJanela) linhas++;
      // O eco devolve a própria jogada: o nome vem depois do código e da sala.
      char* p = linha;
      if (p[0] == 'U' && p[1] == 'm') {
        while (*p != 0 && *p != ' ') p++;
        while (*p == ' ') p++;
      }
      char* fimNome = p;
      while (*fimNome != 0 && *fimNome != ' ') fimNome++;
      if (p[0] != 'j' || *fimNome != ' ') continue;
      char* texto = fimNome + 1;
      // Só a palavra pedida começa por minúscula; os textos do jogo não.
      if (texto[0] < 'a' || texto[0] > 'z') continue;
      char* fimPalavra = texto;
      while (*fimPalavra != 0 && *fimPalavra != ' ') fimPalavra++;
      *fimPalavra = 0;
      *fimNome = 0;
      int numero = atoi(p + 1);
      nomeSala(numero, sala);
      snprintf(nome, sizeof nome, "%s", p);
      sorteio = sorteio * 1103515245u + 12345u;
      bool erra = robo && ((sorteio >> 16) & 7) == 0;
      juntaFormatado("Um%s %s %s\r\n", sala, nome, erra ? "Xerrei" : texto);
      if (naJanela) jogadas++;
    }
    memmove(entrada, entrada + comecoLinha, static_cast<size_t>(guardados - comecoLinha));
    guardados -= comecoLinha;
    if (guardados == static_cast<int>(sizeof entrada)) guardados = 0;  // linha absurda: descarta
    if (!enviaTudo(s)) {
      fprintf(stderr, "o envio falhou\n");
      return 1;
    }
  }
  uint32_t janela = relogioMilissegundos() - inicioJanela;
  fechaSocket(s);
  double segundos = janela / 1000.0;
  printf("carga modo=%s jogadores=%d linhas=%lld jogadas=%lld segundos=%.3f linhas_por_segundo=%.0f "
         "jogadas_por_segundo=%.0f\n",
         argv[1], jogadores, linhas, jogadas, segundos, linhas / segundos, jogadas / segundos);
  return 0;
}
