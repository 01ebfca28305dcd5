// Fila de envio: espaço do anel, envio em uma ou duas partes, modos, marcas
// e a espera bloqueante que sobrevive à destruição da própria conexão.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "comunica/espera.h"
#include "testes/apoio_comunica.h"

DEFINE_ROTEIRO;

namespace {

const int falso = 1000;   // socket de mentira: só a costura o conhece

std::string bytes(int n, char c = 'x') { return std::string(static_cast<size_t>(n), c); }

int pendente(const TComunica& c) { return ((c.fimFila - c.inicioFila) % 2048 + 2048) % 2048; }

class Fila : public ArcaboucoLimpo {};

TEST_F(Fila, RegrasDeEspaco) {
  // O socket aceita tudo (aceita) ou nada (recusa).
  struct {
    int modo;
    int naFila;
    bool aceita;
    int tamanho;
    bool esperado;
    int pendenteDepois;
  } casos[] = {
    {4, 0, false, 2046, true, 2046},
    {4, 0, false, 2047, false, 0},     // o espaço (2047) tem de ser maior
    {4, 0, false, 2048, false, 0},
    {2, 0, true, 2047, true, 2047},    // bloqueante: cabe depois de esvaziar
    {0, 0, true, 2048, false, 0},
    {5, 0, true, 2048, false, 0},
    {4, 2000, false, 100, false, 2000},
    {4, 2000, true, 100, true, 100},   // uma tentativa de envio abre espaço
  };
  for (auto& c : casos) {
    TConexaoTeste k(falso);
    k.modo = static_cast<uint8_t>(c.modo);
    r.envia = [](int, const char*, int) { return resultadoBloqueio; };
    std::string antes = bytes(c.naFila, 'a');
    ASSERT_TRUE(k.cEnvia(antes.data(), c.naFila));
    r.envia = [&](int, const char*, int n) { return c.aceita ? n : resultadoBloqueio; };
    std::string novos = bytes(c.tamanho, 'b');
    EXPECT_EQ(k.cEnvia(novos.data(), c.tamanho), c.esperado) << c.modo << " " << c.tamanho;
    EXPECT_EQ(pendente(k), c.pendenteDepois) << c.modo << " " << c.tamanho;
  }
}

TEST_F(Fila, TamanhoNegativoEZero) {
  TConexaoTeste k(falso);
  EXPECT_TRUE(k.cEnvia("abc", -1));
  EXPECT_EQ(k.fimFila, 3);
  k.marcas[2] = 7;
  k.segundoMarcas = 40;
  EXPECT_TRUE(k.cEnvia("zzz", 0));
  EXPECT_EQ(k.fimFila, 3);
  EXPECT_EQ(k.marcas[2], 7);
  EXPECT_EQ(k.segundoMarcas, 40u);
}

// cEnviaPedacos faz o mesmo que cEnvia dos pedaços juntos: o mesmo
// resultado, os mesmos bytes no anel (também dando a volta), as mesmas
// marcas, e nada quando não cabe. O socket não aceita nada, para que o
// estado dependa só da fila.
TEST_F(Fila, PedacosValemOMesmoQueOsBytesJuntos) {
  struct {
    int modo;
    int inicio;    // inicioFila e fimFila de partida
    int naFila;
    int tamanhos[3];
  } casos[] = {
      {4, 0, 0, {5, 1, 9}},
      {4, 2040, 0, {3, 4, 20}},        // o segundo pedaço passa do fim do anel
      {4, 2044, 0, {4, 0, 10}},        // um pedaço termina no fim do anel
      {4, 100, 2000, {30, 10, 7}},     // 47 bytes num espaço de 47: nada entra
      {4, 100, 2000, {20, 10, 16}},    // 46: o maior que cabe
      {2, 2000, 0, {40, 40, 40}},      // bloqueante, com a fila vazia
      {4, 0, 0, {0, 0, 0}},
  };
  for (auto& c : casos) {
    std::string juntos, partes[3];
    for (int i = 0; i < 3; ++i) {
      partes[i] = bytes(c.tamanhos[i], static_cast<char>('a' + i));
      juntos += partes[i];
    }
    TConexaoTeste um(falso), outro(falso);
    r.envia = [](int, const char*, int) { return resultadoBloqueio; };
    for (TConexaoTeste* k : {&um, &outro}) {
      std::memset(k->fila, 0, sizeof k->fila);
      k->modo = static_cast<uint8_t>(c.modo);
      k->inicioFila = k->fimFila = static_cast<int16_t>(c.inicio);
      std::string antes = bytes(c.naFila, 'z');
      ASSERT_TRUE(k->cEnvia(antes.data(), c.naFila));
      k->marcas[1] = static_cast<int16_t>((c.inicio + 3) % 2048);
    }
    segundoAtual += 1;
    const TPedaco pedacos[] = {{partes[0].data(), c.tamanhos[0]}, {partes[1].data(), c.tamanhos[1]},
                               {partes[2].data(), c.tamanhos[2]}};
    bool esperado = um.cEnvia(juntos.data(), static_cast<int>(juntos.size()));
    EXPECT_EQ(outro.cEnviaPedacos(pedacos, 3), esperado) << c.inicio << " " << c.naFila;
    EXPECT_EQ(outro.fimFila, um.fimFila) << c.inicio << " " << c.naFila;
    EXPECT_EQ(outro.inicioFila, um.inicioFila);
    EXPECT_EQ(std::memcmp(outro.fila, um.fila, sizeof um.fila), 0) << c.inicio << " " << c.naFila;
    EXPECT_EQ(std::memcmp(outro.marcas, um.marcas, sizeof um.marcas), 0) << c.inicio << " " << c.naFila;
    EXPECT_EQ(outro.segundoMarcas, um.segundoMarcas);
  }
}

// A mensagem montada no próprio anel: lugarNaFila só dá lugar quando o
// máximo cabe em seguida sem esvaziar a fila nem esperar, e confirmaNaFila
// deixa a fila, os bytes e as marcas como cEnvia dos mesmos bytes deixaria.
TEST_F(Fila, MensagemNoAnelValeOMesmoQueCEnvia) {
  struct {
    int modo;
    int inicio;    // inicioFila e fimFila de partida
    int naFila;
    int maximo;
    int tamanho;   // quanto se escreve de fato
    bool temLugar;
  } casos[] = {
      {4, 0, 0, 118, 20, true},
      {5, 0, 0, 118, 20, true},        // retida: põe na fila como cEnvia
      {4, 1900, 0, 148, 148, true},    // acaba no fim do anel: fimFila volta a 0
      {4, 1900, 0, 149, 20, false},    // o máximo passaria do fim do anel
      {4, 1000, 1900, 146, 146, true}, // 147 livres: o maior máximo que cabe
      {4, 1000, 1900, 147, 10, false}, // cEnvia esvaziaria a fila antes
      {4, 100, 1900, 49, 10, false},   // 147 livres, mas só 48 antes do fim do anel
      {2, 0, 0, 10, 10, false},        // bloqueante: só por cEnvia
      {4, 0, 0, 2048, 10, false},
  };
  for (auto& c : casos) {
    std::string texto = bytes(c.tamanho, 'm');
    TConexaoTeste um(falso), outro(falso);
    r.envia = [](int, const char*, int) { return resultadoBloqueio; };
    for (TConexaoTeste* k : {&um, &outro}) {
      std::memset(k->fila, 0, sizeof k->fila);
      k->modo = static_cast<uint8_t>(c.modo);
      k->inicioFila = k->fimFila = static_cast<int16_t>(c.inicio);
      std::string antes = bytes(c.naFila, 'z');
      ASSERT_TRUE(k->cEnvia(antes.data(), c.naFila));
      k->marcas[1] = static_cast<int16_t>((c.inicio + 3) % 2048);
    }
    segundoAtual += 1;
    char* lugar = outro.lugarNaFila(c.maximo);
    ASSERT_EQ(lugar != nullptr, c.temLugar) << c.inicio << " " << c.naFila << " " << c.maximo;
    if (lugar == nullptr) continue;
    EXPECT_EQ(lugar, outro.fila + outro.fimFila);
    std::memcpy(lugar, texto.data(), texto.size());
    EXPECT_TRUE(outro.confirmaNaFila(c.tamanho));
    EXPECT_TRUE(um.cEnvia(texto.data(), c.tamanho));
    EXPECT_EQ(outro.fimFila, um.fimFila) << c.inicio << " " << c.naFila;
    EXPECT_EQ(outro.inicioFila, um.inicioFila);
    EXPECT_EQ(std::memcmp(outro.fila, um.fila, sizeof um.fila), 0) << c.inicio << " " << c.naFila;
    EXPECT_EQ(std::memcmp(outro.marcas, um.marcas, sizeof um.marcas), 0) << c.inicio << " " << c.naFila;
    EXPECT_EQ(outro.modo, um.modo);
  }
}

// O anel que deu a volta sai numa chamada só quando o socket aceita tudo.
TEST_F(Fila, AnelQueDeuAVoltaSaiNumaChamada) {
  TPar par = criaPar();
  ASSERT_GE(par.b, 0);
  socketNaoBloqueante(par.b);
  TConexaoTeste k(par.a);
  k.inicioFila = 2000;
  k.fimFila = 2000;
  std::string texto;
  for (int i = 0; i < 100; ++i) texto += static_cast<char>('A' + i % 26);
  ASSERT_TRUE(k.cEnvia(texto.data(), 100));
  ASSERT_EQ(k.fimFila, 52);
  EXPECT_TRUE(k.descarrega());
  EXPECT_EQ(r.chamadasDuas, 1);
  EXPECT_EQ(r.chamadasEnvia, 0);
  EXPECT_EQ(k.inicioFila, 52);
  std::string chegou;
  char buffer[256];
  TConjuntoSockets l, e;
  while (chegou.size() < 100) {
    limpaConjunto(&l);
    limpaConjunto(&e);
    incluiConjunto(&l, par.b);
    ASSERT_GT(esperaSockets(&l, &e, 10, 0), 0);
    int n = recebeSocket(par.b, buffer, sizeof buffer);
    ASSERT_GT(n, 0);
    chegou.append(buffer, static_cast<size_t>(n));
  }
  EXPECT_EQ(chegou, texto);
  fechaSocket(par.b);
}

// Resultado de uma escrita em duas partes (48 bytes no fim, 52 no começo).
TEST_F(Fila, EnvioParcialEmDuasPartes) {
  struct {
    int resultado;
    bool vazia;
    int inicio;
    bool falhou;
  } casos[] = {
    {resultadoBloqueio, false, 2000, false},
    {10, false, 2010, false},      // parte do primeiro pedaço
    {48, false, 0, false},         // o primeiro inteiro, nada do segundo
    {60, false, 12, false},        // entre os dois
    {100, true, 52, false},
    {0, false, 2000, true},        // zero conta como erro
    {resultadoErro, false, 2000, true},
  };
  for (auto& c : casos) {
    r.fechados.clear();
    TConexaoTeste k(falso);
    k.inicioFila = 2000;
    k.fimFila = 2000;
    r.envia = [](int, const char*, int) { return resultadoBloqueio; };
    ASSERT_TRUE(k.cEnvia(bytes(100).data(), 100));
    r.enviaDuas = [&](int, const char*, int na, const char*, int nb) {
      EXPECT_EQ(na, 48);
      EXPECT_EQ(nb, 52);
      return c.resultado;
    };
    EXPECT_EQ(k.descarrega(), c.vazia) << c.resultado;
    EXPECT_EQ(k.inicioFila, c.inicio) << c.resultado;
    EXPECT_EQ(k.falhou, c.falhou) << c.resultado;
    EXPECT_EQ(k.socketEscrita, c.falhou ? -1 : falso) << c.resultado;
    // Socket de ida e volta é um só: a falha não o fecha, a leitura segue.
    EXPECT_EQ(k.socketLeitura, falso);
    EXPECT_TRUE(r.fechados.empty()) << c.resultado;
    k.socketLeitura = -1;
    k.socketEscrita = -1;
  }
}

TEST_F(Fila, FalhaComSocketsDistintosFechaOdeEscrita) {
  TConexaoTeste k(falso);
  k.socketLeitura = falso + 1;
  r.envia = [](int, const char*, int) { return resultadoErro; };
  ASSERT_TRUE(k.cEnvia("abc", 3));
  EXPECT_FALSE(k.descarrega());
  ASSERT_EQ(r.fechados.size(), 1u);
  EXPECT_EQ(r.fechados[0], falso);
  EXPECT_EQ(k.socketEscrita, -1);
  EXPECT_TRUE(k.falhou);
  k.socketLeitura = -1;
}

TEST_F(Fila, RetidoAcumulaEViraNaoBloqueante) {
  TConexaoTeste k(falso);
  k.mudaModoNivel(5, 255);
  r.envia = [](int, const char*, int n) { return n; };
  ASSERT_TRUE(k.cEnvia(bytes(1500).data(), 1500));
  ASSERT_TRUE(k.cEnvia(bytes(500).data(), 500));
  EXPECT_EQ(r.chamadasEnvia, 0);
  EXPECT_EQ(k.leModo(), 5);
  // Não cabe: vira 4, envia o que havia e aceita.
  EXPECT_TRUE(k.cEnvia(bytes(100, 'z').data(), 100));
  EXPECT_EQ(k.leModo(), 4);
  EXPECT_EQ(r.enviado.size(), 2000u);
  EXPECT_EQ(pendente(k), 100);
}

TEST_F(Fila, ModoBloqueanteSoDeNivelIgualOuMaior) {
  struct {
    int nivel;
    bool aceito;
  } casos[] = {{1, false}, {2, true}, {5, true}, {6, true}};
  for (auto& c : casos) {
    TConexaoTeste k(falso);
    k.mudaModoNivel(2, 255);
    nivelAtual = static_cast<int8_t>(c.nivel);
    ::testing::internal::CaptureStdout();
    bool r1 = k.cEnvia("abc", 3);
    std::string saida = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(r1, c.aceito) << c.nivel;
    EXPECT_EQ(saida, c.aceito ? ""
                              : "[TComunica] Erro: cEnvia() foi chamado de cEvento() de menor "
                                "n\xedvel\n")
        << c.nivel;
    k.socketEscrita = k.socketLeitura = -1;
  }
  nivelAtual = 6;
}

TEST_F(Fila, MarcasDosUltimosQuatroSegundos) {
  segundoAtual = 99;
  TConexaoTeste k(falso);
  r.envia = [](int, const char*, int) { return resultadoBloqueio; };
  segundoAtual = 100;
  ASSERT_TRUE(k.cEnvia(bytes(10).data(), 10));
  segundoAtual = 101;
  ASSERT_TRUE(k.cEnvia(bytes(5).data(), 5));
  segundoAtual = 103;
  ASSERT_TRUE(k.cEnvia(bytes(5).data(), 5));
  EXPECT_EQ(k.marcas[0], 15);
  EXPECT_EQ(k.marcas[1], -1);
  EXPECT_EQ(k.marcas[2], 10);
  EXPECT_EQ(k.marcas[3], 0);
  EXPECT_EQ(k.segundoMarcas, 103u);

  struct {
    uint32_t segundo;
    int inicio;
  } recuos[] = {{103, 0}, {104, 10}, {105, 15}, {106, 15}, {107, 20}};
  for (auto& c : recuos) {
    int16_t guardadas[4];
    std::memcpy(guardadas, k.marcas, sizeof guardadas);
    k.inicioFila = 20;   // tudo já enviado
    segundoAtual = c.segundo;
    k.recuaEnvio();
    EXPECT_EQ(k.inicioFila, c.inicio) << c.segundo;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(k.marcas[i], -1);
    EXPECT_EQ(k.segundoMarcas, c.segundo);
    std::memcpy(k.marcas, guardadas, sizeof guardadas);
    k.segundoMarcas = 103;
  }
  k.zeraMarcas();
  EXPECT_EQ(k.marcas[3], -1);
  EXPECT_EQ(k.segundoMarcas, 107u);
}

TEST_F(Fila, BytesNovosApagamAsMarcasQueAlcancam) {
  segundoAtual = 10;
  TConexaoTeste k(falso);
  r.envia = [](int, const char*, int n) { return n; };
  segundoAtual = 11;
  ASSERT_TRUE(k.cEnvia(bytes(1000).data(), 1000));   // marca 0
  ASSERT_TRUE(k.descarrega());
  segundoAtual = 12;
  ASSERT_TRUE(k.cEnvia(bytes(1000).data(), 1000));   // marca 1000, chega a 2000
  ASSERT_TRUE(k.descarrega());
  segundoAtual = 13;
  // 100 bytes de 2000 a 51: passam pela posição 0, a marca de 11 cai.
  ASSERT_TRUE(k.cEnvia(bytes(100).data(), 100));
  EXPECT_EQ(k.marcas[0], 2000);
  EXPECT_EQ(k.marcas[1], 1000);
  EXPECT_EQ(k.marcas[2], -1);
}

// cEnvia bloqueante cuja conexão é destruída por um evento servido durante
// a espera: para todo modo bloqueante e todo nível, nada do objeto destruído
// é tocado depois (o AddressSanitizer acusaria).
TEST_F(Fila, EsperaSobreviveADestruicaoDaConexao) {
  for (int modo = 1; modo <= 3; ++modo) {
    for (int nivel = 0; nivel <= 5; ++nivel) {
      // Destruída pelo evento de outra conexão; e, quando seu nível está
      // entre os servidos, pelo seu próprio evento.
      for (int variante = 0; variante < (nivel < modo ? 2 : 1); ++variante) {
        const bool propria = variante == 1;
        SCOPED_TRACE(::testing::Message() << "modo " << modo << " nivel " << nivel
                                          << (propria ? " pelo proprio evento" : ""));
        TConexaoTeste* w = new TConexaoTeste(falso);
        w->socketLeitura = static_cast<int16_t>(propria ? falso + 1 : -1);
        w->mudaModoNivel(static_cast<uint8_t>(modo), static_cast<uint8_t>(nivel));
        TConexaoTeste* destruidora = w;
        std::unique_ptr<TConexaoTeste> outra;
        if (!propria) {
          outra.reset(new TConexaoTeste(falso + 2));
          outra->mudaModoNivel(4, static_cast<uint8_t>(modo - 1));
          destruidora = outra.get();
        }
        destruidora->acao = [&w](TConexaoTeste*, char* d, int) {
          if (d != nullptr && w != nullptr) {
            TConexaoTeste* alvo = w;
            w = nullptr;
            delete alvo;
          }
        };
        r.envia = [](int, const char*, int) { return resultadoBloqueio; };
        ASSERT_TRUE(w->cEnvia(bytes(2000).data(), 2000));
        int leitor = destruidora->socketLeitura;
        int esperas = 0;
        r.espera = [&](TConjuntoSockets* l, TConjuntoSockets* e, long s, long) {
          EXPECT_EQ(s, -1);   // sem limite
          ++esperas;
          bool vigiado = estaNoConjunto(l, leitor);
          limpaConjunto(l);
          limpaConjunto(e);
          if (vigiado) incluiConjunto(l, leitor);
          return vigiado ? 1 : 0;
        };
        r.recebe = [](int, char* b, int) {
          b[0] = 'q';
          return 1;
        };
        TComunica* antes = w;
        EXPECT_FALSE(antes->cEnvia(bytes(100).data(), 100));
        EXPECT_EQ(w, nullptr);
        EXPECT_EQ(esperas, 1);
        r.espera = nullptr;
        r.recebe = nullptr;
        r.envia = nullptr;
        if (outra) outra->socketEscrita = outra->socketLeitura = -1;
        EXPECT_EQ(esperasEmCurso, nullptr);
      }
    }
  }
}

// A espera bloqueante serve leituras dos níveis abaixo e termina quando a
// fila esvazia inteira, não só quando cabe.
TEST_F(Fila, EsperaServeNiveisAbaixoAteEsvaziar) {
  TConexaoTeste w(falso);
  w.mudaModoNivel(2, 3);
  TConexaoTeste baixo(falso + 1), igual(falso + 2);
  baixo.mudaModoNivel(4, 1);
  igual.mudaModoNivel(4, 2);
  int aceitos = 0;
  r.envia = [&](int, const char*, int n) {
    int k = aceitos == 0 ? resultadoBloqueio : (n > 500 ? 500 : n);
    return k;
  };
  ASSERT_TRUE(w.cEnvia(bytes(2000).data(), 2000));
  std::vector<int> vigiadosLeitura;
  int voltas = 0;
  r.espera = [&](TConjuntoSockets* l, TConjuntoSockets* e, long, long) {
    ++voltas;
    vigiadosLeitura.assign(l->sockets, l->sockets + l->quantidade);
    limpaConjunto(l);
    incluiConjunto(l, falso + 1);
    if (voltas > 1) {
      aceitos = 1;   // daqui em diante o socket aceita 500 por vez
    } else {
      limpaConjunto(e);
    }
    return 1;
  };
  r.recebe = [](int, char* b, int) {
    b[0] = 'q';
    return 1;
  };
  EXPECT_TRUE(w.cEnvia(bytes(100).data(), 100));
  EXPECT_EQ(vigiadosLeitura, std::vector<int>({falso + 1}));
  ASSERT_EQ(baixo.eventos.size(), 1u);
  EXPECT_EQ(baixo.eventos[0].nivel, 1);
  EXPECT_TRUE(igual.eventos.empty());
  EXPECT_EQ(r.enviado.size(), 2000u);   // toda a fila antiga saiu
  EXPECT_EQ(pendente(w), 100);
  for (TComunica* c : {static_cast<TComunica*>(&w), static_cast<TComunica*>(&baixo),
                       static_cast<TComunica*>(&igual)})
    c->socketEscrita = c->socketLeitura = -1;
}

}  // namespace
