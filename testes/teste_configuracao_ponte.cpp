// A configuração da ponte IRC: o arquivo certo, os padrões e cada erro com a
// sua linha.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "ferramentas/ponte-irc/configuracao_ponte.h"
#include "ferramentas/ponte-irc/modelos_irc.h"

namespace {

const char minima[] =
    "servidor = irc.exemplo.net\n"
    "apelido = digitabot\n"
    "robo-sala = praca\n"
    "robo-senha = segredo\n"
    "canal = #digitacao\n";

struct TResultado {
  bool ok;
  int linha;
  std::string motivo;
};

TResultado le(const std::string& texto, TConfiguracaoPonte* c) {
  char motivo[200];
  int linha = -1;
  bool ok = leConfiguracaoPonte(texto.data(), static_cast<int>(texto.size()), c, &linha, motivo,
                                sizeof motivo);
  return {ok, linha, ok ? "" : motivo};
}

TEST(ConfiguracaoPonte, MinimaComPadroes) {
  TConfiguracaoPonte c;
  TResultado r = le(minima, &c);
  ASSERT_TRUE(r.ok) << r.motivo;
  EXPECT_TRUE(c.tls);
  EXPECT_EQ(c.porta, 6697);
  EXPECT_STREQ(c.usuario, "digitabot");
  EXPECT_STREQ(c.roboEndereco, "127.0.0.1");
  EXPECT_EQ(c.roboPorta, 4000);
  ASSERT_EQ(c.quantosCanais, 1);
  EXPECT_STREQ(c.canais[0].nome, "#digitacao");
  EXPECT_STREQ(c.canais[0].sala, "digitacao");
  EXPECT_TRUE(c.canais[0].jogo);
  EXPECT_EQ(c.canais[0].entrada, entradaPrivado);   // o padrão não enche um canal dividido
  EXPECT_EQ(c.canais[0].respostas, respostasPrivado);
  EXPECT_EQ(c.ritmoDado, 0);  // o ritmo é o do modelo do servidor
}

TEST(ConfiguracaoPonte, TudoDado) {
  TConfiguracaoPonte c;
  std::string texto =
      "# coment\xc3\xa1rio\n"
      "  servidor = 127.0.0.1  \r\n"
      "porta = 6667\n"
      "tls = nao\n"
      "apelido = bot\n"
      "apelidos-reserva = bot_ bot__\n"
      "nome-real = Rob\xc3\xb4 do jogo\n"
      "respostas = canal\n"
      "robo-sala = pra\xc3\xa7" "a\n"
      "robo-senha = s\xc3\xa9gredo\n"
      "ritmo-linhas = 1,5\n"
      "ritmo-bytes = 300\n"
      "canal = #Jogo chave=k1 sala=jogo entrada=ambos\n"
      "canal = #papo jogo=nao respostas=notice\n";
  TResultado r = le(texto, &c);
  ASSERT_TRUE(r.ok) << r.motivo << " linha " << r.linha;
  EXPECT_EQ(c.porta, 6667);
  EXPECT_FALSE(c.tls);
  ASSERT_EQ(c.quantasReservas, 2);
  EXPECT_STREQ(c.reservas[1], "bot__");
  EXPECT_STREQ(c.roboSala, "pra\xe7" "a");          // Latin-1, como o robô manda
  EXPECT_STREQ(c.roboSenha, "s\xe9gredo");
  EXPECT_EQ(c.ritmo.milesimosLinhas, 1500);
  EXPECT_EQ(c.ritmoDado, ritmoDadoLinhas | ritmoDadoBytes);  // só as dadas passam por cima do modelo
  EXPECT_STREQ(c.canais[0].chave, "k1");
  EXPECT_EQ(c.canais[0].entrada, entradaAmbos);
  EXPECT_EQ(c.canais[0].respostas, respostasCanal);  // o padrão geral
  EXPECT_FALSE(c.canais[1].jogo);
  EXPECT_EQ(c.canais[1].respostas, respostasAviso);
}

// A ligação como servidor: as quatro chaves juntas, e nada do registro de
// cliente nela.
TEST(ConfiguracaoPonte, LigacaoComoServidor) {
  const std::string servico = std::string(minima) +
                              "modo = servico\nligacao-nome = jogo.servico\nligacao-par = irc.exemplo.net\n"
                              "ligacao-senha-envio = vai\nligacao-senha-recebimento = vem\ntls = sim\n";
  TConfiguracaoPonte c;
  TResultado r = le(servico, &c);
  ASSERT_TRUE(r.ok) << r.motivo;
  EXPECT_EQ(c.modo, modoServico);
  EXPECT_STREQ(c.ligacaoNome, "jogo.servico");
  EXPECT_STREQ(c.ligacaoPar, "irc.exemplo.net");
  EXPECT_STREQ(c.ligacaoSenhaEnvio, "vai");
  EXPECT_STREQ(c.ligacaoSenhaRecebimento, "vem");
  r = le(minima, &c);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(c.modo, modoCliente);

  struct {
    const char* troca;   // a linha de servico que muda (vazio: acrescenta)
    const char* por;
    const char* motivo;
  } casos[] = {
      {"ligacao-nome = jogo.servico\n", "", "modo = servico pede ligacao-nome"},
      {"ligacao-par = irc.exemplo.net\n", "", "modo = servico pede ligacao-par"},
      {"ligacao-senha-envio = vai\n", "", "modo = servico pede ligacao-senha-envio"},
      {"ligacao-senha-recebimento = vem\n", "", "modo = servico pede ligacao-senha-envio"},
      {"ligacao-par = irc.exemplo.net\n", "ligacao-par = jogo.servico\n", "ligacao-nome e ligacao-par"},
      // Sem ponto não é nome de servidor; com branco, vírgula ou ':' não é nome.
      {"ligacao-nome = jogo.servico\n", "ligacao-nome = jogo\n", "valor inv\xc3\xa1lido para ligacao-nome"},
      {"ligacao-nome = jogo.servico\n", "ligacao-nome = jo,go.x\n", "valor inv\xc3\xa1lido para ligacao-nome"},
      {"ligacao-par = irc.exemplo.net\n", "ligacao-par = irc..x:\n", "valor inv\xc3\xa1lido para ligacao-par"},
      // Um branco na senha viraria outro parâmetro do PASS; um ':' no começo, o último.
      {"ligacao-senha-envio = vai\n", "ligacao-senha-envio = v ai\n", "valor inv\xc3\xa1lido para ligacao-senha-envio"},
      {"ligacao-senha-envio = vai\n", "ligacao-senha-envio = :vai\n", "valor inv\xc3\xa1lido para ligacao-senha-envio"},
      // Fora desta máquina, a senha da ligação só por TLS.
      {"tls = sim\n", "tls = nao\n", "modo = servico s\xc3\xb3 com tls = sim"},
      {"", "sasl-conta = a\nsasl-senha = b\n", "modo = servico n\xc3\xa3o usa"},
      {"", "oper-nome = a\noper-senha = b\n", "modo = servico n\xc3\xa3o usa"},
      {"", "senha-servidor = x\n", "modo = servico n\xc3\xa3o usa"},
      {"modo = servico\n", "modo = cliente\n", "as chaves ligacao-* s\xc3\xb3 valem com modo = servico"},
      {"modo = servico\n", "modo = servidor\n", "valor inv\xc3\xa1lido para modo"},
      {"", "ligacao-protocolo = inspircd\n", "ligacao-protocolo = inspircd pede ligacao-sid"},
      {"", "ligacao-protocolo = ts6\n", "valor inv\xc3\xa1lido para ligacao-protocolo"},
      {"", "ligacao-sid = ABC\n", "valor inv\xc3\xa1lido para ligacao-sid"},   // começa com algarismo
      {"", "ligacao-sid = 0ab\n", "valor inv\xc3\xa1lido para ligacao-sid"},   // maiúsculas
      {"", "ligacao-sid = 0ABC\n", "valor inv\xc3\xa1lido para ligacao-sid"},
  };
  for (const auto& caso : casos) {
    std::string texto = servico;
    if (caso.troca[0] != 0) texto.replace(texto.find(caso.troca), std::strlen(caso.troca), caso.por);
    else texto += caso.por;
    r = le(texto, &c);
    EXPECT_FALSE(r.ok) << caso.por;
    EXPECT_EQ(r.motivo.compare(0, std::strlen(caso.motivo), caso.motivo), 0) << caso.por << " -> " << r.motivo;
    EXPECT_EQ(r.motivo.find("vai"), std::string::npos);
  }
  // Na mesma máquina, ninguém está no caminho: texto aberto vale.
  std::string local = servico;
  local.replace(local.find("tls = sim\n"), 10, "tls = nao\n");
  local.replace(local.find("servidor = irc.exemplo.net"), 26, "servidor = 127.0.0.1");
  r = le(local, &c);
  EXPECT_TRUE(r.ok) << r.motivo;
  r = le(servico + "ligacao-protocolo = inspircd\nligacao-sid = 0JG\n", &c);
  ASSERT_TRUE(r.ok) << r.motivo;
  EXPECT_EQ(c.ligacaoProtocolo, protocoloInspircd);
  EXPECT_STREQ(c.ligacaoSid, "0JG");
}

TEST(ConfiguracaoPonte, ErrosComLinhaEMotivo) {
  struct {
    const char* acrescimo;
    int linha;     // 0: o arquivo inteiro
    const char* motivo;
  } casos[] = {
      {"cor = azul\n", 6, "chave desconhecida: cor"},
      {"porta = 70000\n", 6, "valor inv\xc3\xa1lido para porta"},
      {"porta = 66x\n", 6, "valor inv\xc3\xa1lido para porta"},
      {"apelido = outro\n", 6, "chave repetida: apelido"},
      {"sem igual\n", 6, "esperava chave = valor"},
      {"tls = talvez\n", 6, "valor inv\xc3\xa1lido para tls"},
      {"canal = digitacao\n", 6, "nome de canal inv\xc3\xa1lido"},
      {"canal = #um_nome_grande_demais_para_sala\n", 6, "o nome do canal sem o prefixo"},
      {"canal = #outro sala=digitacao\n", 6, "dois canais com a mesma sala"},
      {"canal = #x cor=azul\n", 6, "op\xc3\xa7\xc3\xa3o de canal desconhecida: cor"},
      {"canal = #x sala=a\xe7\n", 6, "sala inv\xc3\xa1lida"},               // não é UTF-8
      {"canal = #x sala=\xe2\x82\xac\n", 6, "sala inv\xc3\xa1lida"},        // sem forma Latin-1
      {"sasl-conta = bot\n", 0, "sasl-conta e sasl-senha"},
      {"tls = nao\nsasl-conta = a\nsasl-senha = b\n", 0, "SASL s\xc3\xb3 com tls"},
      {"robo-senha = x\n", 6, "chave repetida"},
      {"oper-nome = ponte\n", 0, "oper-nome e oper-senha"},
      {"oper-senha = x\n", 0, "oper-nome e oper-senha"},
      {"oper-modos = +F\n", 0, "oper-modos pede oper-nome"},
      {"tls = nao\noper-nome = ponte\noper-senha = x\n", 0, "OPER s\xc3\xb3 com tls"},
      {"oper-nome = ponte\noper-senha = x\noper-modos = F\n", 8, "valor inv\xc3\xa1lido para oper-modos"},
      // Um espaço na senha viraria outro parâmetro do OPER.
      {"oper-nome = ponte\noper-senha = a b\n", 7, "valor inv\xc3\xa1lido para oper-senha"},
      {"ping = 1\n", 6, "valor inv\xc3\xa1lido para ping"},
      // Um CR no meio quebraria a linha USER em duas no servidor.
      {"nome-real = Rob\xc3\xb4\rQUIT\n", 6, "valor inv\xc3\xa1lido para nome-real"},
  };
  for (const auto& caso : casos) {
    TConfiguracaoPonte c;
    TResultado r = le(std::string(minima) + caso.acrescimo, &c);
    EXPECT_FALSE(r.ok) << caso.acrescimo;
    EXPECT_EQ(r.linha, caso.linha) << caso.acrescimo;
    EXPECT_EQ(r.motivo.compare(0, std::strlen(caso.motivo), caso.motivo), 0)
        << caso.acrescimo << " -> " << r.motivo;
  }
  // O que falta é do arquivo inteiro; o motivo nunca repete um valor.
  TConfiguracaoPonte c;
  TResultado r = le("servidor = a\napelido = b\ncanal = #c\nrobo-sala = s\n", &c);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.linha, 0);
  EXPECT_EQ(r.motivo.find("falta robo-senha"), 0u);
  r = le(std::string(minima) + "sasl-senha = segredo!\n", &c);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.motivo.find("segredo"), std::string::npos);
}

// A página de manual é a referência de quem opera: uma chave nova no código
// sem a sua entrada (e o seu padrão) na página falha aqui.
std::string escapaRoff(const std::string& texto) {
  std::string saida;
  for (char c : texto) {
    if (c == '-') saida += '\\';
    saida += c;
  }
  return saida;
}

TEST(ConfiguracaoPonte, CadaChaveDoCodigoEstaEmPonteConf5ComOPadrao) {
  std::ifstream arquivo(ROBO_FONTE "/pacote/man/ponte.conf.5");
  ASSERT_TRUE(arquivo.good());
  std::stringstream lido;
  lido << arquivo.rdbuf();
  std::string pagina = lido.str();
  for (char& c : pagina)
    if (c == '\n') c = ' ';
  ASSERT_GT(quantasChavesPonte(), 20);
  for (int i = 0; i < quantasChavesPonte(); ++i) {
    std::string nome = nomeChavePonte(i);
    size_t entrada = pagina.find(" .B " + escapaRoff(nome) + " =");
    ASSERT_NE(entrada, std::string::npos) << "ponte.conf(5) n\xc3\xa3o tem a chave " << nome;
    const char* padrao = padraoChavePonte(i);
    if (padrao == nullptr) continue;
    // O primeiro "Padrão:" depois da entrada, até o ponto, traz o do código.
    size_t frase = pagina.find("Padr\xc3\xa3o:", entrada);
    ASSERT_NE(frase, std::string::npos) << nome;
    std::string texto = pagina.substr(frase, pagina.find(". ", frase) - frase);
    EXPECT_NE(texto.find(" " + escapaRoff(padrao)), std::string::npos)
        << nome << ": o padr\xc3\xa3o do c\xc3\xb3" "digo \xc3\xa9 " << padrao << ", a p\xc3\xa1gina diz: " << texto;
  }
}

}  // namespace
