// TComunica: estado inicial, listas de nível, fechamento e troca de modo e nível.

#include <gtest/gtest.h>

#include <vector>

#include "testes/apoio_comunica.h"

DEFINE_ROTEIRO;

namespace {

const int falso = 1000;

std::vector<TComunica*> lista(int nivel) {
  std::vector<TComunica*> v;
  TComunica* anterior = nullptr;
  for (TComunica* c = primeiros[nivel]; c != nullptr; c = c->proximo) {
    EXPECT_EQ(c->anterior, anterior);
    EXPECT_EQ(c->nivel, nivel);
    anterior = c;
    v.push_back(c);
  }
  EXPECT_EQ(ultimos[nivel], anterior);
  return v;
}

class Conexao : public ArcaboucoLimpo {};

TEST_F(Conexao, NasceFechadaNaFrenteDoNivelQuatro) {
  segundoAtual = 77;
  TComunica a;
  TComunica b;
  EXPECT_FALSE(faltaIniciar);
  EXPECT_EQ(b.socketEscrita, -1);
  EXPECT_EQ(b.socketLeitura, -1);
  EXPECT_FALSE(b.falhou);
  EXPECT_EQ(b.leModo(), 4);
  EXPECT_EQ(b.leNivel(), 4);
  EXPECT_EQ(b.inicioFila, 0);
  EXPECT_EQ(b.fimFila, 0);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(b.marcas[k], -1);
  EXPECT_EQ(b.segundoMarcas, 77u);
  EXPECT_EQ(b.enderecoFila(), b.fila);
  EXPECT_EQ(lista(4), std::vector<TComunica*>({&b, &a}));
}

TEST_F(Conexao, MudaModoNivel) {
  TComunica a, b, c;
  struct {
    TComunica* conexao;
    uint8_t modo;
    uint8_t nivel;
    int modoDepois;
    int nivelDepois;
  } passos[] = {
    {&a, 255, 2, 4, 2},   // modo inválido fica, nível muda
    {&b, 3, 9, 3, 4},     // nível inválido fica, modo muda
    {&c, 0, 2, 0, 2},     // entra no fim da lista 2
    {&c, 5, 2, 5, 2},     // mesmo nível: só o modo
  };
  for (auto& p : passos) {
    p.conexao->mudaModoNivel(p.modo, p.nivel);
    EXPECT_EQ(p.conexao->leModo(), p.modoDepois);
    EXPECT_EQ(p.conexao->leNivel(), p.nivelDepois);
  }
  EXPECT_EQ(lista(2), std::vector<TComunica*>({&a, &c}));
  EXPECT_EQ(lista(4), std::vector<TComunica*>({&b}));
}

TEST_F(Conexao, DestruirDesligaDeQualquerPosicao) {
  TComunica* v[4];
  for (auto& c : v) c = new TComunica;   // lista: v3 v2 v1 v0
  delete v[2];                            // do meio
  EXPECT_EQ(lista(4), std::vector<TComunica*>({v[3], v[1], v[0]}));
  delete v[3];                            // o primeiro
  delete v[0];                            // o último
  EXPECT_EQ(lista(4), std::vector<TComunica*>({v[1]}));
  delete v[1];
  EXPECT_EQ(primeiros[4], nullptr);
  EXPECT_EQ(ultimos[4], nullptr);
}

TEST_F(Conexao, DestruirOuMoverAvancaAPassadaEmCurso) {
  TComunica a, b;   // lista: b a
  conexaoAtual[4] = &b;
  conexaoSeguinte[4] = &b;
  {
    TComunica* temporaria = new TComunica;   // lista: t b a
    conexaoAtual[4] = temporaria;
    conexaoSeguinte[4] = temporaria;
    delete temporaria;
    EXPECT_EQ(conexaoAtual[4], nullptr);
    EXPECT_EQ(conexaoSeguinte[4], &b);
  }
  conexaoAtual[4] = &b;
  b.mudaModoNivel(4, 1);
  EXPECT_EQ(conexaoSeguinte[4], &a);
  EXPECT_EQ(conexaoAtual[4], &b);   // mover não mexe na atual
  conexaoAtual[4] = nullptr;
  conexaoSeguinte[4] = nullptr;
}

TEST_F(Conexao, Fecha) {
  struct {
    int modo;
    bool descarregar;
    int leitura;          // socket de leitura (o de escrita é sempre falso)
    int enviosEsperados;
    std::vector<int> fechados;
  } casos[] = {
    {4, true, falso, 1, {falso}},             // um socket só: fechado uma vez
    {4, false, falso, 0, {falso}},
    {5, true, falso, 0, {falso}},             // retido: descarta sem enviar
    {4, true, falso + 1, 1, {falso, falso + 1}},
    {4, true, -1, 1, {falso}},
  };
  for (auto& c : casos) {
    r.fechados.clear();
    r.chamadasEnvia = 0;
    r.envia = [](int, const char*, int n) { return n; };
    segundoAtual = 5;
    TComunica k;
    k.socketEscrita = falso;
    k.socketLeitura = static_cast<int16_t>(c.leitura);
    k.mudaModoNivel(static_cast<uint8_t>(c.modo), 255);
    segundoAtual = 6;
    ASSERT_TRUE(k.cEnvia("abc", 3));
    k.falhou = true;
    segundoAtual = 9;
    k.fecha(c.descarregar);
    EXPECT_EQ(r.chamadasEnvia, c.enviosEsperados) << c.modo << c.descarregar;
    EXPECT_EQ(r.fechados, c.fechados) << c.modo << c.descarregar << c.leitura;
    EXPECT_EQ(k.socketEscrita, -1);
    EXPECT_EQ(k.socketLeitura, -1);
    EXPECT_EQ(k.inicioFila, 0);
    EXPECT_EQ(k.fimFila, 0);
    EXPECT_EQ(k.marcas[0], -1);
    EXPECT_EQ(k.segundoMarcas, 9u);
    EXPECT_FALSE(k.falhou);
    EXPECT_EQ(primeiros[4], &k);   // fechada continua na lista
    EXPECT_EQ(k.leModo(), c.modo);
  }
}

TEST_F(Conexao, DestruirEnviaOQueOSocketAceita) {
  r.envia = [](int, const char*, int) { return 2; };
  TComunica* k = new TComunica;
  k->socketEscrita = k->socketLeitura = falso;
  ASSERT_TRUE(k->cEnvia("abcd", 4));
  delete k;
  EXPECT_EQ(r.enviado, "ab");   // uma tentativa só, sem esperar
  EXPECT_EQ(r.fechados, std::vector<int>({falso}));
}

}  // namespace
