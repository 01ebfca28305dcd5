// TBot sem servidor: o que fica na linha em montagem, o que vai para a fila
// de envio (lida direto do anel), a falta de memória para uma sala e o fim do
// processo quando a conexão cai. O protocolo pelo fio está nos testes ponta a
// ponta.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "bot/diretorio.h"
#include "bot/envio.h"
#include "bot/sala.h"
#include "bot/tbot.h"
#include "jogo/jogador.h"
#include "jogo/palavras.h"
#include "jogo/recordes.h"
#include "plataforma/costura.h"
#include "plataforma/rede.h"
#include "plataforma/sorteio.h"

namespace {
bool faltaMemoria = false;
}

// Troca o new sem exceção do programa de teste inteiro, para simular a
// memória esgotada na criação de uma sala.
void* operator new(std::size_t tamanho, const std::nothrow_t&) noexcept {
  if (faltaMemoria) return nullptr;
  return ::operator new(tamanho);
}

namespace {

class Bot : public ::testing::Test {
protected:
  void SetUp() override {
    montaTabelaCaixa();
    bot = new TBot(-1);
  }
  void TearDown() override {
    faltaMemoria = false;
    while (primeiraSala() != nullptr) delete primeiraSala();
    delete bot;
    bot = nullptr;
  }
  static void recebe(const std::string& dados) {
    std::string copia = dados;
    bot->cEvento(&copia[0], static_cast<int>(copia.size()));
  }
  // O que está na fila de envio, do início ao fim do anel.
  static std::string enviado() {
    std::string s;
    for (int i = bot->inicioFila; i != bot->fimFila; i = (i + 1) % 2048) s += bot->fila[i];
    return s;
  }
  static TSala* sala(const char* texto) {
    Nome16 nome;
    preencheNome(nome, texto, 16);
    return buscaSala(nome);
  }
};

// O estado da montagem entre pedaços: brancos iniciais fora, a linha de um
// caractere que fica à espera da próxima, o NUL que encerra o que os comandos
// veem. linha só guarda o que fica para a leitura seguinte.
TEST_F(Bot, MontagemGuardaOQueFaltaCumprir) {
  struct TCaso {
    std::string entrada;
    int tamanho;
    const char* comeco;  // primeiros bytes guardados em linha
    const char* salaCriada;
  } casos[] = {
      {"   S+", 2, "S+", nullptr},
      {"x\r\n", 1, "x", nullptr},
      {"x\nS+nova\n", 0, "xS+nova", nullptr},
      // Inteira numa leitura, a linha se cumpre onde chegou: linha não a guarda.
      {std::string("S+ab\0cd\r", 8), 0, "", "ab"},
      {"S+sala\r\nS+", 2, "S+", "sala"},
  };
  for (const TCaso& caso : casos) {
    SCOPED_TRACE(caso.entrada);
    bot->tamanho = 0;
    recebe(caso.entrada);
    EXPECT_EQ(bot->tamanho, caso.tamanho);
    EXPECT_EQ(std::memcmp(bot->linha, caso.comeco, std::strlen(caso.comeco)), 0);
    if (caso.salaCriada != nullptr) {
      EXPECT_NE(sala(caso.salaCriada), nullptr);
    }
    EXPECT_EQ(sala("nova"), nullptr);
    while (primeiraSala() != nullptr) delete primeiraSala();
  }
  EXPECT_EQ(enviado(), "");
}

// A montagem anda por trechos e acha o fim da linha oito bytes por vez; aqui
// ela é comparada com a regra byte a byte, num fluxo de linhas de todo
// tamanho (CR, LF, CR LF, brancos iniciais, linhas de um caractere, linhas
// além de 1022), entregue em pedaços de 1 a 19 bytes. Cada linha cria uma
// sala de nome próprio: a sequência de salas e a linha em montagem depois de
// cada pedaço têm de ser as mesmas.
TEST_F(Bot, MontagemPorTrechosIgualAByteAByte) {
  std::string fluxo;
  unsigned x = 12345;
  auto sorteia = [&x](unsigned n) {
    x = x * 1103515245u + 12345u;
    return (x >> 8) % n;
  };
  const char* fins[] = {"\r", "\n", "\r\n", "\n\r", "\r\r\n"};
  for (int i = 0; i < 400; i++) {
    fluxo.append(sorteia(4) == 0 ? sorteia(11) : 0, ' ');
    if (sorteia(10) == 0) fluxo += "x";  // fica e se junta à próxima
    else {
      fluxo += "S+s" + std::to_string(i);
      unsigned resto = sorteia(6) == 0 ? 1000 + sorteia(40) : sorteia(24);
      for (unsigned k = 0; k < resto; k++) fluxo += static_cast<char>(k % 3 == 0 ? ' ' : 'a' + k % 26);
    }
    fluxo += fins[sorteia(5)];
  }
  fluxo += "S+fim e mais " + std::string(1030, 'z');  // sem fim de linha

  // A regra, byte a byte.
  std::string linha;
  std::string salasEsperadas;
  auto cumpre = [&salasEsperadas](const std::string& l) {
    if (l.compare(0, 2, "S+") != 0) return;
    std::string nome = l.substr(2, l.find(' ', 2) == std::string::npos ? std::string::npos : l.find(' ', 2) - 2);
    salasEsperadas += nome.substr(0, 16) + ",";
  };
  size_t posicao = 0;
  while (posicao < fluxo.size()) {
    size_t n = 1 + sorteia(19);
    if (n > fluxo.size() - posicao) n = fluxo.size() - posicao;
    for (size_t i = posicao; i < posicao + n; i++) {
      char b = fluxo[i];
      if (b != '\r' && b != '\n') {
        if (linha.empty() && b == ' ') continue;
        if (linha.size() < 1022) linha += b;
        continue;
      }
      if (linha.size() < 2) continue;
      cumpre(linha);
      linha.clear();
    }
    std::string pedaco = fluxo.substr(posicao, n);
    bot->cEvento(&pedaco[0], static_cast<int>(n));
    posicao += n;
    ASSERT_EQ(bot->tamanho, static_cast<int32_t>(linha.size())) << "depois do byte " << posicao;
    ASSERT_EQ(std::string(bot->linha, linha.size()), linha);
  }
  EXPECT_EQ(bot->tamanho, 1022);
  // Todas as salas esperadas existem, e só elas.
  int esperadas = 0;
  for (size_t a = 0, b; (b = salasEsperadas.find(',', a)) != std::string::npos; a = b + 1) {
    esperadas++;
    EXPECT_NE(sala(salasEsperadas.substr(a, b - a).c_str()), nullptr) << salasEsperadas.substr(a, b - a);
  }
  int existentes = 0;
  for (TSala* s = primeiraSala(); s != nullptr; s = salaSeguinte(s)) existentes++;
  EXPECT_EQ(existentes, esperadas);
  EXPECT_GT(esperadas, 300);
}

TEST_F(Bot, EventosSemDadosNaoFazemNada) {
  char dados[] = "S+sala\r\n";
  bot->cEvento(nullptr, 1);
  bot->cEvento(dados, 0);
  bot->cEvento(dados, -1);
  EXPECT_EQ(raizSalas, nullptr);
  EXPECT_EQ(bot->tamanho, 0);
}

TEST_F(Bot, ConexaoPerdidaEncerraComStatusZero) {
  EXPECT_EXIT(bot->cEvento(nullptr, 0), ::testing::ExitedWithCode(0), "");
}

// Sem memória a linha se perde sem deixar nada; com memória de volta, a
// mesma linha cria a sala.
TEST_F(Bot, SemMemoriaParaSalaALinhaSePerde) {
  faltaMemoria = true;
  recebe("S+sala\r\n");
  faltaMemoria = false;
  EXPECT_EQ(raizSalas, nullptr);
  EXPECT_EQ(bot->tamanho, 0);
  recebe("S+sala\r\n");
  EXPECT_NE(sala("sala"), nullptr);
}

// Nome, branco e texto somam no máximo 397 caracteres; CR LF vêm sempre.
TEST_F(Bot, LinhaDeSaidaCortadaA397) {
  recebe("S+praca\r\nU+praca ana\r\n");
  Nome16 nome;
  preencheNome(nome, "ana", 16);
  TJogador* ana = buscaJogador(nome);
  ASSERT_NE(ana, nullptr);
  std::string texto(500, 'x');
  for (int i = 0; i < 500; i++) texto[i] = static_cast<char>('a' + i % 26);
  enviaJogador(ana, texto.c_str());
  EXPECT_EQ(enviado(), "ana " + texto.substr(0, 393) + "\r\n");
}

// Um servidor que para de ler: o anel de 2048 bytes guarda linhas inteiras
// enquanto há mais espaço livre que a linha (2047 no máximo); a que não cabe
// se perde inteira, e uma menor que ainda cabe entra depois dela. Quando o
// servidor volta a ler, sai exatamente o que ficou guardado, na ordem, e as
// linhas seguintes voltam a sair.
namespace servidorParado {
bool lendo = false;
std::string recebido;
int tentativas = 0;
int envia(int, const char* d, int n) {
  ++tentativas;
  if (!lendo) return resultadoBloqueio;
  recebido.append(d, static_cast<size_t>(n));
  return n;
}
int enviaDuas(int, const char* a, int na, const char* b, int nb) {
  ++tentativas;
  if (!lendo) return resultadoBloqueio;
  recebido.append(a, static_cast<size_t>(na)).append(b, static_cast<size_t>(nb));
  return na + nb;
}
void fecha(int) {}
}  // namespace servidorParado

TEST_F(Bot, ServidorQueParaDeLerPerdeLinhasInteiras) {
  using namespace servidorParado;
  delete bot;
  costura.envia = envia;
  costura.enviaDuasPartes = enviaDuas;
  costura.fecha = fecha;
  lendo = false;
  recebido.clear();
  bot = new TBot(1000);
  // O jogo precisa de uma lista e de uma tabela de recordes (vazia: o
  // arquivo não existe).
  char palavra[] = "gato";
  char* entradas[] = {palavra};
  ListaPalavras.quantidade = 1;
  ListaPalavras.entradas = entradas;
  recordes = new TRecordes("/nao/existe/robo.hi");

  const std::string semRecordes = "ana N\xe3o h\xe1 r\xe9" "cordes\r\n";
  const std::string pergunta = "ana Voc\xea \xe9 homem ou mulher? Tecle O ou A.\r\n";
  const std::string instrucao = "A qualquer momento tecle RR para ver os r\xe9" "cordes ou DD para desistir\r\n";
  // O modelo: o que o anel aceita, linha a linha, com o servidor parado.
  std::string esperado = "praca " + instrucao + "praca " + pergunta.substr(4) + "ana " + instrucao + pergunta;
  recebe("S+praca\r\nS=praca\r\nU+praca ana\r\n");
  ASSERT_EQ(enviado(), esperado);
  int perdidas = 0;
  for (int i = 0; i < 120; i++) {
    const bool longa = i % 3 == 2;   // "dd" responde 43 bytes, "rr" 21
    recebe(longa ? "Umpraca ana dd\r\n" : "Umpraca ana rr\r\n");
    const std::string& linha = longa ? pergunta : semRecordes;
    if (2047 - static_cast<int>(esperado.size()) > static_cast<int>(linha.size()))
      esperado += linha;
    else
      perdidas++;
  }
  EXPECT_GT(perdidas, 0);
  EXPECT_EQ(enviado(), esperado);
  EXPECT_EQ(recebido, "");
  EXPECT_GT(tentativas, 0);   // o anel cheio ainda tentou enviar

  lendo = true;
  EXPECT_TRUE(bot->descarrega());
  EXPECT_EQ(recebido, esperado);
  recebido.clear();
  recebe("Umpraca ana rr\r\n");
  EXPECT_TRUE(bot->descarrega());
  EXPECT_EQ(recebido, semRecordes);

  while (primeiraSala() != nullptr) delete primeiraSala();
  delete bot;
  bot = new TBot(-1);
  restauraCostura();
  delete recordes;
  recordes = nullptr;
  ListaPalavras.quantidade = 0;
  ListaPalavras.entradas = nullptr;
}

// A linha que chega inteira numa leitura é cumprida nos bytes da leitura, com
// o usuário, o nome e o texto achados adiante; a que cruza leituras passa
// pela cópia em linha. Os dois caminhos têm de mandar os mesmos bytes e deixar
// os mesmos jogadores: o mesmo fluxo vai inteiro, em pedaços de vários
// tamanhos (as linhas caem inteiras, cortadas e pelo meio) e byte a byte
// (toda linha cruza leituras), e cada jeito é comparado com o byte a byte.
TEST_F(Bot, LinhaInteiraNaLeituraIgualACruzada) {
  using namespace servidorParado;
  struct TLinha {
    const char* caso;
    std::string bytes;
  };
  const std::string longa = "Umpraca ana " + std::string(1100, 'g') + "\r\n";
  const std::string cortadaNoUsuario = "Umpraca" + std::string(1016, 'p') + " ana gato\r\n";
  const TLinha linhas[] = {
      {"cria e abre", "S+praca\r\nU+praca ana\r\nU+praca bia\r\nU+praca nomedezesseisabc\r\nS=praca\r\n"},
      {"responde o sexo", "Umpraca ana a\r\nUmpraca bia o\nUmpraca nomedezesseisabc a\r"},
      {"jogada comum", "Umpraca ana gato\r\n"},
      {"brancos por toda parte", "   Umpraca   ana    gato  mais  \n"},
      {"sem texto", "Umpraca ana\r\nUmpraca ana \r\n"},
      {"sala vazia", "Um ana gato\n"},
      {"nome cortado em 16", "Umpraca nomedezesseisabcXYZ gato\r\n"},
      {"nome de 16 no fim da linha", "Umpraca nomedezesseisabc\r\n"},
      {"NUL no nome", std::string("Umpraca an\0a gato\r\n", 20)},
      {"NUL no texto", std::string("Umpraca ana ga\0to\r\n", 20)},
      {"NUL na primeira palavra", std::string("Um\0praca ana gato\n", 19)},
      {"tab é caractere", "Umpraca ana\tgato\n"},
      {"caixa do código", "UMpraca ana gato\r\numpraca ana gato\r\n"},
      {"um caractere junta", "U\nmpraca ana gato\r\n"},
      {"longa cortada no texto", longa},
      {"longa cortada no usuário", cortadaNoUsuario},
      {"linhas vazias e só brancos", "\r\n\n\r   \r\n"},
      {"renomeia e joga", "Uapraca ana eva\r\nUmpraca eva rr\r\nUmpraca ana rr\r\n"},
      {"tira e joga", "U-praca bia\nUmpraca bia rr\n"},
      {"recordes", "Umpraca eva RR\r\n"},
  };
  std::string fluxo;
  for (const TLinha& l : linhas) fluxo += l.bytes;
  // Muitas jogadas curtas, para que as linhas cruzem as palavras dos mapas e
  // a leitura de 2048 bytes.
  for (int i = 0; i < 150; i++) fluxo += i % 7 == 0 ? "Umpraca eva dd\r\n" : "Umpraca eva gato\r\n";

  char palavras[40][8];
  char* entradas[40];
  for (int i = 0; i < 40; i++) {
    std::snprintf(palavras[i], sizeof palavras[i], "p%d", i);
    entradas[i] = palavras[i];
  }
  std::strcpy(palavras[3], "gato");
  ListaPalavras.quantidade = 40;
  ListaPalavras.entradas = entradas;
  costura.envia = envia;
  costura.enviaDuasPartes = enviaDuas;
  costura.fecha = fecha;
  lendo = true;

  // O que sai e os jogadores que ficam, com o fluxo entregue em pedaços de
  // tamanho pedaco (0: inteiro).
  auto roda = [&fluxo](size_t pedaco) {
    delete bot;
    bot = new TBot(1000);
    recordes = new TRecordes("/nao/existe/robo.hi");
    semeiaSorteio(7);
    recebido.clear();
    if (pedaco == 0) pedaco = fluxo.size();
    for (size_t i = 0; i < fluxo.size(); i += pedaco) {
      std::string copia = fluxo.substr(i, pedaco);
      bot->cEvento(&copia[0], static_cast<int>(copia.size()));
    }
    EXPECT_TRUE(bot->descarrega());
    std::string resultado = recebido + "|";
    for (TJogador* j = primeiroJogador(); j != nullptr; j = jogadorSeguinte(j))
      resultado += std::string(j->chave, 16) + ",";
    while (primeiraSala() != nullptr) delete primeiraSala();
    delete recordes;
    recordes = nullptr;
    return resultado;
  };
  const std::string cruzada = roda(1);
  // Cada caso deixou a sua marca no que saiu.
  EXPECT_NE(cruzada.find("eva "), std::string::npos);
  EXPECT_NE(cruzada.find("nomedezesseisabc "), std::string::npos);
  EXPECT_EQ(cruzada.find("bia ,"), std::string::npos);
  for (size_t pedaco : {size_t(0), size_t(2048), size_t(1500), size_t(333), size_t(64), size_t(17), size_t(2)})
    EXPECT_EQ(roda(pedaco), cruzada) << "pedaços de " << pedaco;

  delete bot;
  bot = new TBot(-1);
  restauraCostura();
  ListaPalavras.quantidade = 0;
  ListaPalavras.entradas = nullptr;
}

TEST_F(Bot, TodasAsSalasEmOrdemDeNome) {
  recebe("S+zeca\r\nS+Ana\r\nS+\xc9rica\r\nS+bia\r\n");
  enviaTodasSalas("oi");
  EXPECT_EQ(enviado(), "Ana oi\r\nbia oi\r\nzeca oi\r\n\xc9rica oi\r\n");
}

// Da segunda palavra em diante: caixa dobrada e cada série de brancos vira
// um; a primeira palavra e os brancos logo depois dela ficam como estão.
TEST_F(Bot, NormalizaLinha) {
  struct TCaso {
    const char* antes;
    const char* depois;
  } casos[] = {
      {"UmSALA  Ana   OI  Tudo", "UmSALA  ana oi tudo"},
      {"Um", "Um"},
      {"Um   ", "Um   "},
      {"Um x \xc9RICA\xc7", "Um x \xe9rica\xe7"},
  };
  for (const TCaso& caso : casos) {
    std::strcpy(bot->linha, caso.antes);
    bot->normalizaLinha();
    EXPECT_STREQ(bot->linha, caso.depois) << caso.antes;
  }
  // Sem NUL nas 1022 primeiras posições, para na 1022.
  std::memset(bot->linha, 'A', sizeof bot->linha);
  bot->linha[2] = ' ';
  bot->normalizaLinha();
  EXPECT_EQ(std::strlen(bot->linha), 1022u);
  EXPECT_EQ(bot->linha[3], 'a');
  EXPECT_EQ(bot->linha[0], 'A');
}

}  // namespace
