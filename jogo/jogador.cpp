#include "jogo/jogador.h"

#include <cstdlib>
#include <new>

#include "bot/diretorio.h"
#include "bot/envio.h"
#include "bot/sala.h"
#include "jogo/palavras.h"

// 256 registros por bloco: uma página cobre uns vinte jogadores, e um bloco
// pela metade desperdiça pouco perto das ordens que os acompanham. A fase 32
// põe esquerdo, direito e chave (bytes 32 a 92 do registro) numa só linha de
// cache: cada nível da descida do diretório toca uma linha, não duas.
static_assert(alignof(TJogador) <= sizeof(void*), "registro desalinhado na reserva");
TReserva reservaJogadores(sizeof(TJogador), 256, 32);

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
  int32_t n = ListaPalavras.quantidade > 0 ? ListaPalavras.quantidade : 0;
  int32_t* ordemNova = new (std::nothrow) int32_t[n > 0 ? n : 1];
  if (ordemNova == nullptr) return nullptr;
  TJogador* jogador = new (std::nothrow) TJogador(nomeJogador, salaJogador, ordemNova);
  if (jogador == nullptr) {
    delete[] ordemNova;
    return nullptr;
  }
  return jogador;
}

TJogador::TJogador(const Nome16& nomeJogador, TSala* salaJogador, int32_t* ordemAlocada)
    : esquerdo(nullptr), direito(nullptr), ordem(nullptr), posicao(0), ultima(-1), sala(nullptr),
      nivel(0.0), fase(faseSexo), sorteio(0), sexo('o'), terminou(false), acertos(0), erros(0),
      cor(0), pai(nullptr), anterior(nullptr), proximo(nullptr), inicio(0) {
  preencheNome(nome, nomeJogador, 16);
  preencheNome(chave, nomeJogador, 16);
  insereJogador(this);

  sala = salaJogador;
  anterior = nullptr;
  proximo = sala->jogadores;
  sala->jogadores = this;
  if (proximo != nullptr) proximo->anterior = this;

  if (sala->jogoAtivo) {
    enviaJogador(this, "A qualquer momento tecle RR para ver os r\xe9" "cordes ou DD para desistir");
    enviaJogador(this, "Voc\xea \xe9 homem ou mulher? Tecle O ou A.");
  }

  // A ordem começa como a identidade: cada janela de 30 posições guarda as
  // entradas do arquivo na mesma faixa, e as trocas nunca saem da janela.
  ordem = ordemAlocada;
  posicao = 0;
  ultima = -1;
  for (int32_t i = 0; i < ListaPalavras.quantidade; ++i) ordem[i] = i;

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
  delete[] ordem;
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
    posicao = rand() % n;
    sorteio = static_cast<uint8_t>(rand() & 0xff);
    return;
  }

  int32_t p = f + rand() % (b - f);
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
  sorteio = static_cast<uint8_t>(rand() & 0xff);
}

void TJogador::embaralha() {
  int32_t n = ListaPalavras.quantidade;
  for (int32_t i = 0; i < n; ++i) {
    int32_t j = rand() % n;
    if (j != i) {
      int32_t troca = ordem[i];
      ordem[i] = ordem[j];
      ordem[j] = troca;
    }
  }
}
