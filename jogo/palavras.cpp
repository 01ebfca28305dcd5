// Carga da lista de palavras: duas passagens pelo arquivo para que todas as
// entradas caibam num só bloco do tamanho exato, e a procura de repetidas
// ordenando uma cópia dos ponteiros, para que entradas fique na ordem do
// arquivo.

#include "jogo/palavras.h"

#include <cstddef>
#include <cstring>
#include <new>

#include "bot/processo.h"
#include "bot/texto.h"
#include "plataforma/arquivo.h"

TListaPalavras ListaPalavras = {0, nullptr, nullptr};

namespace {

enum TEstado { entreEntradas, comentario, naEntrada };

// O leitor de três estados. Quem chama é avisado de cada entrada que começa
// (comeca) e dos bytes que entram nela, em trechos seguidos (trecho); o fim
// de uma entrada só se percebe pelo começo da seguinte ou pelo fim do
// arquivo, que é como as duas passagens usam.
//
// Os bytes chegam em blocos de 64 KiB lidos com le, e dentro de uma entrada
// ou de um comentário o leitor anda por trechos: com uma chamada por byte,
// ler a lista custava mais que ordená-la.
class TLeitorPalavras {
public:
  explicit TLeitorPalavras(TArquivoTexto& arquivo) : arquivo(arquivo), estado(entreEntradas) {}

  template <class TPassagem>
  void percorre(TPassagem& passagem) {
    int n;
    while ((n = arquivo.le(bloco, sizeof bloco)) > 0) {
      const unsigned char* p = reinterpret_cast<const unsigned char*>(bloco);
      const unsigned char* fim = p + n;
      while (p < fim) {
        if (estado == entreEntradas) {
          unsigned char c = *p;
          if (c == '#') {
            estado = comentario;
          } else if (c > 0x20) {
            // O byte que abre a entrada é o primeiro do seu trecho.
            estado = naEntrada;
            passagem.comeca();
            continue;
          }
          p++;
        } else if (estado == comentario) {
          const void* lf = memchr(p, '\n', static_cast<size_t>(fim - p));
          if (lf == nullptr) {
            p = fim;
          } else {
            p = static_cast<const unsigned char*>(lf) + 1;
            estado = entreEntradas;
          }
        } else {
          // Da entrada vai tudo até o primeiro byte abaixo do branco, que a
          // termina e não entra em lugar nenhum.
          const unsigned char* q = p;
          while (q < fim && *q >= 0x20) q++;
          passagem.trecho(reinterpret_cast<const char*>(p), static_cast<int32_t>(q - p));
          p = q;
          if (q < fim) {
            estado = entreEntradas;
            p++;
          }
        }
      }
    }
  }

private:
  TArquivoTexto& arquivo;
  TEstado estado;
  char bloco[65536];
};

// Primeira passagem: só conta.
struct TContagem {
  int32_t palavras = 0, bytes = 0;
  void comeca() {
    palavras++;
    bytes++;  // o NUL desta entrada
  }
  void trecho(const char*, int32_t n) { bytes += n; }
};

// Segunda passagem: guarda, sem nunca passar do que a primeira contou (o
// arquivo pode ter mudado entre as duas).
struct TGuarda {
  int32_t palavrasContadas, bytesContados;
  int32_t palavras = 0, bytes = 0;
  TGuarda(int32_t p, int32_t b) : palavrasContadas(p), bytesContados(b) {}
  void fechaEntrada() {
    if (palavras == 0) return;
    if (bytes < bytesContados) ListaPalavras.bloco[bytes] = '\0';
    bytes++;
  }
  void comeca() {
    fechaEntrada();
    if (palavras < palavrasContadas) ListaPalavras.entradas[palavras] = ListaPalavras.bloco + bytes;
    palavras++;
  }
  void trecho(const char* p, int32_t n) {
    int32_t cabe = bytesContados - bytes;
    if (cabe > 0) memcpy(ListaPalavras.bloco + bytes, p, static_cast<size_t>(n < cabe ? n : cabe));
    bytes += n;
  }
};

[[noreturn]] void faltaMemoria() {
  arquivoLog->escreveFormatado("Mem\xf3ria insuficiente\n");
  encerra(1);
}

// Cada elemento dos vetores de rascunho guarda, nos mesmos 8 bytes de um
// ponteiro, a posição da entrada no bloco (32 bits bastam: o bloco tem no
// máximo 2^31 bytes) e os seus 4 primeiros bytes já com a caixa dobrada, em
// ordem de peso. Quase toda comparação se decide nesse prefixo, sem ir ao
// texto: é ir ao texto, espalhado por um bloco maior que o cache, que custava
// o tempo do início com listas grandes. O resultado é sempre o de
// comparaPalavra.
typedef uint64_t TChave;

TChave montaChave(const char* bloco, const char* entrada) {
  uint32_t prefixo = 0;
  bool acabou = false;
  for (int k = 0; k < 4; k++) {
    unsigned char c = acabou ? 0 : tabelaCaixa[static_cast<unsigned char>(entrada[k])];
    // Como em comparaPalavra, o branco termina a palavra como o NUL.
    if (c == ' ') c = 0;
    if (c == 0) acabou = true;
    prefixo = (prefixo << 8) | c;
  }
  return (static_cast<TChave>(prefixo) << 32) | static_cast<uint32_t>(entrada - bloco);
}

const char* textoDa(const char* bloco, TChave chave) { return bloco + static_cast<uint32_t>(chave); }

int comparaChaves(const char* bloco, TChave a, TChave b) {
  uint32_t pa = static_cast<uint32_t>(a >> 32), pb = static_cast<uint32_t>(b >> 32);
  if (pa != pb) return (pa > pb) - (pa < pb);
  // Prefixos iguais com o fim da palavra dentro deles: palavras iguais.
  if ((pa & 0xff) == 0) return 0;
  return comparaPalavra(textoDa(bloco, a), textoDa(bloco, b));
}

// Junta as corridas [e, fimE) e [d, fimD) em destino.
//
// Toda chave da esquerda veio de uma posição do arquivo anterior às da
// direita (a ordenação de baixo para cima junta sempre faixas vizinhas do
// vetor original), e a posição está nos 32 bits baixos da chave: comparar as
// chaves inteiras, de 64 bits, decide como comparaChaves sempre que os
// prefixos diferem ou que a palavra cabe inteira no prefixo, e no empate põe
// a esquerda primeiro, como pede a ordem estável. Só prefixos iguais de
// palavras mais longas vão ao texto.
//
// Sem desvio na escolha: qual cabeça sai é um sorteio para o preditor de
// desvios, e errar metade das vezes custava mais que comparar. A escolha é
// uma máscara, que o compilador não troca por um desvio como faria com um
// ?:, e os passos que não podem esgotar nenhuma das corridas correm sem
// conferir os limites.
TChave* junta(const char* bloco, const TChave* e, const TChave* fimE, const TChave* d, const TChave* fimD,
              TChave* destino) {
  for (;;) {
    ptrdiff_t seguros = fimE - e < fimD - d ? fimE - e : fimD - d;
    if (seguros == 0) break;
    for (; seguros > 0; seguros--) {
      TChave esquerda = *e, direita = *d;
      size_t tomaDireita = direita < esquerda;
      if (((esquerda ^ direita) >> 32) == 0 && ((esquerda >> 32) & 0xff) != 0)
        tomaDireita = comparaChaves(bloco, esquerda, direita) > 0;
      TChave mascara = 0 - static_cast<TChave>(tomaDireita);
      *destino++ = (direita & mascara) | (esquerda & ~mascara);
      d += tomaDireita;
      e += 1 - tomaDireita;
    }
  }
  // O que sobra de uma das duas vem na sua ordem.
  while (e < fimE) *destino++ = *e++;
  while (d < fimD) *destino++ = *d++;
  return destino;
}

// Merge sort de baixo para cima, estável: corridas de largura 1, 2, 4...
// juntadas duas a duas de um vetor para o outro. Devolve o vetor (a ou b)
// que terminou com os dados em ordem.
TChave* ordenaPalavras(const char* bloco, TChave* a, TChave* b, int32_t n) {
  TChave* origem = a;
  TChave* destino = b;
  for (int32_t largura = 1; largura < n; largura *= 2) {
    for (int32_t inicio = 0; inicio < n; inicio += 2 * largura) {
      int32_t meio = inicio + largura < n ? inicio + largura : n;
      int32_t fim = meio + largura < n ? meio + largura : n;
      junta(bloco, origem + inicio, origem + meio, origem + meio, origem + fim, destino + inicio);
    }
    TChave* troca = origem;
    origem = destino;
    destino = troca;
    // Sem isto largura * 2 passaria do limite de int32 em listas enormes.
    if (largura > n / 2) break;
  }
  return origem;
}

}  // namespace

void carregaPalavras() {
  TArquivoTexto arquivo;
  if (!arquivo.abreLeitura(nomePalavras)) {
    arquivoLog->escreveFormatado("Abrindo arquivo %s: %s\n", nomePalavras, strerror(arquivo.erro()));
    encerra(1);
  }

  TContagem contagem;
  {
    TLeitorPalavras leitor(arquivo);
    leitor.percorre(contagem);
  }
  const int32_t palavras1 = contagem.palavras, bytes1 = contagem.bytes;

  arquivoLog->escreveFormatado("%s: Ao todo %d palavra%s\n", nomePalavras, static_cast<int>(palavras1),
                               palavras1 == 1 ? "" : "s");
  if (palavras1 == 0) {
    arquivoLog->escreveFormatado("Deve definir pelo menos uma palavra\n");
    encerra(1);
  }

  ListaPalavras.quantidade = palavras1;
  ListaPalavras.entradas = new (std::nothrow) char*[palavras1];
  ListaPalavras.bloco = new (std::nothrow) char[bytes1];
  if (ListaPalavras.entradas == nullptr || ListaPalavras.bloco == nullptr) faltaMemoria();

  TGuarda guarda(palavras1, bytes1);
  {
    arquivo.volta();
    TLeitorPalavras leitor(arquivo);
    leitor.percorre(guarda);
    guarda.fechaEntrada();
  }
  const int32_t palavras2 = guarda.palavras, bytes2 = guarda.bytes;

  if (bytes1 != bytes2) {
    arquivoLog->escreveFormatado("Problema lendo arquivo (bytes %d != %d)\n", static_cast<int>(bytes1),
                                 static_cast<int>(bytes2));
    encerra(1);
  }
  if (palavras1 != palavras2) {
    arquivoLog->escreveFormatado("Problema lendo arquivo (palavras %d != %d)\n", static_cast<int>(palavras1),
                                 static_cast<int>(palavras2));
    encerra(1);
  }

  // Repetidas: ordena uma cópia; a ordem estável faz cada grupo de iguais sair
  // na ordem do arquivo, e cada linha nomeia todos menos o último do grupo.
  TChave* copia = new (std::nothrow) TChave[palavras1];
  TChave* apoio = new (std::nothrow) TChave[palavras1];
  if (copia == nullptr || apoio == nullptr) {
    delete[] copia;
    delete[] apoio;
    faltaMemoria();
  }
  const char* bloco = ListaPalavras.bloco;
  for (int32_t k = 0; k < palavras1; k++) copia[k] = montaChave(bloco, ListaPalavras.entradas[k]);
  TChave* ordenado = ordenaPalavras(bloco, copia, apoio, palavras1);
  bool repetida = false;
  for (int32_t k = 0; k + 1 < palavras1; k++) {
    if (comparaChaves(bloco, ordenado[k], ordenado[k + 1]) == 0) {
      arquivoLog->escreveFormatado("%s: Palavra repetida: %s\n", nomePalavras, textoDa(bloco, ordenado[k]));
      repetida = true;
    }
  }
  delete[] copia;
  delete[] apoio;
  if (repetida) encerra(1);

  arquivo.fecha();
  arquivoLog->descarrega();
}

int buscaPalavra(const char* palavra) {
  int32_t n = ListaPalavras.quantidade;
  int64_t potencia = 1;
  while (potencia < n) potencia *= 2;
  int32_t passo = static_cast<int32_t>(potencia / 2);
  int32_t i = passo;
  for (;;) {
    if (i < 0) {
      i += passo;
    } else if (i >= n) {
      i -= passo;
    } else {
      int r = comparaPalavra(ListaPalavras.entradas[i], palavra);
      if (r == 0) return i;
      if (r > 0)
        i -= passo;
      else
        i += passo;
    }
    if (passo == 0) return -1;
    passo /= 2;
  }
}

void liberaPalavras() {
  delete[] ListaPalavras.entradas;
  delete[] ListaPalavras.bloco;
  ListaPalavras.quantidade = 0;
  ListaPalavras.entradas = nullptr;
  ListaPalavras.bloco = nullptr;
}
