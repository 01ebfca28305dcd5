// gera-lista: faz uma lista de palavras para o robô a partir de um
// dicionário, uma palavra por linha, em UTF-8 ou Latin-1 (cada linha é lida
// no que ela é). A lista sai em Latin-1, da mais fácil à mais difícil, com N
// entradas espalhadas pela faixa de dificuldade pedida.
//
// A saída é escrita ao lado do destino e só então posta no lugar dele: ou o
// destino fica como estava, ou fica com a lista inteira.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bot/texto.h"
#include "ferramentas/comum/versao.h"
#include "ferramentas/gera-lista/lista.h"
#include "plataforma/arquivo.h"
#include "plataforma/erro.h"

namespace {

const char dicionarioPadrao[] = "/usr/share/dict/brazilian";
// O tamanho em que um jogo sem erro leva uns sete minutos: ver doc/gera-lista.md.
const int32_t tamanhoPadrao = 150;

// Os textos para o terminal vão em UTF-8, como os do servidor local.
void uso(FILE* saida = stderr) {
  std::fprintf(saida,
               "uso: gera-lista [-n N] [--semente S] [--faceis | --dificeis | --faixa DE-AT\xc3\x89]\n"
               "                [-d DICION\xc3\x81RIO] SA\xc3\x8d" "DA\n"
               "  -n N         quantas palavras (padr\xc3\xa3o: %d)\n"
               "  --semente S  outra escolha de palavras (padr\xc3\xa3o: 1); a mesma semente\n"
               "               d\xc3\xa1 sempre a mesma lista\n"
               "  --faceis     s\xc3\xb3 o ter\xc3\xa7o f\xc3\xa1" "cil da escala de notas (--faixa 0-33)\n"
               "  --dificeis   s\xc3\xb3 o ter\xc3\xa7o dif\xc3\xad" "cil (--faixa 67-100)\n"
               "  --faixa DE-AT\xc3\x89  a parte da escala de notas, em porcentos, da menor nota\n"
               "               do dicion\xc3\xa1rio \xc3\xa0 maior (padr\xc3\xa3o: 0-100, tudo)\n"
               "               (s\xc3\xb3 uma de --faceis, --dificeis e --faixa)\n"
               "  -d           o dicion\xc3\xa1rio (padr\xc3\xa3o: %s, do pacote wbrazilian)\n"
               "  SA\xc3\x8d" "DA         a lista para o rob\xc3\xb4 (por exemplo robo.txt)\n"
               "  --versao     a vers\xc3\xa3o; --ajuda: este texto\n",
               static_cast<int>(tamanhoPadrao), dicionarioPadrao);
}

bool leInteiro(const char* texto, unsigned long long maximo, unsigned long long* valor) {
  if (texto[0] < '0' || texto[0] > '9') return false;
  char* fim = nullptr;
  errno = 0;
  unsigned long long v = std::strtoull(texto, &fim, 10);
  if (*fim != 0 || errno == ERANGE || v > maximo) return false;
  *valor = v;
  return true;
}

bool leFaixa(const char* texto, int* de, int* ate) {
  const char* traco = std::strchr(texto, '-');
  if (traco == nullptr || traco - texto > 3) return false;
  char primeiro[4];
  std::memcpy(primeiro, texto, static_cast<size_t>(traco - texto));
  primeiro[traco - texto] = 0;
  unsigned long long a, b;
  if (!leInteiro(primeiro, 100, &a) || !leInteiro(traco + 1, 100, &b) || a >= b) return false;
  *de = static_cast<int>(a);
  *ate = static_cast<int>(b);
  return true;
}

struct TContagem {
  int64_t linhas = 0;
  int64_t porVeredito[quantidadeVereditos] = {};
  int64_t utf8 = 0;
  int64_t latin1 = 0;
};

void julgaLinha(const char* linha, int tamanho, TPalavras& palavras, TContagem& contagem,
                bool* semMemoria) {
  char palavra[maximoPalavra + 1];
  TCodificacao codificacao;
  TVeredito veredito = avaliaLinha(linha, tamanho, palavra, &codificacao);
  if (veredito == palavraVazia) return;
  contagem.linhas++;
  contagem.porVeredito[veredito]++;
  if (codificacao == codificacaoUtf8) contagem.utf8++;
  if (codificacao == codificacaoLatin1) contagem.latin1++;
  if (veredito == palavraAceita && !palavras.acrescenta(palavra)) *semMemoria = true;
}

// Lê o dicionário linha a linha. Uma linha maior que o buffer não é palavra:
// conta como longa e o resto dela é pulado. O CR LF já chega como LF; um CR
// sozinho (o fim de linha dos Macs antigos) também termina a linha.
bool leDicionario(const char* caminho, TPalavras& palavras, TContagem& contagem) {
  // Longa de propósito: uma passada só pelo arquivo, e cada linha julgada
  // e contada no mesmo lugar, na ordem em que o relatório a conta.
  TArquivoTexto arquivo;
  if (!arquivo.abreLeitura(caminho)) {
    std::fprintf(stderr, "gera-lista: n\xc3\xa3o consigo abrir o dicion\xc3\xa1rio %s: %s\n", caminho,
                 textoErro(arquivo.erro()));
    if (std::strcmp(caminho, dicionarioPadrao) == 0)
      std::fputs("gera-lista: no Debian ele vem no pacote wbrazilian "
                 "(apt-get install wbrazilian)\n",
                 stderr);
    return false;
  }
  static char bloco[65536];
  char linha[2 * maximoPalavra + 2];
  int tamanho = 0;
  bool longa = false;
  bool semMemoria = false;
  int n;
  while ((n = arquivo.le(bloco, sizeof bloco)) > 0 && !semMemoria) {
    for (int i = 0; i < n; i++) {
      char c = bloco[i];
      if (c == '\n' || c == '\r') {
        if (longa) {
          contagem.linhas++;
          contagem.porVeredito[palavraLonga]++;
        } else {
          julgaLinha(linha, tamanho, palavras, contagem, &semMemoria);
        }
        tamanho = 0;
        longa = false;
      } else if (tamanho < static_cast<int>(sizeof linha)) {
        linha[tamanho++] = c;
      } else {
        longa = true;
      }
    }
  }
  if (n < 0) {
    std::fprintf(stderr, "gera-lista: n\xc3\xa3o consigo ler o dicion\xc3\xa1rio %s: %s\n", caminho,
                 textoErro(arquivo.erro()));
    return false;
  }
  if (longa) {
    contagem.linhas++;
    contagem.porVeredito[palavraLonga]++;
  } else {
    julgaLinha(linha, tamanho, palavras, contagem, &semMemoria);
  }
  if (semMemoria) {
    std::fputs("gera-lista: mem\xc3\xb3ria insuficiente para o dicion\xc3\xa1rio\n", stderr);
    return false;
  }
  return true;
}

// Grava a lista num arquivo ao lado do destino e o põe no lugar dele. Em
// qualquer falha o temporário some e o destino fica como estava.
bool gravaLista(const char* destino, const TPalavras& palavras, const int32_t* posicoes, int32_t n,
                int notaDe, int notaAte, unsigned long long semente) {
  size_t tamanho = std::strlen(destino);
  char* temporario = static_cast<char*>(std::malloc(tamanho + 5));
  if (temporario == nullptr) {
    std::fputs("gera-lista: mem\xc3\xb3ria insuficiente\n", stderr);
    return false;
  }
  std::memcpy(temporario, destino, tamanho);
  std::memcpy(temporario + tamanho, ".tmp", 5);

  TArquivoTexto saida;
  bool certo = saida.abreEscrita(temporario);
  // O cabeçalho é um comentário para o robô; o texto, Latin-1 como a lista.
  if (certo)
    certo = saida.escreveFormatado(
        "# gera-lista: %d palavras, da mais f\xe1" "cil \xe0 mais dif\xed" "cil "
        "(notas de %d a %d, semente %llu)\n",
        static_cast<int>(n), notaDe, notaAte, semente);
  for (int32_t i = 0; i < n && certo; i++) {
    const char* palavra = palavras.palavra(posicoes[i]);
    certo = saida.escreve(palavra, static_cast<int>(std::strlen(palavra))) && saida.escreve("\n", 1);
  }
  if (certo) certo = saida.sincroniza();
  int erro = saida.erro();
  if (!saida.fecha()) {
    if (certo) erro = saida.erro();
    certo = false;
  }
  const char* falhou = temporario;
  if (certo && !substituiArquivo(temporario, destino)) {
    // O rename não passa pelo TArquivoTexto: o errno é o do sistema.
    erro = errno;
    falhou = destino;
    certo = false;
  }
  if (!certo) {
    std::fprintf(stderr, "gera-lista: n\xc3\xa3o consigo gravar %s: %s\n", falhou, textoErro(erro));
    removeArquivo(temporario);
  }
  std::free(temporario);
  return certo;
}

}  // namespace

struct TOpcoes {
  const char* dicionario;
  const char* destino;
  int32_t n;
  unsigned long long semente;
  int de, ate;
};

// As opções da linha de comando; -1 para seguir, ou o status de saída.
int leOpcoes(int argc, char** argv, TOpcoes* o) {
  o->dicionario = dicionarioPadrao;
  o->destino = nullptr;
  o->n = tamanhoPadrao;
  o->semente = 1;
  o->de = 0;
  o->ate = 100;
  // As três escolhem a mesma coisa: duas juntas são um engano, não "vale a
  // última".
  const char* faixaEscolhida = nullptr;

  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    bool temValor = i + 1 < argc;
    bool ok = true;
    unsigned long long valor = 0;
    bool escolheFaixa = std::strcmp(a, "--faceis") == 0 || std::strcmp(a, "--dificeis") == 0 ||
                        (std::strcmp(a, "--faixa") == 0 && temValor);
    if (escolheFaixa && faixaEscolhida != nullptr) {
      std::fprintf(stderr, "gera-lista: %s e %s escolhem ambas a faixa; use s\xc3\xb3 uma\n",
                   faixaEscolhida, a);
      uso();
      return 2;
    }
    if (escolheFaixa) faixaEscolhida = a;
    if (std::strcmp(a, "-n") == 0 && temValor) {
      ok = leInteiro(argv[++i], 100000000, &valor) && valor > 0;
      o->n = static_cast<int32_t>(valor);
    } else if (std::strcmp(a, "--semente") == 0 && temValor) {
      ok = leInteiro(argv[++i], ~0ull, &o->semente);
    } else if (std::strcmp(a, "--faixa") == 0 && temValor) {
      ok = leFaixa(argv[++i], &o->de, &o->ate);
    } else if (std::strcmp(a, "--faceis") == 0) {
      o->de = 0;
      o->ate = 33;
    } else if (std::strcmp(a, "--dificeis") == 0) {
      o->de = 67;
      o->ate = 100;
    } else if (std::strcmp(a, "-d") == 0 && temValor) {
      o->dicionario = argv[++i];
    } else if (std::strcmp(a, "-h") == 0 || std::strcmp(a, "--help") == 0) {
      uso();
      return 0;
    } else if (a[0] == '-' || o->destino != nullptr) {
      ok = false;
    } else {
      o->destino = a;
    }
    if (!ok) {
      std::fprintf(stderr, "gera-lista: argumento inv\xc3\xa1lido: %s\n", argv[i]);
      uso();
      return 2;
    }
  }
  if (o->destino == nullptr) {
    std::fputs("gera-lista: falta o arquivo de sa\xc3\xad" "da\n", stderr);
    uso();
    return 2;
  }
  return -1;
}

// O que o dicionário deu: quantas linhas, quantas servem, e por que as
// outras ficaram fora.
void contaDicionario(const char* dicionario, const TContagem& contagem, int32_t total, int menor, int maior,
                     int repetidas) {
  std::printf("gera-lista: %s: %lld linhas (%lld em UTF-8, %lld em Latin-1, o resto ASCII); "
              "servem %d palavras, notas de %d a %d\n",
              dicionario, static_cast<long long>(contagem.linhas),
              static_cast<long long>(contagem.utf8), static_cast<long long>(contagem.latin1),
              static_cast<int>(total), menor, maior);
  std::printf("gera-lista: fora: %lld nomes pr\xc3\xb3prios, %lld siglas, %lld sem vogal, "
              "%lld com s\xc3\xadmbolos, %lld com letras que o rob\xc3\xb4 n\xc3\xa3o dobra, "
              "%lld com letras fora do Latin-1, %lld longas demais, %d repetidas\n",
              static_cast<long long>(contagem.porVeredito[palavraNomeProprio]),
              static_cast<long long>(contagem.porVeredito[palavraSigla]),
              static_cast<long long>(contagem.porVeredito[palavraAbreviacao]),
              static_cast<long long>(contagem.porVeredito[palavraSimbolo]),
              static_cast<long long>(contagem.porVeredito[palavraLetraSemCaixa]),
              static_cast<long long>(contagem.porVeredito[palavraForaDoLatin1]),
              static_cast<long long>(contagem.porVeredito[palavraLonga]), repetidas);
}

// Palavras de menos para o -n pedido: quantas há, e na faixa.
void explicaFalta(const TOpcoes& o, int32_t total, int32_t naFaixa, int notaDe, int notaAte) {
  const char* dicionario = o.dicionario;
  int de = o.de, ate = o.ate;
  if (total == 0)
    std::fprintf(stderr, "gera-lista: o dicion\xc3\xa1rio %s n\xc3\xa3o tem nenhuma palavra que sirva\n",
                 dicionario);
  else if (de == 0 && ate == 100)
    std::fprintf(stderr,
                 "gera-lista: o dicion\xc3\xa1rio %s tem s\xc3\xb3 %d %s; "
                 "pe\xc3\xa7" "a no m\xc3\xa1ximo -n %d\n",
                 dicionario, static_cast<int>(total),
                 total == 1 ? "palavra que serve" : "palavras que servem", static_cast<int>(total));
  else
    std::fprintf(stderr,
                 "gera-lista: o dicion\xc3\xa1rio %s tem %d %s, %d delas na "
                 "faixa %d-%d%% (notas de %d a %d); pe\xc3\xa7" "a no m\xc3\xa1ximo -n %d\n",
                 dicionario, static_cast<int>(total),
                 total == 1 ? "palavra que serve" : "palavras que servem",
                 static_cast<int>(naFaixa), de, ate, notaDe,
                 notaAte, static_cast<int>(naFaixa));
}

int main(int argc, char** argv) {
  switch (pedidoInformativo(argc, argv, "gera-lista")) {
    case pedidoVersao: return 0;
    case pedidoAjuda: uso(stdout); return 0;
    case pedidoNenhum: break;
  }
  TOpcoes o;
  int status = leOpcoes(argc, argv, &o);
  if (status >= 0) return status;
  montaTabelaCaixa();
  TPalavras palavras;
  TContagem contagem;
  if (!leDicionario(o.dicionario, palavras, contagem)) return 1;
  int repetidas = palavras.ordena();
  if (repetidas < 0) {
    std::fputs("gera-lista: mem\xc3\xb3ria insuficiente para ordenar as palavras\n", stderr);
    return 1;
  }

  // A faixa é uma parte da escala de notas, da menor à maior do dicionário.
  int32_t total = palavras.quantidade();
  int menor = total > 0 ? palavras.nota(0) : 0;
  int maior = total > 0 ? palavras.nota(total - 1) : 0;
  int notaDe = menor + (maior - menor) * o.de / 100;
  int notaAte = menor + (maior - menor) * o.ate / 100;
  int32_t naFaixa = contaNaFaixa(palavras, notaDe, notaAte);
  contaDicionario(o.dicionario, contagem, total, menor, maior, repetidas);
  if (o.n > naFaixa) {
    explicaFalta(o, total, naFaixa, notaDe, notaAte);
    return 1;
  }

  int32_t* posicoes = static_cast<int32_t*>(std::malloc(static_cast<size_t>(o.n) * sizeof *posicoes));
  if (posicoes == nullptr || !escolheEntradas(palavras, notaDe, notaAte, o.n, o.semente, posicoes)) {
    std::fputs("gera-lista: mem\xc3\xb3ria insuficiente\n", stderr);
    std::free(posicoes);
    return 1;
  }
  bool certo = gravaLista(o.destino, palavras, posicoes, o.n, notaDe, notaAte, o.semente);
  if (certo)
    std::printf("gera-lista: %s: %d palavras, notas de %d a %d\n", o.destino, static_cast<int>(o.n),
                palavras.nota(posicoes[0]), palavras.nota(posicoes[o.n - 1]));
  std::free(posicoes);
  return certo ? 0 : 1;
}
