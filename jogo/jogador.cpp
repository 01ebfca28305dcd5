#include "jogo/jogador.h"

#include <cstdlib>
#include <new>

#include "bot/diretorio.h"
#include "bot/envio.h"
#include "bot/sala.h"
#include "jogo/dialogo.h"
#include "jogo/palavras.h"
#include "plataforma/sorteio.h"

// A fase 32 põe o começo dos campos do jogador (byte 32 do registro, depois
// da parte do temporizador) no começo de uma linha de cache: a primeira
// linha leva tudo o que uma resposta toca no registro (jogador.h). Num bloco de 2 MiB cabem uns dez mil
// jogadores.
static_assert(alignof(TJogador) <= sizeof(void*), "registro desalinhado na reserva");
TReserva reservaJogadores(sizeof(TJogador), 32);

// As ordens, de 4 bytes por palavra, começam cada uma numa linha: as 30
// posições de uma janela caem em duas linhas. O tamanho só se conhece depois
// de carregaPalavras: cada jogador criado o acerta (configura), e até o
// primeiro vale o de uma lista vazia.
TReserva reservaOrdens(sizeof(int32_t), 0);

void* TJogador::operator new(std::size_t tamanho, const std::nothrow_t&) noexcept {
  // Uma classe derivada maior não cabe nas casas da reserva.
  if (tamanho != sizeof(TJogador)) return ::operator new(tamanho, std::nothrow);
  return reservaJogadores.pega();
}

void TJogador::operator delete(void* registro, std::size_t tamanho) noexcept {
  if (tamanho != sizeof(TJogador)) {
    ::operator delete(registro);
    return;
  }
  reservaJogadores.devolve(registro);
}

TJogador* TJogador::cria(const Nome16& nomeJogador, TSala* salaJogador) {
  // As duas alocações vêm antes de qualquer efeito do construtor (diretório,
  // lista da sala, textos enviados): se uma falta, nada ficou pela metade e
  // quem chamou só descarta a linha.
  // Uma lista vazia ainda ganha uma casa, como se tivesse uma palavra.
  int32_t n = ListaPalavras.quantidade > 0 ? ListaPalavras.quantidade : 1;
  // As ordens vivas têm o tamanho da lista em que nasceram: com outra lista
  // na mão, só depois que todas saírem a reserva muda de tamanho.
  if (!reservaOrdens.configura(sizeof(int32_t) * static_cast<size_t>(n))) return nullptr;
  int32_t* ordemNova = static_cast<int32_t*>(reservaOrdens.pega());
  if (ordemNova == nullptr) return nullptr;
  TJogador* jogador = new (std::nothrow) TJogador(nomeJogador, salaJogador, ordemNova);
  if (jogador == nullptr) {
    reservaOrdens.devolve(ordemNova);
    return nullptr;
  }
  return jogador;
}

TJogador::TJogador(const Nome16& nomeJogador, TSala* salaJogador, int32_t* ordemAlocada)
    : ordem(nullptr), sala(nullptr), nivel(0.0), posicao(0), ultima(-1), acertos(0), erros(0),
      fase(faseSexo), sorteio(0), sexo('o'), terminou(false), cor(0), esquerdo(nullptr),
      direito(nullptr), pai(nullptr), anterior(nullptr), proximo(nullptr), inicio(0) {
  preencheNome(nome, nomeJogador, 16);
  preencheNome(chave, nomeJogador, 16);
  insereJogador(this);

  sala = salaJogador;
  anterior = nullptr;
  proximo = sala->jogadores;
  sala->jogadores = this;
  if (proximo != nullptr) proximo->anterior = this;

  if (sala->jogoAtivo) {
    enviaJogador(this, textoAbertura);
    enviaJogador(this, perguntaSexo);
  }

  // A ordem começa como a identidade: cada janela de 30 posições guarda as
  // entradas do arquivo na mesma faixa, e as trocas nunca saem da janela.
  ordem = ordemAlocada;
  posicao = 0;
  ultima = -1;
  // A quantidade numa local: lida do global a cada volta (a escrita em ordem
  // poderia mudá-la, para o compilador), o laço não vira instruções vetoriais.
  const int32_t n = ListaPalavras.quantidade;
  for (int32_t i = 0; i < n; ++i) ordem[i] = i;

  fase = faseSexo;
  erros = 0;
  acertos = 0;
  nivel = 0.0;
  terminou = false;
}

TJogador::~TJogador() {
  retiraJogador(this);
  if (anterior != nullptr)
    anterior->proximo = proximo;
  else if (sala != nullptr)
    sala->jogadores = proximo;
  if (proximo != nullptr) proximo->anterior = anterior;
  sala = nullptr;
  proximo = nullptr;
  anterior = nullptr;
  reservaOrdens.devolve(ordem);
  ordem = nullptr;
}

// O jogador nunca arma seu temporizador.
void TJogador::expira() {}

void TJogador::renomeia(const Nome16& novo) {
  // Sai e volta ao diretório: a chave muda de lugar na árvore.
  retiraJogador(this);
  preencheNome(nome, novo, 16);
  preencheNome(chave, novo, 16);
  insereJogador(this);
}

void TJogador::escolhePalavra() {
  int32_t n = ListaPalavras.quantidade;
  int32_t l = static_cast<int32_t>(nivel);
  int32_t a = (l / 40) * 30;
  int32_t b = a + 30;
  if (b > n) b = n;
  int32_t f = (posicao >= a && posicao < b) ? posicao : a;

  if (f < 0 || f >= b) {
    // Nível além da lista inteira: qualquer posição serve e a ordem fica.
    posicao = sorteia() % n;
    sorteio = static_cast<uint8_t>(sorteia() & 0xff);
    return;
  }

  int32_t p = f + sorteia() % (b - f);
  // Evita repetir de imediato a palavra que acabou de ser pedida, salvo
  // quando ela está na última posição da janela.
  if (p == ultima) {
    p = p + 1;
    if (p >= b) p = f;
  }
  ultima = f;
  posicao = f;
  int32_t troca = ordem[f];
  ordem[f] = ordem[p];
  ordem[p] = troca;
  sorteio = static_cast<uint8_t>(sorteia() & 0xff);
}

void TJogador::embaralha() {
  int32_t n = ListaPalavras.quantidade;
  for (int32_t i = 0; i < n; ++i) {
    int32_t j = sorteia() % n;
    if (j != i) {
      int32_t troca = ordem[i];
      ordem[i] = ordem[j];
      ordem[j] = troca;
    }
  }
}
