#ifndef BOT_ARVORE_H
#define BOT_ARVORE_H

// O algoritmo rubro-negro intrusivo, escrito uma vez para qualquer tipo de nó
// que tenha os campos esquerdo, direito, pai (ponteiros para o mesmo tipo) e
// cor (bit 0: 1 = preto, 0 = vermelho) e uma chave Nome16 dada pelo membro
// Chave. A árvore é só a referência à raiz que o chamador passa; nada aqui
// aloca, conta ou possui nós.
//
// Os cinco invariantes estão em bot/diretorio.h. Dois pontos pesam aqui:
// chaves iguais vão para a direita na inserção (a ordem em ordem das iguais é
// a de inserção) e a remoção troca o nó de lugar com o sucessor em vez de
// copiar chaves, porque os nós são as próprias salas e jogadores e nenhum
// ponteiro de fora pode passar a apontar outro objeto.

#include <cstdint>
#include <cstring>

#include "bot/texto.h"

template <class No, Nome16 No::*Chave>
struct TArvore {
  enum { vermelho = 0, preto = 1 };

  // Filho ausente conta como preto.
  static bool ehPreto(const No* n) { return n == nullptr || (n->cor & 1) != 0; }
  static bool ehVermelho(const No* n) { return !ehPreto(n); }
  static void pinta(No* n, uint8_t cor) { n->cor = static_cast<uint8_t>((n->cor & ~1u) | cor); }

  // Os 16 bytes comparados sem sinal, brancos de enchimento inclusive. Lidos
  // como dois inteiros de 64 bits com o primeiro byte no alto, a ordem dos
  // inteiros é a dos bytes; a comparação fica aqui dentro em vez de uma
  // chamada a memcmp por nível da descida, que pesava na busca de cada linha.
  // Uma leitura de 8 bytes e uma troca de ordem: o laço byte a byte, que o
  // compilador não reconhece, custava 24 instruções por metade em cada nível.
  static uint64_t metade(const char* p) {
    uint64_t v;
    memcpy(&v, p, sizeof v);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return v;
#else
    return __builtin_bswap64(v);
#endif
  }
  static int compara(const Nome16& a, const Nome16& b) {
    uint64_t x = metade(a), y = metade(b);
    if (x == y) {
      x = metade(a + 8);
      y = metade(b + 8);
    }
    return x < y ? -1 : (x > y ? 1 : 0);
  }

  static No* busca(No* raiz, const Nome16& chave) {
    // As metades da chave procurada saem uma vez, não a cada nível.
    const uint64_t alto = metade(chave), baixo = metade(chave + 8);
    No* n = raiz;
    while (n != nullptr) {
      const char* outra = n->*Chave;
      uint64_t x = alto, y = metade(outra);
      if (x == y) {
        x = baixo;
        y = metade(outra + 8);
        if (x == y) return n;
      }
      n = x < y ? n->esquerdo : n->direito;
    }
    return nullptr;
  }

  // O elo que aponta n: o do pai, ou a raiz.
  static No*& eloDe(No*& raiz, No* n) {
    No* p = n->pai;
    if (p == nullptr) return raiz;
    return p->esquerdo == n ? p->esquerdo : p->direito;
  }

  static void giraEsquerda(No*& raiz, No* a) {
    No* b = a->direito;
    a->direito = b->esquerdo;
    if (b->esquerdo != nullptr) b->esquerdo->pai = a;
    eloDe(raiz, a) = b;
    b->pai = a->pai;
    b->esquerdo = a;
    a->pai = b;
  }

  static void giraDireita(No*& raiz, No* a) {
    No* b = a->esquerdo;
    a->esquerdo = b->direito;
    if (b->direito != nullptr) b->direito->pai = a;
    eloDe(raiz, a) = b;
    b->pai = a->pai;
    b->direito = a;
    a->pai = b;
  }

  static void insere(No*& raiz, No* x) {
    x->esquerdo = nullptr;
    x->direito = nullptr;
    if (raiz == nullptr) {
      raiz = x;
      x->pai = nullptr;
      pinta(x, preto);
      return;
    }
    No* n = raiz;
    for (;;) {
      No*& filho = compara(x->*Chave, n->*Chave) >= 0 ? n->direito : n->esquerdo;
      if (filho == nullptr) {
        filho = x;
        x->pai = n;
        break;
      }
      n = filho;
    }
    pinta(x, vermelho);
    while (x != raiz && ehVermelho(x->pai)) {
      No* p = x->pai;
      No* g = p->pai;
      if (p == g->esquerdo) {
        No* u = g->direito;
        if (ehVermelho(u)) {
          pinta(p, preto);
          pinta(u, preto);
          pinta(g, vermelho);
          x = g;
        } else {
          if (x == p->direito) {
            x = p;
            giraEsquerda(raiz, x);
          }
          pinta(x->pai, preto);
          pinta(x->pai->pai, vermelho);
          giraDireita(raiz, x->pai->pai);
        }
      } else {
        No* u = g->esquerdo;
        if (ehVermelho(u)) {
          pinta(p, preto);
          pinta(u, preto);
          pinta(g, vermelho);
          x = g;
        } else {
          if (x == p->esquerdo) {
            x = p;
            giraDireita(raiz, x);
          }
          pinta(x->pai, preto);
          pinta(x->pai->pai, vermelho);
          giraEsquerda(raiz, x->pai->pai);
        }
      }
    }
    pinta(raiz, preto);
  }

  // Troca os lugares de z e de y, o nó mais à esquerda da subárvore direita de
  // z (sem filho esquerdo). Cada um leva o elo do pai, os filhos e a cor do
  // outro; as chaves ficam com seus donos.
  static void trocaComSucessor(No*& raiz, No* z, No* y) {
    No* zPai = z->pai;
    No* zEsquerdo = z->esquerdo;
    No* zDireito = z->direito;
    uint8_t zCor = z->cor & 1;
    No* yPai = y->pai;
    No* yDireito = y->direito;
    uint8_t yCor = y->cor & 1;

    eloDe(raiz, z) = y;
    y->pai = zPai;
    y->esquerdo = zEsquerdo;
    zEsquerdo->pai = y;
    if (yPai == z) {
      // y era o filho direito de z: z desce para debaixo dele.
      y->direito = z;
      z->pai = y;
    } else {
      y->direito = zDireito;
      zDireito->pai = y;
      yPai->esquerdo = z;
      z->pai = yPai;
    }
    z->esquerdo = nullptr;
    z->direito = yDireito;
    if (yDireito != nullptr) yDireito->pai = z;
    pinta(y, zCor);
    pinta(z, yCor);
  }

  static void retira(No*& raiz, No* z) {
    if (z->esquerdo != nullptr && z->direito != nullptr) {
      No* y = z->direito;
      while (y->esquerdo != nullptr) y = y->esquerdo;
      trocaComSucessor(raiz, z, y);
    }
    No* q = z->direito != nullptr ? z->direito : z->esquerdo;
    No* p = z->pai;
    No* s = nullptr;
    if (p == nullptr) {
      raiz = q;
    } else if (z == p->esquerdo) {
      p->esquerdo = q;
      s = p->direito;
    } else {
      p->direito = q;
      s = p->esquerdo;
    }
    if (q != nullptr) q->pai = p;
    if (ehVermelho(z)) return;
    if (q != nullptr) {
      pinta(q, preto);
      return;
    }

    // Saiu um nó preto sem filhos. x é o lugar vazio: na primeira volta o
    // próprio z, cujo pai ainda aponta p embora z já não esteja na árvore;
    // por isso o lado de x se decide pelo lado em que s está.
    No* x = z;
    for (;;) {
      No* px = x->pai;
      if (px == nullptr || ehVermelho(x)) {
        pinta(x, preto);
        return;
      }
      if (s == nullptr) s = px->esquerdo == x ? px->direito : px->esquerdo;
      if (s == px->direito) {
        if (ehVermelho(s)) {
          pinta(s, preto);
          pinta(px, vermelho);
          giraEsquerda(raiz, px);
          s = px->direito;
        }
        if (ehPreto(s->esquerdo) && ehPreto(s->direito)) {
          pinta(s, vermelho);
          x = px;
          s = nullptr;
          continue;
        }
        if (ehPreto(s->direito)) {
          pinta(s, vermelho);
          pinta(s->esquerdo, preto);
          giraDireita(raiz, s);
          s = px->direito;
        }
        pinta(s->direito, preto);
        pinta(s, px->cor & 1);
        pinta(px, preto);
        giraEsquerda(raiz, px);
        return;
      } else {
        if (ehVermelho(s)) {
          pinta(s, preto);
          pinta(px, vermelho);
          giraDireita(raiz, px);
          s = px->esquerdo;
        }
        if (ehPreto(s->esquerdo) && ehPreto(s->direito)) {
          pinta(s, vermelho);
          x = px;
          s = nullptr;
          continue;
        }
        if (ehPreto(s->esquerdo)) {
          pinta(s, vermelho);
          pinta(s->direito, preto);
          giraEsquerda(raiz, s);
          s = px->esquerdo;
        }
        pinta(s->esquerdo, preto);
        pinta(s, px->cor & 1);
        pinta(px, preto);
        giraDireita(raiz, px);
        return;
      }
    }
  }

  static No* primeiro(No* raiz) {
    No* n = raiz;
    if (n != nullptr)
      while (n->esquerdo != nullptr) n = n->esquerdo;
    return n;
  }

  static No* ultimo(No* raiz) {
    No* n = raiz;
    if (n != nullptr)
      while (n->direito != nullptr) n = n->direito;
    return n;
  }

  static No* seguinte(No* n) {
    if (n == nullptr) return nullptr;
    if (n->direito != nullptr) return primeiro(n->direito);
    while (n->pai != nullptr && n == n->pai->direito) n = n->pai;
    return n->pai;
  }

  static No* anterior(No* n) {
    if (n == nullptr) return nullptr;
    if (n->esquerdo != nullptr) return ultimo(n->esquerdo);
    while (n->pai != nullptr && n == n->pai->esquerdo) n = n->pai;
    return n->pai;
  }
};

#endif
