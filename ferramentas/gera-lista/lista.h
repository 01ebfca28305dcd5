#ifndef FERRAMENTAS_GERA_LISTA_LISTA_H
#define FERRAMENTAS_GERA_LISTA_LISTA_H

// Do gera-lista.
//
// O núcleo do gera-lista: de uma linha do dicionário a uma palavra Latin-1
// que o robô sabe julgar, a nota de dificuldade e a escolha das entradas.
//
// Quem decide o que é letra e o que conta como a mesma palavra é o próprio
// robô: tabelaCaixa e comparaPalavra (bot/texto.h), que precisam de
// montaTabelaCaixa antes de tudo. Uma palavra aceita tem só minúsculas que a
// tabela dobra (a a z e as 23 acentuadas que têm maiúscula), com hífens só
// entre duas letras, e ao menos uma vogal (o que também tira rr e dd, que o
// robô toma por pedidos e nunca aceitaria como resposta).
//
// TPalavras guarda as palavras num bloco só, terminadas por NUL; depois de
// ordena, palavra(i) vai da mais fácil à mais difícil, sem duas que o robô
// tomaria pela mesma, e nota(i) nunca desce.

#include <cstdint>

enum TVeredito {
  palavraAceita,
  palavraVazia,          // linha em branco: nem conta
  palavraForaDoLatin1,   // UTF-8 com letra que o Latin-1 não tem
  palavraSimbolo,        // algarismo, pontuação, branco no meio, hífen solto
  palavraLetraSemCaixa,  // letra Latin-1 que o robô não dobra (ñ, ß, å, ø ...)
  palavraNomeProprio,    // alguma maiúscula, sem ser toda maiúscula
  palavraSigla,          // toda maiúscula
  palavraAbreviacao,     // minúscula sem vogal (km, d), ou etc, pág ...
  palavraLonga,          // mais de maximoPalavra letras: não é palavra
  quantidadeVereditos
};

enum TCodificacao { codificacaoAscii, codificacaoUtf8, codificacaoLatin1 };

// Uma palavra cabe folgada aqui; linha maior não é palavra.
const int maximoPalavra = 64;

// Converte uma linha (sem o LF) para Latin-1 em destino (maximoPalavra + 1
// bytes), tirando brancos e CR das pontas. A linha que é UTF-8 válido e tem
// algum byte acima de 0x7F é lida como UTF-8; a que não é, como Latin-1.
// Devolve o veredito; destino só vale com palavraAceita.
TVeredito avaliaLinha(const char* linha, int tamanho, char* destino, TCodificacao* codificacao);

// Julga uma palavra já em Latin-1 (terminada por NUL).
TVeredito avaliaPalavra(const char* palavra);

// A nota de dificuldade de uma palavra aceita; doc/gera-lista.md explica cada parcela.
int notaDificuldade(const char* palavra);

class TPalavras {
 public:
  TPalavras();
  ~TPalavras();

  bool acrescenta(const char* palavra);   // false sem memória
  // Tira as repetidas (pela comparação do robô; fica a primeira lida) e
  // ordena por nota e, na mesma nota, pela ordem do robô. Devolve quantas
  // repetidas saíram, ou -1 sem memória.
  int ordena();

  int32_t quantidade() const { return total; }
  const char* palavra(int32_t i) const { return bloco + inicios[i]; }
  int nota(int32_t i) const { return notas[i]; }

 private:
  TPalavras(const TPalavras&) = delete;
  TPalavras& operator=(const TPalavras&) = delete;

  char* bloco;
  int64_t usados;
  int64_t capacidadeBloco;
  int64_t* inicios;
  int* notas;
  int32_t total;
  int32_t capacidadeInicios;
};

// Escolhe n posições de [de, ate), uma sorteada em cada uma de n fatias
// iguais e seguidas: saem em ordem crescente, espalhadas pela faixa toda, e
// a mesma semente dá sempre as mesmas. Exige 1 <= n <= ate - de.
void escolhePosicoes(int32_t de, int32_t ate, int32_t n, uint64_t semente, int32_t* posicoes);

// Quantas palavras ordenadas têm nota de notaDe a notaAte.
int32_t contaNaFaixa(const TPalavras& palavras, int notaDe, int notaAte);

// Escolhe n palavras ordenadas com nota de notaDe a notaAte, espalhadas pela
// escala de notas: cada nota da faixa leva a mesma parte de n, e a nota que
// não tem palavras bastantes dá todas as suas e deixa o resto para as
// outras. Dentro de uma nota o sorteio vai pela ordem do robô, espalhado de
// a a z. As posições saem em ordem crescente (da mais fácil à mais difícil);
// a mesma semente dá as mesmas. Exige 1 <= n <= contaNaFaixa; false sem
// memória.
bool escolheEntradas(const TPalavras& palavras, int notaDe, int notaAte, int32_t n,
                     uint64_t semente, int32_t* posicoes);

#endif
