// Laço de eventos: a passada de leitura sobre sockets reais e de mentira, o
// esvaziamento, os conjuntos das duas esperas, o relógio e a parada.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "testes/apoio_comunica.h"

DEFINE_ROTEIRO;

namespace {

const int falso = 1000;

std::vector<int> socketsDe(const TConjuntoSockets* c) {
  std::vector<int> v(c->sockets, c->sockets + c->quantidade);
  std::sort(v.begin(), v.end());
  return v;
}

TConjuntoSockets conjunto(std::initializer_list<int> sockets) {
  TConjuntoSockets c;
  limpaConjunto(&c);
  for (int s : sockets) incluiConjunto(&c, s);
  return c;
}

class Laco : public ArcaboucoLimpo {
protected:
  // Uma espera registrada: os conjuntos que recebeu e o limite.
  struct TEspera {
    std::vector<int> leitura;
    std::vector<int> escrita;
    long segundos;
    long micro;
  };
  // A espera de mentira anota e não acha nada; na chamada paraNa, pede parada.
  void roteiraEsperas(int paraNa) {
    r.espera = [this, paraNa](TConjuntoSockets* l, TConjuntoSockets* e, long s, long u) {
      esperas.push_back({socketsDe(l), socketsDe(e), s, u});
      limpaConjunto(l);
      limpaConjunto(e);
      if (static_cast<int>(esperas.size()) == paraNa) pedeParada();
      if (aoEsperar) aoEsperar(static_cast<int>(esperas.size()));
      return 0;
    };
  }
  std::vector<TEspera> esperas;
  std::function<void(int)> aoEsperar;
};

TEST_F(Laco, RajadaEmPedacosDe2048EParQueFecha) {
  TPar par = criaPar();
  ASSERT_GE(par.b, 0);
  socketNaoBloqueante(par.a);
  TConexaoTeste k(par.a);
  std::string rajada;
  for (int i = 0; i < 5000; ++i) rajada += static_cast<char>(i % 251);
  ASSERT_EQ(enviaSocketSistema(par.b, rajada.data(), 5000), 5000);
  TConjuntoSockets lidos = conjunto({par.a});
  ASSERT_EQ(esperaSocketsSistema(&lidos, nullptr, 10, 0), 1);

  despachaLeituras(&lidos, 6);
  ASSERT_EQ(k.eventos.size(), 3u);
  std::string juntos;
  int tamanhos[] = {2048, 2048, 904};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(k.eventos[i].tamanho, tamanhos[i]);
    EXPECT_EQ(k.eventos[i].nivel, 4);
    juntos += k.eventos[i].dados;
  }
  EXPECT_EQ(juntos, rajada);
  EXPECT_EQ(nivelAtual, 6);

  fechaSocketSistema(par.b);
  k.acao = [](TConexaoTeste* c, char*, int) {
    EXPECT_EQ(c->socketEscrita, -1);
    EXPECT_EQ(c->socketLeitura, -1);
  };
  lidos = conjunto({par.a});
  ASSERT_EQ(esperaSocketsSistema(&lidos, nullptr, 10, 0), 1);
  despachaLeituras(&lidos, 6);
  ASSERT_EQ(k.eventos.size(), 4u);
  EXPECT_TRUE(k.eventos[3].nulo);
  EXPECT_EQ(k.eventos[3].tamanho, 0);
  EXPECT_EQ(primeiros[4], &k);
}

TEST_F(Laco, EnvioQueFalhouERelatadoSemNadaChegar) {
  TConexaoTeste k(falso);
  r.envia = [](int, const char*, int) { return resultadoErro; };
  ASSERT_TRUE(k.cEnvia("abc", 3));
  EXPECT_FALSE(k.descarrega());
  EXPECT_TRUE(k.eventos.empty());
  TConjuntoSockets nada = conjunto({});
  despachaLeituras(&nada, 4);   // o nível 4 fica de fora: ainda nada
  EXPECT_TRUE(k.eventos.empty());
  despachaLeituras(&nada, 5);
  ASSERT_EQ(k.eventos.size(), 1u);
  EXPECT_TRUE(k.eventos[0].nulo);
  EXPECT_EQ(k.eventos[0].tamanho, 0);
  EXPECT_EQ(k.socketLeitura, -1);
  EXPECT_EQ(r.fechados, std::vector<int>({falso}));
}

// Lista do nível 4: c b a (mais nova primeiro) e d, movida para lá, no fim.
// c destrói b; a destrói a si mesma depois de ler 2048 bytes.
TEST_F(Laco, PassadaSobreviveADestruicoes) {
  TConexaoTeste* a = new TConexaoTeste(falso);
  TConexaoTeste* b = new TConexaoTeste(falso + 1);
  TConexaoTeste* c = new TConexaoTeste(falso + 2);
  TConexaoTeste* d = new TConexaoTeste(falso + 3);
  d->mudaModoNivel(4, 2);
  d->mudaModoNivel(4, 4);
  std::vector<int> lidosEmOrdem;
  r.recebe = [&](int s, char* buffer, int tamanho) {
    lidosEmOrdem.push_back(s);
    std::fill(buffer, buffer + tamanho, 'r');
    return s == falso ? 2048 : 10;
  };
  c->acao = [&](TConexaoTeste*, char*, int) {
    delete b;
    b = nullptr;
  };
  a->acao = [&](TConexaoTeste* eu, char*, int) {
    delete eu;
    a = nullptr;
  };
  TConjuntoSockets lidos = conjunto({falso, falso + 1, falso + 2, falso + 3});
  despachaLeituras(&lidos, 6);
  EXPECT_EQ(lidosEmOrdem, std::vector<int>({falso + 2, falso, falso + 3}));
  EXPECT_EQ(c->eventos.size(), 1u);
  EXPECT_EQ(d->eventos.size(), 1u);
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(primeiros[4], c);
  EXPECT_EQ(c->proximo, d);
  delete c;
  delete d;
}

// x (nível 2) lê 2048 bytes e, no seu evento, manda por y (modo 2) um
// cEnvia que espera; durante a espera, z (nível 0) destrói x. A passada do
// nível 2 não pode ler x de novo: a espera não pode ter trocado o registro
// da conexão atual do nível 2 pelo de y.
TEST_F(Laco, EsperaDentroDeEventoNaoEnganaAPassadaDeFora) {
  TConexaoTeste* x = new TConexaoTeste(falso);
  TConexaoTeste y(falso + 1);
  TConexaoTeste z(falso + 2);
  x->mudaModoNivel(4, 2);
  y.mudaModoNivel(2, 3);
  z.mudaModoNivel(4, 0);
  y.socketLeitura = -1;
  bool aceita = false;
  r.envia = [&](int, const char*, int n) { return aceita ? n : resultadoBloqueio; };
  std::string cheio(2044, 'c');   // sobram 3 bytes: "depois" não cabe
  ASSERT_TRUE(y.cEnvia(cheio.data(), 2044));
  int leiturasDeX = 0;
  r.recebe = [&](int s, char* b, int n) {
    if (s == falso) ++leiturasDeX;
    std::fill(b, b + n, 'r');
    return s == falso ? 2048 : 1;
  };
  int esperasFeitas = 0;
  r.espera = [&](TConjuntoSockets* l, TConjuntoSockets* e, long, long) {
    ++esperasFeitas;
    limpaConjunto(l);
    limpaConjunto(e);
    if (esperasFeitas == 1) {
      incluiConjunto(l, falso + 2);   // z tem dados
    } else {
      aceita = true;
      incluiConjunto(e, falso + 1);   // y pode enviar
    }
    return 1;
  };
  bool enviou = false;
  x->acao = [&](TConexaoTeste*, char*, int) { enviou = y.cEnvia("depois", 6); };
  z.acao = [&](TConexaoTeste*, char*, int) {
    delete x;
    x = nullptr;
  };
  TConjuntoSockets lidos = conjunto({falso});
  despachaLeituras(&lidos, 6);
  EXPECT_EQ(x, nullptr);
  EXPECT_TRUE(enviou);
  EXPECT_EQ(leiturasDeX, 1);
  EXPECT_EQ(esperasFeitas, 2);
  EXPECT_EQ(r.enviado, cheio);
  EXPECT_EQ(y.fimFila, 2044 + 6 - 2048);
}

TEST_F(Laco, EsvaziarSoAvisaQuandoOLacoEnvia) {
  TConexaoTeste k(falso);
  r.envia = [](int, const char*, int) { return resultadoBloqueio; };
  std::string muito(2000, 'm');
  ASSERT_TRUE(k.cEnvia(muito.data(), 2000));
  r.envia = [](int, const char*, int n) { return n; };
  r.enviaDuas = [](int, const char*, int a, const char*, int b) { return a + b; };
  std::string fim(100, 'f');
  ASSERT_TRUE(k.cEnvia(fim.data(), 100));   // cEnvia esvaziou a fila antiga: sem aviso
  EXPECT_EQ(r.enviado, muito);
  TConexaoTeste fechada(falso + 1);
  ASSERT_TRUE(fechada.cEnvia("x", 1));
  fechada.fecha(true);               // fecha também esvazia: sem aviso
  EXPECT_TRUE(k.eventos.empty());
  roteiraEsperas(4);
  lacoEventos();
  ASSERT_EQ(k.eventos.size(), 1u);   // uma vez, na primeira volta
  EXPECT_TRUE(k.eventos[0].nulo);
  EXPECT_EQ(k.eventos[0].tamanho, 1);
  EXPECT_EQ(k.eventos[0].nivel, 4);
  EXPECT_TRUE(fechada.eventos.empty());
  EXPECT_EQ(r.enviado, muito + "x" + fim);
}

// A fila que enche no meio de uma leitura é esvaziada ali, com o socket
// segurado; a drenagem do fim da volta manda o resto e solta. Fora de evento,
// nada fica segurado. A passada solta no meio quando juntou a metade do que
// a anterior esvaziou (entre um anel e 32 KiB). Os bytes são os mesmos, na
// mesma ordem.
TEST_F(Laco, EsvaziamentosDaPassadaSaemJuntos) {
  TConexaoTeste k(falso);
  r.envia = [](int, const char*, int n) { return n; };
  r.enviaDuas = [](int, const char*, int a, const char*, int b) { return a + b; };
  std::string antes(2000, 'a');
  ASSERT_TRUE(k.cEnvia(antes.data(), 2000));
  ASSERT_TRUE(k.cEnvia(antes.data(), 100));   // fora de evento: esvazia sem segurar
  EXPECT_EQ(r.passos, "e");
  r.passos.clear();

  bool lido = false;
  r.recebe = [&](int, char* b, int n) {
    if (lido) return resultadoBloqueio;
    lido = true;
    std::memset(b, 'r', static_cast<size_t>(n));
    return 10;
  };
  std::string esperado;
  k.acao = [&](TConexaoTeste* c, char* dados, int) {
    if (dados == nullptr) return;
    for (int i = 0; i < 50; ++i) {
      std::string linha = std::to_string(i) + std::string(90, 'x') + "\r\n";
      ASSERT_TRUE(c->cEnvia(linha.data(), static_cast<int>(linha.size())));
      esperado += linha;
    }
  };
  int chamadas = 0;
  r.espera = [&](TConjuntoSockets* l, TConjuntoSockets* e, long, long) {
    ++chamadas;
    limpaConjunto(e);
    limpaConjunto(l);
    if (chamadas == 2) incluiConjunto(l, falso);
    if (chamadas == 4) pedeParada();
    return chamadas == 2 ? 1 : 0;
  };
  lacoEventos();
  // A primeira volta manda os 100 bytes que ficaram (deram a volta no anel);
  // a segunda lê e enche a fila duas vezes (4600 bytes num anel de 2047):
  // depois da passada anterior de 2100 bytes, os dois esvaziamentos (4048)
  // passam de um anel e soltam; o resto sai no fim, já solto.
  EXPECT_EQ(r.passos, "dSedsd");
  EXPECT_EQ(r.enviado, antes + antes.substr(0, 100) + esperado);
  EXPECT_FALSE(k.segurado);
  EXPECT_EQ(k.inicioFila, k.fimFila);

  // Passadas longas (80.000 bytes, 40 esvaziamentos de 2000): a que vem
  // depois da de 4600 bytes solta a cada dois esvaziamentos (a metade, 2300,
  // pede dois); a seguinte, depois de uma de 80.000, a cada 32 KiB (a metade,
  // 40.000, passa do teto), e segura de novo no esvaziamento seguinte.
  k.acao = [&](TConexaoTeste* c, char* dados, int) {
    if (dados == nullptr) return;
    for (int i = 0; i < 800; ++i) {
      std::string linha = std::to_string(i % 10) + std::string(97, 'y') + "\r\n";
      ASSERT_TRUE(c->cEnvia(linha.data(), static_cast<int>(linha.size())));
      esperado += linha;
    }
  };
  const struct {
    size_t seguras, solturas;
  } passadas[] = {{20, 20}, {3, 3}};
  for (const auto& p : passadas) {
    r.passos.clear();
    r.enviado.clear();
    esperado.clear();
    lido = false;
    chamadas = 0;
    lacoEventos();
    EXPECT_EQ(r.enviado, esperado);
    size_t solturas = 0, seguras = 0;
    for (char c : r.passos) {
      solturas += c == 's';
      seguras += c == 'S';
    }
    EXPECT_EQ(seguras, p.seguras) << r.passos;
    EXPECT_EQ(solturas, p.solturas) << r.passos;
    EXPECT_EQ(r.passos.back(), 's');
    EXPECT_FALSE(k.segurado);
  }
}

TEST_F(Laco, ConjuntosDasDuasEsperasEEsvaziamento) {
  std::vector<int> enviados;
  r.envia = [&](int s, const char*, int) {
    enviados.push_back(s);
    return resultadoBloqueio;
  };
  TConexaoTeste baixa(falso + 1), retida(falso + 4), alta(falso + 5), vazia(falso + 6);
  baixa.mudaModoNivel(4, 1);
  retida.mudaModoNivel(5, 4);
  alta.mudaModoNivel(4, 5);
  vazia.mudaModoNivel(4, 3);
  for (TComunica* c : {static_cast<TComunica*>(&baixa), static_cast<TComunica*>(&retida),
                       static_cast<TComunica*>(&alta)})
    ASSERT_TRUE(c->cEnvia("abc", 3));
  enviados.clear();
  roteiraEsperas(2);
  lacoEventos();
  ASSERT_EQ(esperas.size(), 2u);
  EXPECT_EQ(esperas[0].leitura, std::vector<int>({falso + 1, falso + 6}));
  EXPECT_EQ(esperas[0].escrita, std::vector<int>({falso + 1}));
  EXPECT_EQ(esperas[0].segundos, 0);
  EXPECT_EQ(esperas[0].micro, 100000);
  EXPECT_EQ(esperas[1].leitura,
            std::vector<int>({falso + 1, falso + 4, falso + 5, falso + 6}));
  EXPECT_EQ(esperas[1].escrita, std::vector<int>({falso + 1, falso + 4}));
  // A retida não é enviada; a do nível 5 é, mas sua escrita não é vigiada.
  EXPECT_EQ(enviados, std::vector<int>({falso + 1, falso + 5}));
  EXPECT_EQ(retida.leModo(), 5);
}

TEST_F(Laco, Parada) {
  struct {
    bool antes;      // pedeParada antes de entrar no laço
    int pedeNa;      // número da espera em que o teste pede parada
    bool reentra;    // e logo chama lacoEventos de dentro, que a retira
    size_t esperas;
  } casos[] = {
    {true, 4, false, 4},    // pedida antes não vale
    {false, 1, false, 2},   // na primeira espera: a volta ainda faz a segunda
    {false, 2, false, 2},
    {false, 3, false, 4},
    {false, 1, true, 4},    // retirada; a parada da espera 4 vale
  };
  for (auto& c : casos) {
    esperas.clear();
    if (c.antes) pedeParada();
    roteiraEsperas(c.reentra ? 4 : c.pedeNa);
    aoEsperar = [&](int n) {
      if (n == c.pedeNa) pedeParada();
      if (c.reentra && n == c.pedeNa) lacoEventos();
    };
    lacoEventos();
    EXPECT_EQ(esperas.size(), c.esperas) << c.pedeNa << c.antes << c.reentra;
  }
}

class TAnotador : public TTemporizador {
public:
  void expira() override { ++vezes; }
  int vezes = 0;
};

// O relógio salta entre a primeira e a segunda volta.
TEST_F(Laco, SaltosDoRelogio) {
  struct {
    uint32_t inicio;
    int64_t salto;
    int avanco;        // casas que a roda andou
    int expiradosLonge;
    int expiradosPerto;
  } casos[] = {
    {1000000, 605000, 300, 1, 1},     // dez minutos e pouco: 300 casas, não 605
    {1000000, 600000, 300, 1, 1},
    {1000000, -600000, 0, 0, 0},      // para trás: nada
    {4294966000u, 3000, 3, 0, 1},     // o relógio de 32 bits dá a volta: 3 s
  };
  for (auto& c : casos) {
    SCOPED_TRACE(c.salto);
    recomecaArcabouco();
    iniciaTabelas();
    uint32_t agora = c.inicio;
    r.relogio = [&] { return agora; };
    TAnotador longe, perto;
    longe.arma(299);
    perto.arma(3);
    esperas.clear();
    roteiraEsperas(4);
    uint32_t segundoAntes = 0;
    aoEsperar = [&](int n) {
      if (n == 2) {
        segundoAntes = segundoAtual;
        agora = static_cast<uint32_t>(agora + c.salto);
      }
    };
    lacoEventos();
    EXPECT_EQ(casaAtual, c.avanco % 300);
    EXPECT_EQ(longe.vezes, c.expiradosLonge);
    EXPECT_EQ(perto.vezes, c.expiradosPerto);
    EXPECT_EQ(static_cast<int32_t>(segundoAtual - segundoAntes),
              static_cast<int32_t>(c.salto / 1000));
  }
}

// O limite da segunda espera termina 100 ms depois do começo do segundo em
// que vence o próximo temporizador.
TEST_F(Laco, LimiteDaSegundaEspera) {
  struct {
    uint32_t leitura;   // relógio no começo da volta
    uint32_t depois;    // relógio ao calcular o limite
    int temporizador;   // segundos armados, 0: nenhum
    long segundos;
    long micro;
  } casos[] = {
    {100250, 100250, 0, 29, 850000},
    {100050, 100050, 0, 30, 50000},
    {100250, 100250, 1, 0, 850000},
    {100000, 100000, 5, 5, 100000},
    {100250, 101300, 1, 0, 0},        // já passou: sem espera
    {100250, 100250, 40, 29, 850000}, // além de 29 casas: 30 segundos
  };
  for (auto& c : casos) {
    SCOPED_TRACE(::testing::Message() << c.leitura << " " << c.depois << " " << c.temporizador);
    recomecaArcabouco();
    iniciaTabelas();
    std::vector<uint32_t> leituras = {c.leitura, c.leitura, c.depois};
    size_t proxima = 0;
    r.relogio = [&] { return leituras[std::min(proxima++, leituras.size() - 1)]; };
    TAnotador t;
    t.arma(c.temporizador);
    esperas.clear();
    roteiraEsperas(2);
    lacoEventos();
    ASSERT_EQ(esperas.size(), 2u);
    EXPECT_EQ(esperas[1].segundos, c.segundos);
    EXPECT_EQ(esperas[1].micro, c.micro);
  }
}

}  // namespace
