#include "jogo/dialogo.h"

#include <cstring>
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

const char textoAbertura[] = "A qualquer momento tecle RR para ver os r\xe9" "cordes ou DD para desistir";
const char perguntaSexo[] = "Voc\xea \xe9 homem ou mulher? Tecle O ou A.";
static_assert(sizeof textoAbertura == tamanhoTextoAbertura + 1, "dialogo.h: tamanhoTextoAbertura");
static_assert(sizeof perguntaSexo == tamanhoPerguntaSexo + 1, "dialogo.h: tamanhoPerguntaSexo");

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

bool fimDeJogo(int32_t l, int32_t n) {
  // (l * 30) / 40 >= n sem a divisão, que toda resposta pagava: com l >= 0
  // (o nível nunca fica negativo) o quociente truncado alcança n exatamente
  // quando 30 l alcança 40 n. Em 64 bits, sem estourar.
  return static_cast<int64_t>(l) * 3 >= static_cast<int64_t>(n) * 4;
}

int32_t calculaPontos(int32_t n, int32_t erros, int32_t s) {
  if (s <= n) return 0;
  // Em 64 bits o numerador não estoura; o quociente cabe sempre em 32 bits,
  // pois o divisor passa de n.
  int64_t numerador = (static_cast<int64_t>(n) * 40) / 30 * 10000;
  int64_t divisor = static_cast<int64_t>(erros) * 5 + s;
  return static_cast<int32_t>(numerador / divisor);
}

// A alternativa mostrada tem no máximo limiteMostrado caracteres, e o texto
// inteiro (com o resto depois do "=") fica dentro da mesma capacidade; a
// correção soletrada também não passa dela.
const int32_t limiteMostrado = 98;

// Uma alternativa termina no branco, no "=" ou no fim.
static bool fimAlternativa(char c) { return c == ' ' || c == '=' || c == '\0'; }

// Passa uma alternativa e os brancos que a seguem.
static const char* passaAlternativa(const char* p) {
  while (!fimAlternativa(*p)) ++p;
  while (*p == ' ') ++p;
  return p;
}

char* montaPalavraMostradaPorBytes(char* buffer, const char* entrada, uint8_t sorteio) {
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
    while (!fimAlternativa(*p) && copiados < limiteMostrado) buffer[copiados++] = *p++;
  }
  buffer[copiados] = '\0';
  while (*p != '\0' && *p != '=') ++p;
  // O " %s" de formata na capacidade que sobra, por extenso: é a palavra de
  // toda resposta, e o formata de argumentos variáveis custava mais que ela.
  if (n == 0) {
    // Sem alternativa não há o que sortear: mostra só o resto.
    return copiaLimite(buffer, p, limiteMostrado);
  }
  char* fim = copiaLimite(buffer + copiados, " ", limiteMostrado - copiados);
  return copiaLimite(fim, p, limiteMostrado - static_cast<int32_t>(fim - buffer));
}

// O atalho da palavra mostrada acha alternativas de até 95 caracteres: com o
// branco e o NUL depois delas, elas nunca chegam ao corte de 97.
const int32_t limiteAtalho = 96;

char* montaPalavraMostrada(char* buffer, const char* entrada, uint8_t sorteio) {
#if TEXTO_OITO_BYTES
  // O caso de quase toda entrada: uma alternativa só, talvez com brancos e o
  // resto depois dela. Uma varredura de 8 em 8 bytes acha o fim da primeira
  // alternativa e já a deixa copiada; se depois dela (e dos brancos) vem o
  // fim ou o "=", ela é a única, e o sorteio não escolhe nada. Qualquer outra
  // entrada (mais alternativas, nenhuma, uma longa, ou 8 bytes que cruzariam
  // uma página) vai pelo caminho byte a byte.
  int32_t tamanho = 0;
  for (;;) {
    uint64_t v;
    if (tamanho == limiteAtalho || !leOito(entrada + tamanho, v)) {
      return montaPalavraMostradaPorBytes(buffer, entrada, sorteio);
    }
    memcpy(buffer + tamanho, &v, sizeof v);
    const uint64_t fins = bytesIguais(v, oitoNuls) | bytesIguais(v, oitoBrancos) | bytesIguais(v, oitoIguais);
    if (fins != 0) {
      tamanho += static_cast<int32_t>(__builtin_ctzll(fins) / 8);
      break;
    }
    tamanho += 8;
  }
  if (tamanho == 0) return montaPalavraMostradaPorBytes(buffer, entrada, sorteio);
  const char* resto = entrada + tamanho;
  while (*resto == ' ') ++resto;
  if (*resto != '\0' && *resto != '=') return montaPalavraMostradaPorBytes(buffer, entrada, sorteio);
  char* fim = buffer + tamanho;
  *fim++ = ' ';
  if (*resto == '\0') {
    *fim = '\0';
    return fim;
  }
  // O branco e o resto, cortados para que o todo fique em 97 caracteres.
  return copiaLimite(fim, resto, limiteMostrado - tamanho - 1);
#else
  return montaPalavraMostradaPorBytes(buffer, entrada, sorteio);
#endif
}

// O prefixo e os pedaços fixos de montaErro e montaAviso; o tamanho de cada
// um, sem o NUL, é o sizeof menos 1.
const char prefixoErro[] = "Errado; N\xedvel ";
const char prefixoAviso[] = "Aviso a todos: ";
const char meioAviso[] = " \xe9 n\xedvel ";

char* montaErro(char* buffer, int32_t l) {
  memcpy(buffer, prefixoErro, sizeof prefixoErro - 1);
  char* fim = escreveInteiro(buffer + sizeof prefixoErro - 1, l);
  *fim = '\0';
  return fim;
}

char* montaAviso(char* buffer, const char* titulo, const char* nome, int32_t l) {
  memcpy(buffer, prefixoAviso, sizeof prefixoAviso - 1);
  char* fim = buffer + sizeof prefixoAviso - 1;
  while (*titulo != '\0') *fim++ = *titulo++;
  *fim++ = ' ';
  for (int i = 0; i < 16 && nome[i] != '\0' && nome[i] != ' '; ++i) *fim++ = nome[i];
  memcpy(fim, meioAviso, sizeof meioAviso - 1);
  fim = escreveInteiro(fim + sizeof meioAviso - 1, l);
  *fim = '\0';
  return fim;
}

char* montaCorrecao(char* buffer, int32_t l, const char* entrada) {
  char* fim = formata(buffer, tamanhoTextoJogo, "Errado novamente; N\xedvel %d; ", l);
  for (const char* p = entrada; *p != '\0' && *p != ' ' && fim - buffer < limiteMostrado - 1; ++p) {
    *fim++ = ' ';
    *fim++ = *p;
  }
  *fim = '\0';
  return fim;
}

namespace {

// "rr" e "dd": o primeiro byte, com a caixa dobrada, já descarta quase toda
// resposta sem a chamada a comparaPalavra.
bool ehComando(const char* texto, const char* comando) {
  return tabelaCaixa[static_cast<unsigned char>(texto[0])] == static_cast<unsigned char>(comando[0]) &&
         comparaPalavra(texto, comando) == 0;
}

// Os passos do diálogo, na ordem em que joga os dá. Cada um é chamado de um
// lugar só e o compilador os põe dentro de joga.

// "rr": a tabela como está agora, ou "Não há récordes".
void mostraRecordes(TJogador& j) {
  bool algum = false;
  for (int i = 0; i < casasRecordes; ++i) {
    if (recordes->pontos[i] == 0) continue;
    char linha[tamanhoLinhaRecorde];
    if (!algum) {
      formata(linha, tamanhoLinhaRecorde, "R\xe9" "cordes dos \xfaltimos %d dias", diasRecordes);
      enviaJogador(&j, linha);
      algum = true;
    }
    formata(linha, tamanhoLinhaRecorde, "%d %s", static_cast<int>(recordes->pontos[i]), recordes->nomes[i]);
    enviaJogador(&j, linha);
  }
  if (!algum) enviaJogador(&j, "N\xe3o h\xe1 r\xe9" "cordes");
}

// "dd": volta à pergunta do sexo; contas e nível ficam até o próximo jogo.
void desiste(TJogador& j) {
  enviaJogador(&j, perguntaSexo);
  j.fase = faseSexo;
}

// A resposta à pergunta do sexo: só o primeiro byte conta. O ou A começa um
// jogo (true); qualquer outra coisa repete a pergunta (false).
bool comecaJogo(TJogador& j, char resposta) {
  if (resposta == 'o' || resposta == 'O') {
    j.sexo = 'o';
  } else if (resposta == 'a' || resposta == 'A') {
    j.sexo = 'a';
  } else {
    enviaJogador(&j, perguntaSexo);
    return false;
  }
  j.fase = fasePalavra;
  j.erros = 0;
  j.acertos = 0;
  j.nivel = 0.0;
  j.terminou = false;
  j.posicao = 0;
  j.ultima = -1;
  j.escolhePalavra();
  enviaJogador(&j, "Escreva para mim todas as palavras que eu escrever para voc\xea.");
  j.inicio = time(nullptr);
  return true;
}

// Palavra certa: um nível a mais e a posição seguinte. A resposta é a
// própria palavra nova, que mostraPalavra manda.
void acerta(TJogador& j, int32_t n) {
  j.fase = fasePalavra;
  j.acertos += 1;
  j.nivel += 1.0;
  j.posicao += 1;
  if (j.posicao >= n) j.posicao = 0;
  j.escolhePalavra();
}

// Primeiro erro: o nível cai e a mesma palavra, com a mesma alternativa,
// volta a ser mostrada.
void erraPrimeira(TJogador& j, int32_t n) {
  j.fase = faseRepeticao;
  j.erros += 1;
  j.nivel = nivelAposErro(j.nivel, n, false);
  char* texto = abreLinha(&j, tamanhoTextoJogo);
  fechaLinha(montaErro(texto, static_cast<int32_t>(j.nivel)));
}

// Segundo erro: o nível cai mais, a palavra esperada vai soletrada e outra
// palavra toma a posição.
void erraSegunda(TJogador& j, int32_t n, const char* esperada) {
  j.fase = fasePalavra;
  j.erros += 1;
  j.nivel = nivelAposErro(j.nivel, n, true);
  char texto[tamanhoTextoJogo];
  montaCorrecao(texto, static_cast<int32_t>(j.nivel), esperada);
  enviaJogador(&j, texto);
  j.escolhePalavra();
}

// Depois da 9ª resposta do jogo e de dez em dez, a sala ouve o título.
void avisaSala(TJogador& j, int32_t n) {
  // As contas nunca são negativas: o resto sem sinal é o mesmo, mais barato.
  if (static_cast<uint32_t>(j.acertos + j.erros) % respostasEntreAvisos != respostaDoPrimeiroAviso) return;
  int32_t l = static_cast<int32_t>(j.nivel);
  const char* titulo = titulos[indiceTitulo(l, n)][j.sexo == 'o' ? 0 : 1];
  char texto[tamanhoTextoJogo];
  montaAviso(texto, titulo, j.nome, l);
  enviaSala(j.sala, texto);
}

// Uma vez por jogo, quando o nível basta para o tamanho da lista: os pontos,
// talvez a tabela de recordes, e os parabéns. O jogo continua depois.
void pontuaSeAcabou(TJogador& j, int32_t n) {
  if (j.terminou || !fimDeJogo(static_cast<int32_t>(j.nivel), n)) return;
  int32_t s = static_cast<int32_t>(difftime(time(nullptr), j.inicio));
  j.terminou = true;
  int32_t pontos = 0;
  bool entrou = false;
  if (s > n) {
    pontos = calculaPontos(n, j.erros, s);
    char nomeRecorde[tamanhoTextoJogo];
    formata(nomeRecorde, tamanhoTextoJogo, "%t", j.nome);
    entrou = recordes->insere(nomeRecorde, static_cast<uint32_t>(pontos), 0);
    if (recordes->alterado) recordes->grava();
  }
  char texto[tamanhoTextoJogo];
  if (entrou)
    formata(texto, tamanhoTextoJogo, "Parab\xe9ns! Voc\xea fez %d pontos e foi para a lista de recordistas.", pontos);
  else
    formata(texto, tamanhoTextoJogo, "Parab\xe9ns! Voc\xea fez %d pontos.", pontos);
  enviaJogador(&j, texto);
}

// Todo passo de jogo termina mostrando a palavra da posição atual.
void mostraPalavra(TJogador& j) {
  // Montada direto onde sai: é a linha de toda resposta.
  char* texto = abreLinha(&j, tamanhoTextoJogo);
  fechaLinha(montaPalavraMostrada(texto, ListaPalavras.entradas[j.ordem[j.posicao]], j.sorteio));
}

}  // namespace

void TJogador::joga(const char* texto) {
  if (ehComando(texto, "rr")) {
    mostraRecordes(*this);
    return;
  }
  if (ehComando(texto, "dd")) {
    desiste(*this);
    return;
  }

  const int32_t n = ListaPalavras.quantidade;
  // A entrada esperada é a da posição na chegada, antes de qualquer mudança.
  const char* esperada = ListaPalavras.entradas[ordem[posicao]];
  if (fase == faseSexo) {
    if (!comecaJogo(*this, texto[0])) return;
  } else if (comparaPalavra(esperada, texto) == 0) {
    acerta(*this, n);
  } else if (fase == fasePalavra) {
    erraPrimeira(*this, n);
  } else {
    erraSegunda(*this, n, esperada);
  }
  avisaSala(*this, n);
  pontuaSeAcabou(*this, n);
  mostraPalavra(*this);
}
