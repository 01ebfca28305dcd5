#include "jogo/dialogo.h"

#include <ctime>

#include "bot/envio.h"
#include "bot/sala.h"
#include "bot/texto.h"
#include "jogo/jogador.h"
#include "jogo/palavras.h"
#include "jogo/recordes.h"

const char* const titulos[11][2] = {
    {"Inseto", "Inseta"},
    {"Escravo", "Escrava"},
    {"Gari", "Gari"},
    {"Pe\xe3o", "Pe\xe3o"},
    {"Subalterno", "Subalterna"},
    {"Calouro", "Caloura"},
    {"Veterano", "Veterana"},
    {"Mestre", "Mestra"},
    {"Doutor", "Doutora"},
    {"Rei", "Rainha"},
    {"Deus", "Deusa"},
};

static const char perguntaSexo[] = "Voc\xea \xe9 homem ou mulher? Tecle O ou A.";

int32_t tetoFaixa(int32_t n) { return ((n + 29) / 30) * 40; }

int32_t baseCastigo(double nivel, int32_t n) {
  int32_t l = static_cast<int32_t>(nivel);
  int32_t t = tetoFaixa(n);
  if (nivel >= t) return l - t;
  return l % 40;
}

int32_t quedaPrimeiroErro(int32_t x) { return (13 * x) / (x + 60); }

int32_t quedaSegundoErro(int32_t x) { return (30 * x) / (x + 50); }

double nivelAposErro(double nivel, int32_t n, bool segundo) {
  int32_t x = baseCastigo(nivel, n);
  // Acima de 40 o erro custa sempre um pouco, mesmo com base pequena.
  if (nivel >= 40.0) nivel -= segundo ? 2.0 : 1.0;
  nivel -= segundo ? quedaSegundoErro(x) : quedaPrimeiroErro(x);
  if (nivel < 0) nivel = 0.0;
  return nivel;
}

int32_t indiceTitulo(int32_t l, int32_t n) {
  int32_t i = (l * 300) / (n * 40);
  if (i < 0) i = 0;
  if (i > 10) i = 10;
  return i;
}

bool fimDeJogo(int32_t l, int32_t n) { return (l * 30) / 40 >= n; }

int32_t calculaPontos(int32_t n, int32_t erros, int32_t s) {
  if (s <= n) return 0;
  // Em 64 bits o numerador não estoura; o quociente cabe sempre em 32 bits,
  // pois o divisor passa de n.
  int64_t numerador = (static_cast<int64_t>(n) * 40) / 30 * 10000;
  int64_t divisor = static_cast<int64_t>(erros) * 5 + s;
  return static_cast<int32_t>(numerador / divisor);
}

// Uma alternativa termina no branco, no "=" ou no fim.
static bool fimAlternativa(char c) { return c == ' ' || c == '=' || c == '\0'; }

// Passa uma alternativa e os brancos que a seguem.
static const char* passaAlternativa(const char* p) {
  while (!fimAlternativa(*p)) ++p;
  while (*p == ' ') ++p;
  return p;
}

char* montaPalavraMostrada(char* buffer, const char* entrada, uint8_t sorteio) {
  int32_t n = 0;
  for (const char* p = entrada; *p != '\0' && *p != '=';) {
    p = passaAlternativa(p);
    ++n;
  }
  const char* p = entrada;
  int32_t copiados = 0;
  if (n > 0) {
    int32_t k = sorteio % n;
    for (int32_t i = 0; i < k; ++i) p = passaAlternativa(p);
    while (!fimAlternativa(*p) && copiados < 98) buffer[copiados++] = *p++;
  }
  buffer[copiados] = '\0';
  while (*p != '\0' && *p != '=') ++p;
  // O " %s" de formata na capacidade que sobra, por extenso: é a palavra de
  // toda resposta, e o formata de argumentos variáveis custava mais que ela.
  if (n == 0) {
    // Sem alternativa não há o que sortear: mostra só o resto.
    return copiaLimite(buffer, p, 98);
  }
  char* fim = copiaLimite(buffer + copiados, " ", 98 - copiados);
  return copiaLimite(fim, p, 98 - static_cast<int32_t>(fim - buffer));
}

char* montaCorrecao(char* buffer, int32_t l, const char* entrada) {
  char* fim = formata(buffer, 100, "Errado novamente; N\xedvel %d; ", l);
  for (const char* p = entrada; *p != '\0' && *p != ' ' && fim - buffer < 97; ++p) {
    *fim++ = ' ';
    *fim++ = *p;
  }
  *fim = '\0';
  return fim;
}

// "rr" e "dd": o primeiro byte, com a caixa dobrada, já descarta quase toda
// resposta sem a chamada a comparaPalavra.
static bool ehComando(const char* texto, const char* comando) {
  return tabelaCaixa[static_cast<unsigned char>(texto[0])] == static_cast<unsigned char>(comando[0]) &&
         comparaPalavra(texto, comando) == 0;
}

void TJogador::joga(const char* texto) {
  int32_t n = ListaPalavras.quantidade;
  const char* e = ListaPalavras.entradas[ordem[posicao]];
  char buffer[100];

  if (ehComando(texto, "rr")) {
    bool algum = false;
    for (int i = 0; i < 10; ++i) {
      if (recordes->pontos[i] == 0) continue;
      char linha[80];
      if (!algum) {
        formata(linha, 80, "R\xe9" "cordes dos \xfaltimos %d dias", 15);
        enviaJogador(this, linha);
        algum = true;
      }
      formata(linha, 80, "%d %s", static_cast<int>(recordes->pontos[i]), recordes->nomes[i]);
      enviaJogador(this, linha);
    }
    if (!algum) enviaJogador(this, "N\xe3o h\xe1 r\xe9" "cordes");
    return;
  }

  if (ehComando(texto, "dd")) {
    enviaJogador(this, perguntaSexo);
    fase = faseSexo;
    return;
  }

  if (fase == faseSexo) {
    if (texto[0] == 'o' || texto[0] == 'O') {
      sexo = 'o';
    } else if (texto[0] == 'a' || texto[0] == 'A') {
      sexo = 'a';
    } else {
      enviaJogador(this, perguntaSexo);
      return;
    }
    fase = fasePalavra;
    erros = 0;
    acertos = 0;
    nivel = 0.0;
    terminou = false;
    posicao = 0;
    ultima = -1;
    escolhePalavra();
    enviaJogador(this, "Escreva para mim todas as palavras que eu escrever para voc\xea.");
    inicio = time(nullptr);
  } else if (comparaPalavra(e, texto) == 0) {
    fase = fasePalavra;
    acertos += 1;
    nivel += 1.0;
    posicao += 1;
    if (posicao >= n) posicao = 0;
    escolhePalavra();
  } else if (fase == fasePalavra) {
    fase = faseRepeticao;
    erros += 1;
    nivel = nivelAposErro(nivel, n, false);
    formata(buffer, 100, "Errado; N\xedvel %d", static_cast<int32_t>(nivel));
    enviaJogador(this, buffer);
    // A mesma palavra, com a mesma alternativa, volta a ser mostrada.
  } else {
    fase = fasePalavra;
    erros += 1;
    nivel = nivelAposErro(nivel, n, true);
    montaCorrecao(buffer, static_cast<int32_t>(nivel), e);
    enviaJogador(this, buffer);
    escolhePalavra();
  }

  int32_t l = static_cast<int32_t>(nivel);
  if ((acertos + erros) % 10 == 9) {
    const char* titulo = titulos[indiceTitulo(l, n)][sexo == 'o' ? 0 : 1];
    formata(buffer, 100, "Aviso a todos: %s %t \xe9 n\xedvel %d", titulo, nome, l);
    enviaSala(sala, buffer);
  }

  if (!terminou && fimDeJogo(l, n)) {
    int32_t s = static_cast<int32_t>(difftime(time(nullptr), inicio));
    terminou = true;
    int32_t pontos = 0;
    bool entrou = false;
    if (s > n) {
      pontos = calculaPontos(n, erros, s);
      char nomeRecorde[100];
      formata(nomeRecorde, 100, "%t", nome);
      entrou = recordes->insere(nomeRecorde, static_cast<uint32_t>(pontos), 0);
      if (recordes->alterado) recordes->grava();
    }
    if (entrou)
      formata(buffer, 100, "Parab\xe9ns! Voc\xea fez %d pontos e foi para a lista de recordistas.", pontos);
    else
      formata(buffer, 100, "Parab\xe9ns! Voc\xea fez %d pontos.", pontos);
    enviaJogador(this, buffer);
  }

  montaPalavraMostrada(buffer, ListaPalavras.entradas[ordem[posicao]], sorteio);
  enviaJogador(this, buffer);
}
