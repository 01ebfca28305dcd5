// TBot: a montagem das linhas do servidor, os sete códigos e a única forma de
// linha que o robô manda.

#include "bot/tbot.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "bot/diretorio.h"
#include "bot/envio.h"
#include "bot/processo.h"
#include "bot/sala.h"
#include "bot/texto.h"
#include "jogo/jogador.h"
#include "jogo/palavras.h"

TBot* bot = nullptr;

namespace {

// Pula a palavra que começa em p e os brancos depois dela: o resultado é o
// começo da palavra seguinte, ou o NUL.
const char* palavraSeguinte(const char* p) {
  while (*p != 0 && *p != ' ') p++;
  while (*p == ' ') p++;
  return p;
}

// O primeiro CR ou LF em [p, fim), ou fim. Oito bytes por vez enquanto
// cabem: numa palavra x, (x - 0x01..) & ~x & 0x80.. acende o bit alto de
// cada byte nulo e, por empréstimo, talvez o de bytes mais significativos;
// lida com o primeiro byte no menos significativo, o bit aceso mais baixo é
// sempre o primeiro nulo de verdade. x é a palavra com CR ou LF virados zero.
const char* fimDeLinha(const char* p, const char* fim) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  const uint64_t uns = 0x0101010101010101ull, altos = 0x8080808080808080ull;
  while (fim - p >= 8) {
    uint64_t v;
    memcpy(&v, p, sizeof v);
    uint64_t cr = v ^ (uns * '\r'), lf = v ^ (uns * '\n');
    uint64_t achados = (((cr - uns) & ~cr) | ((lf - uns) & ~lf)) & altos;
    if (achados != 0) return p + __builtin_ctzll(achados) / 8;
    p += 8;
  }
#endif
  while (p < fim && *p != '\r' && *p != '\n') p++;
  return p;
}

// A única forma de linha que sai: o nome até o primeiro branco (no máximo
// 16), um branco, o texto, tudo cortado em limiteLinhaEnviada caracteres, e
// CR LF. Os pedaços vão direto para a fila, sem passar por um buffer.
void enviaLinha(const char* nome, const char* texto) {
  int tamanhoNome = 0;
  while (tamanhoNome < 16 && nome[tamanhoNome] != 0 && nome[tamanhoNome] != ' ') tamanhoNome++;
  const size_t cabe = static_cast<size_t>(limiteLinhaEnviada - tamanhoNome - 1);
  const TPedaco pedacos[] = {
      {nome, tamanhoNome},
      {" ", 1},
      {texto, static_cast<int>(strnlen(texto, cabe))},
      {"\r\n", 2},
  };
  bot->cEnviaPedacos(pedacos, 4);
}

// A linha aberta por abreLinha: onde começa (no anel ou na reserva), e o
// tamanho do nome que vem antes do branco.
char reservaLinha[16 + 1 + 1024 + 2];
char* linhaAberta = nullptr;
int nomeAberto = 0;
bool abertaNoAnel = false;

// Os sete códigos do servidor. Cada um recebe a linha inteira (terminada em
// NUL); sala é o nome logo depois do código, e as palavras seguintes, os
// usuários e o texto. Quem não acha o que procura descarta a linha calado.

// "S+sala": cria a sala, se o nome não é vazio e ainda não existe.
void criaSala(const char* linha) {
  Nome16 nome;
  preencheNome(nome, linha + 2, 16);
  // Sem memória para a sala, a linha se perde e nada fica criado.
  if (nome[0] != ' ' && buscaSala(nome) == nullptr) (void)new (std::nothrow) TSala(nome);
}

// "S-sala": destrói a sala e seus jogadores.
void destroiSala(const char* linha) {
  Nome16 nome;
  preencheNome(nome, linha + 2, 16);
  TSala* sala = buscaSala(nome);
  if (sala != nullptr) delete sala;
}

// "S=sala": abre o jogo na sala.
void ativaSala(const char* linha) {
  Nome16 nome;
  preencheNome(nome, linha + 2, 16);
  TSala* sala = buscaSala(nome);
  if (sala != nullptr) sala->ativa();
}

// "U+sala usuario": cria o jogador, se a sala existe e o nome não é vazio.
void criaJogador(const char* linha) {
  Nome16 nomeSala;
  preencheNome(nomeSala, linha + 2, 16);
  TSala* sala = buscaSala(nomeSala);
  if (sala == nullptr) return;
  Nome16 usuario;
  preencheNome(usuario, palavraSeguinte(linha), 16);
  if (usuario[0] == ' ') return;
  // cria devolve nulo sem memória: a linha se perde como a da sala.
  (void)TJogador::cria(usuario, sala);
}

// O fim do buffer da linha que se cumpre: até ali se pode ler o nome em
// palavras, mesmo depois do NUL.
const char* limiteLinha = nullptr;

// O jogador cujo nome começa em usuario (a segunda palavra da linha), ou
// nulo. A sala da linha não conta.
TJogador* jogadorChamado(const char* usuario) {
  Nome16 nome;
  if (limiteLinha - usuario >= 16)
    preencheNome16(nome, usuario);
  else
    preencheNome(nome, usuario, 16);
  return buscaJogador(nome);
}

// "U-... usuario": destrói o jogador.
void destroiJogador(const char* linha) {
  TJogador* jogador = jogadorChamado(palavraSeguinte(linha));
  if (jogador != nullptr) delete jogador;
}

// "Ua... antigo novo": renomeia; um novo vazio deixa o jogador sem nome.
void renomeiaJogador(const char* linha) {
  const char* antigo = palavraSeguinte(linha);
  TJogador* jogador = jogadorChamado(antigo);
  if (jogador == nullptr) return;
  Nome16 novo;
  preencheNome(novo, palavraSeguinte(antigo), 16);
  jogador->renomeia(novo);
}

// "Um... usuario texto": a jogada, se a sala do jogador está com o jogo aberto.
void jogaJogador(const char* linha) {
  const char* usuario = palavraSeguinte(linha);
  TJogador* jogador = jogadorChamado(usuario);
  if (jogador == nullptr || !jogador->sala->jogoAtivo) return;
  jogador->joga(palavraSeguinte(usuario));
}

// O código são os dois primeiros caracteres, com a caixa como vem.
constexpr int codigo(char a, char b) { return static_cast<unsigned char>(a) << 8 | static_cast<unsigned char>(b); }

// Um código novo entra aqui, com a sua função acima.
void cumpreLinha(const char* linha) {
  switch (codigo(linha[0], linha[1])) {
    case codigo('S', '+'): criaSala(linha); break;
    case codigo('S', '-'): destroiSala(linha); break;
    case codigo('S', '='): ativaSala(linha); break;
    case codigo('U', '+'): criaJogador(linha); break;
    case codigo('U', '-'): destroiJogador(linha); break;
    case codigo('U', 'a'): renomeiaJogador(linha); break;
    case codigo('U', 'm'): jogaJogador(linha); break;
    default: break;  // qualquer outro começo: a linha é ignorada
  }
}

// As linhas de uma leitura, vistas adiante da que se cumpre: cada trecho até
// um CR ou LF é achado uma vez só, aqui, e o jogador de uma linha "Um" é
// pedido ao cache em três passos, enquanto as linhas de antes se cumprem: a
// casa do atalho seis linhas antes, o registro do candidato dessa casa quatro
// antes, a janela da ordem dele (a posição e as 30 seguintes, que a escolha
// da palavra troca) duas antes. Tudo isso é dica: nada muda, e
// cada linha se cumpre na sua vez com a busca de verdade. Um candidato é lido
// só na hora do seu passo, do atalho de então, e por isso é sempre um
// jogador vivo, mesmo que uma linha do meio tenha tirado outro.
class TAdiante {
public:
  TAdiante(const char* dados, const char* fim) : cursor(dados), fim(fim), achados(0), acabou(false) {}

  // O fim do trecho k (contado desde o começo da leitura; o trecho k começa
  // onde o k - 1 acabou, um byte depois); fim quando é o último. Chamado com
  // k = 0, 1, 2, ..., uma vez cada.
  const char* fimDoTrecho(int k) {
    while (achados <= k + distanciaCasa && !acabou) acha();
    TTrecho& t = trechos[k % tamanho];
    if (k + distanciaRegistro < achados) antecipaRegistro(trechos[(k + distanciaRegistro) % tamanho]);
    if (k + distanciaOrdem < achados) antecipaOrdem(trechos[(k + distanciaOrdem) % tamanho]);
    return t.fim;
  }

private:
  enum { distanciaCasa = 6, distanciaRegistro = 4, distanciaOrdem = 2, tamanho = 8 };
  struct TTrecho {
    const char* fim;
    uint64_t espalhamento;  // 0: não é uma jogada
  };
  // O trecho que se cumpre e os achados adiante dele cabem juntos no anel.
  static_assert(tamanho > distanciaCasa, "o anel dos trechos sobrescreveria o de agora");

  void acha() {
    const char* q = fimDeLinha(cursor, fim);
    TTrecho& t = trechos[achados % tamanho];
    t.fim = q;
    t.espalhamento = espalhamentoDaJogada(cursor, q);
    if (t.espalhamento != 0) antecipaCasa(t.espalhamento);
    ++achados;
    if (q == fim) acabou = true;
    else cursor = q + 1;
  }

  // A chave do usuário de "Um<sala> <usuario> ...", lida como o cumprimento
  // a leria; 0 para outra linha. Um trecho que continua uma linha da leitura
  // anterior dá uma chave qualquer, o que só custa uma dica perdida.
  uint64_t espalhamentoDaJogada(const char* p, const char* q) const {
    while (p < q && *p == ' ') p++;
    if (q - p < 3 || p[0] != 'U' || p[1] != 'm') return 0;
    while (p < q && *p != ' ' && *p != 0) p++;
    while (p < q && *p == ' ') p++;
    if (p == q || *p == ' ' || *p == 0) return 0;
    Nome16 nome;
    if (fim - p >= 16) {
      preencheNome16(nome, p);
    } else {
      int n = 0;
      while (n < 16 && p + n < q && p[n] != ' ' && p[n] != 0) {
        nome[n] = p[n];
        n++;
      }
      for (int i = n; i < 16; ++i) nome[i] = ' ';
    }
    uint64_t h = espalhaChave(nome);
    return h != 0 ? h : 1;
  }

  static void antecipaRegistro(const TTrecho& t) {
    if (t.espalhamento == 0) return;
    // A linha do registro que a resposta toca (a parte do temporizador fica
    // na linha de antes).
    if (TJogador* j = candidatoNaCasa(t.espalhamento)) __builtin_prefetch(&j->ordem);
  }

  // A troca da escolha da palavra toca a janela à frente da posição (até 30
  // posições, três linhas), não só a da posição.
  static void antecipaOrdem(const TTrecho& t) {
    if (t.espalhamento == 0) return;
    TJogador* j = candidatoNaCasa(t.espalhamento);
    if (j == nullptr) return;
    const int32_t ultima = ListaPalavras.quantidade - 1;
    const int32_t p = j->posicao;
    __builtin_prefetch(j->ordem + p);
    __builtin_prefetch(j->ordem + (p + 15 < ultima ? p + 15 : ultima));
    __builtin_prefetch(j->ordem + (p + 30 < ultima ? p + 30 : ultima));
  }

  const char* cursor;
  const char* fim;
  int achados;  // trechos achados até agora
  bool acabou;  // o último trecho, que vai até o fim da leitura, já foi achado
  TTrecho trechos[tamanho];
};

}  // namespace

TBot::TBot(int socket) : TComunica(), tamanho(0) {
  socketLeitura = static_cast<int16_t>(socket);
  socketEscrita = static_cast<int16_t>(socket);
  linha[0] = 0;
}

TBot::~TBot() { fecha(true); }

void TBot::cEvento(char* dados, int n) {
  if (dados == nullptr) {
    if (n == 0) encerra(0);
    return;
  }
  // Por trechos, não byte a byte: o trecho até o próximo CR ou LF entra na
  // linha com uma cópia só. Os brancos iniciais caem, e de cada linha só as
  // maximoLinhaRecebida primeiras posições ficam.
  const char* p = dados;
  const char* fim = dados + n;
  TAdiante adiante(dados, fim);
  for (int k = 0; p < fim; ++k) {
    const char* q = adiante.fimDoTrecho(k);
    if (tamanho == 0)
      while (p < q && *p == ' ') p++;
    int copia = static_cast<int>(q - p);
    if (copia > maximoLinhaRecebida - tamanho) copia = maximoLinhaRecebida - tamanho;
    memcpy(linha + tamanho, p, static_cast<size_t>(copia));
    tamanho += copia;
    if (q == fim) break;
    p = q + 1;
    // Linha de um caractere não é cumprida nem descartada: ele fica e a
    // próxima linha se junta atrás dele.
    if (tamanho < 2) continue;
    linha[tamanho] = 0;
    tamanho = 0;
    limiteLinha = linha + sizeof linha;
    cumpreLinha(linha);
  }
}

void TBot::normalizaLinha() {
  // Só as maximoLinhaRecebida primeiras posições contam, haja NUL ou não.
  int origem = 0;
  while (origem < maximoLinhaRecebida && linha[origem] != 0 && linha[origem] != ' ') origem++;
  while (origem < maximoLinhaRecebida && linha[origem] == ' ') origem++;
  int destino = origem;
  char anterior = 0;
  while (origem < maximoLinhaRecebida && linha[origem] != 0) {
    char c = linha[origem++];
    if (c == ' ' && anterior == ' ') continue;
    anterior = c;
    linha[destino++] = static_cast<char>(tabelaCaixa[static_cast<unsigned char>(c)]);
  }
  linha[destino] = 0;
}

void enviaSala(TSala* sala, const char* texto) { enviaLinha(sala->nome, texto); }

// A chave guarda sempre o mesmo nome que nome, e está na linha do registro
// que a resposta já trouxe ao cache.
void enviaJogador(TJogador* jogador, const char* texto) { enviaLinha(jogador->chave, texto); }

char* abreLinha(TJogador* jogador, int capacidade) {
  if (capacidade > 1024) capacidade = 1024;
  const char* nome = jogador->chave;
  int tamanhoNome = 0;
  while (tamanhoNome < 16 && nome[tamanhoNome] != ' ') tamanhoNome++;
  // O nome, o branco, o texto e o CR LF, que toma o lugar do NUL e mais um.
  char* destino = bot->lugarNaFila(tamanhoNome + 1 + capacidade + 1);
  abertaNoAnel = destino != nullptr;
  if (!abertaNoAnel) destino = reservaLinha;
  memcpy(destino, nome, static_cast<size_t>(tamanhoNome));
  destino[tamanhoNome] = ' ';
  linhaAberta = destino;
  nomeAberto = tamanhoNome;
  return destino + tamanhoNome + 1;
}

void fechaLinha(char* fim) {
  char* texto = linhaAberta + nomeAberto + 1;
  // O corte de enviaLinha. O texto não tem NUL antes de fim: o tamanho já
  // se sabe, sem procurá-lo.
  const ptrdiff_t cabe = limiteLinhaEnviada - nomeAberto - 1;
  char* fimTexto = fim - texto < cabe ? fim : texto + cabe;
  fimTexto[0] = '\r';
  fimTexto[1] = '\n';
  const int tamanhoLinha = static_cast<int>(fimTexto + 2 - linhaAberta);
  if (abertaNoAnel)
    bot->confirmaNaFila(tamanhoLinha);
  else
    bot->cEnvia(linhaAberta, tamanhoLinha);
  linhaAberta = nullptr;
}

void enviaTodasSalas(const char* texto) {
  for (TSala* sala = primeiraSala(); sala != nullptr; sala = salaSeguinte(sala)) enviaSala(sala, texto);
}
