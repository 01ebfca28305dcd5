// A ponte ligada como servidor: a máquina de estados da ligação (a senha e o
// nome do par, o burst, o que a rede conta e o que a ponte manda) e a tabela
// da rede, sem socket. Um par hostil ou com defeito não derruba, não inunda
// e não desvia nada: a tabela de casos hostis diz o que cada linha deixa.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ferramentas/ponte-irc/configuracao_ponte.h"
#include "ferramentas/ponte-irc/ligacao_irc.h"
#include "ferramentas/ponte-irc/ligacao_rede.h"

namespace {

const char arquivo[] =
    "servidor = 127.0.0.1\n"
    "tls = nao\n"
    "apelido = robo\n"
    "usuario = jogo\n"
    "robo-sala = praca\n"
    "robo-senha = segredo\n"
    "modo = servico\n"
    "ligacao-nome = jogo.servico\n"
    "ligacao-par = irc.teste\n"
    "ligacao-senha-envio = vaiSenha\n"
    "ligacao-senha-recebimento = vemSenha\n"
    "maximo-pessoas = 16\n"
    "canal = #digitacao\n"
    "canal = #canal\n";

class TPar : public TDonoLigacao {
 public:
  std::vector<std::string> par, cliente;
  std::string recusa;
  void paraPar(const char* linha, int tamanho) override {
    EXPECT_LE(tamanho, 510);
    EXPECT_EQ(std::memchr(linha, '\r', static_cast<size_t>(tamanho)), nullptr);
    EXPECT_EQ(std::memchr(linha, '\n', static_cast<size_t>(tamanho)), nullptr);
    par.emplace_back(linha, static_cast<size_t>(tamanho));
  }
  void comoCliente(const char* linha, int tamanho, uint32_t) override {
    cliente.emplace_back(linha, static_cast<size_t>(tamanho));
  }
  void recusaLigacao(uint32_t, const char* motivo, const char*) override { recusa = motivo; }
  void limpa() {
    par.clear();
    cliente.clear();
  }
};

// Uma linha do par e a linha de cliente que ela deixa passar (vazio: nada),
// sem nenhuma ao par e sem recusa.
struct TCaso {
  const char* chega;
  const char* cliente;
};

// Um caso da volta da ligação (abaixo, nas duas famílias): o burst da volta,
// o que a sessão recebe até o fim dele, o que a rede conta depois dele e o
// que a sessão recebe disso, e o que ela recebe no fim do prazo da volta
// (30 s da queda), quando quem não voltou sai.
struct TCasoVolta {
  const char* nome;
  std::vector<std::string> burst;
  bool fimDoBurst;  // o fim do burst; sem ele, o prazo do burst vence
  std::vector<std::string> cliente;
  bool cidRecebe;   // logo depois do burst, o que a ponte manda a cid sai ao par
  std::vector<std::string> depois;
  std::vector<std::string> clienteDepois;
  std::vector<std::string> noFimDoPrazo;
};

class Ligacao : public ::testing::Test {
 protected:
  template <size_t N>
  void confere(const TCaso (&casos)[N]) {
    for (const TCaso& caso : casos) {
      dono.limpa();
      chega(caso.chega);
      if (caso.cliente[0] == 0) {
        EXPECT_TRUE(dono.cliente.empty()) << caso.chega << " -> " << dono.cliente[0];
      } else {
        ASSERT_EQ(dono.cliente.size(), 1u) << caso.chega;
        EXPECT_EQ(dono.cliente[0], caso.cliente);
      }
      EXPECT_TRUE(dono.par.empty()) << caso.chega;
      EXPECT_EQ(dono.recusa, "") << caso.chega;
    }
  }
  void SetUp() override {
    char motivo[200];
    int linha = 0;
    ASSERT_TRUE(leConfiguracaoPonte(arquivo, static_cast<int>(sizeof arquivo - 1), &c, &linha, motivo, sizeof motivo))
        << motivo;
    ligacao = new TLigacaoIrc(c, &dono);
    ASSERT_TRUE(ligacao->cria());
  }
  void TearDown() override { delete ligacao; }

  void chega(const std::string& linha) {
    TMensagemIrc m;
    ASSERT_TRUE(analisaMensagemIrc(linha.data(), static_cast<int>(linha.size()), &m));
    ligacao->trata(m, agora);
  }
  void manda(const std::string& linha) { ligacao->traduz(linha.data(), static_cast<int>(linha.size()), agora); }
  // Até o SERVER do par; o burst fica aberto.
  void ligaSemFimDoBurst() {
    ligacao->comeca(agora);
    chega(":irc.teste PASS vemSenha 0210-IRC+ ngIRCd|26.1:CHLMSXZ PZ");
    chega(":irc.teste SERVER irc.teste 1 :teste");
    ASSERT_TRUE(ligacao->ligada());
    dono.limpa();
  }
  void liga() {
    ligaSemFimDoBurst();
    chega(":irc.teste PONG irc.teste :jogo.servico");
    ASSERT_FALSE(ligacao->emBurst());
    dono.limpa();
  }

  // Do fim do burst da volta (a ligação caiu em 2000) ao fim do prazo dela.
  void confereDepoisDoBurst(const TCasoVolta& caso, const char* fimDoBurst) {
    EXPECT_TRUE(ligacao->emBurst());
    if (caso.fimDoBurst) {
      chega(fimDoBurst);
    } else {
      agora += 29999;
      ligacao->cuida(agora);
      EXPECT_TRUE(ligacao->emBurst());
      ++agora;
      ligacao->cuida(agora);
    }
    EXPECT_FALSE(ligacao->emBurst());
    EXPECT_EQ(dono.cliente, caso.cliente);
    EXPECT_TRUE(dono.recusa.empty());
    dono.limpa();
    manda("PRIVMSG cid :casa");
    EXPECT_EQ(dono.par.size(), caso.cidRecebe ? 1u : 0u);
    for (const std::string& linha : caso.depois) chega(linha);
    EXPECT_EQ(dono.cliente, caso.clienteDepois);
    dono.limpa();
    // Quem não voltou sai no fim do prazo contado da queda, nem antes nem
    // depois.
    if (agora < 2000 + 29999) {
      agora = 2000 + 29999;
      ligacao->cuida(agora);
      EXPECT_TRUE(dono.cliente.empty());
      ++agora;
      ligacao->cuida(agora);
    }
    EXPECT_FALSE(ligacao->segurando());
    EXPECT_EQ(dono.cliente, caso.noFimDoPrazo);
    dono.limpa();
    agora += 60000;
    ligacao->cuida(agora);
    EXPECT_TRUE(dono.cliente.empty());
  }

  TConfiguracaoPonte c;
  TPar dono;
  TLigacaoIrc* ligacao = nullptr;
  uint32_t agora = 1000;
};

TEST_F(Ligacao, ASenhaEONomeDoParDecidem) {
  ligacao->comeca(0);
  ASSERT_EQ(dono.par.size(), 2u);
  EXPECT_EQ(dono.par[0], "PASS vaiSenha 0210 IRC|");
  EXPECT_EQ(dono.par[1], "SERVER jogo.servico 1 :Jogo de digita\xc3\xa7\xc3\xa3o");
  chega(":irc.teste PASS vemSenha 0210-IRC+ ngIRCd|26.1:CHLMSXZ PZ");
  EXPECT_TRUE(dono.cliente.empty());
  chega(":irc.teste SERVER irc.teste 1 :teste");
  EXPECT_TRUE(ligacao->ligada());
  EXPECT_EQ(dono.recusa, "");
  ASSERT_EQ(dono.par.size(), 4u);
  EXPECT_EQ(dono.par[2], ":jogo.servico NICK robo 1 jogo jogo.servico 1 + :Jogo de digita\xc3\xa7\xc3\xa3o");
  // O PING cujo PONG marca o fim do burst do par; até lá a fila espera.
  EXPECT_EQ(dono.par[3], ":jogo.servico PING jogo.servico :irc.teste");
  EXPECT_TRUE(ligacao->emBurst());
  ASSERT_EQ(dono.cliente.size(), 2u);
  EXPECT_EQ(dono.cliente[0].find(":irc.teste 001 robo "), 0u);
  // O ngIRCd compara apelidos em ASCII.
  EXPECT_EQ(dono.cliente[1], ":irc.teste 005 robo CASEMAPPING=ascii :are supported");

  struct {
    std::vector<std::string> linhas;
    const char* motivo;
  } recusas[] = {
      {{":irc.teste PASS outraSenha 0210 IRC|"}, "o servidor mandou a senha errada"},
      {{":irc.teste PASS vemSenhaX 0210 IRC|"}, "o servidor mandou a senha errada"},
      {{":irc.teste PASS vemSenh 0210 IRC|"}, "o servidor mandou a senha errada"},
      {{":irc.teste PASS"}, "o servidor mandou a senha errada"},
      {{":irc.teste SERVER irc.teste 1 :teste"}, "o servidor se apresentou sem a senha"},
      {{":irc.teste PASS vemSenha 0210 IRC|", ":x SERVER irc.outro 1 :y"},
       "o servidor se apresentou como irc.outro, n\xc3\xa3o como irc.teste (ligacao-par)"},
  };
  for (const auto& caso : recusas) {
    dono.recusa.clear();
    dono.limpa();
    ligacao->comeca(0);
    dono.limpa();
    for (const std::string& l : caso.linhas) chega(l);
    EXPECT_EQ(dono.recusa.find(caso.motivo), 0u) << caso.linhas[0] << " -> " << dono.recusa;
    EXPECT_EQ(dono.recusa.find("Senha"), std::string::npos);
    EXPECT_FALSE(ligacao->ligada());
    // Recusada, nada mais do par vale.
    chega(":irc.teste SERVER irc.teste 1 :teste");
    chega(":irc.teste NICK ana 1 ~a h 1 + :a");
    EXPECT_FALSE(ligacao->ligada());
    EXPECT_TRUE(dono.cliente.empty());
    EXPECT_TRUE(dono.par.empty());
  }
}

TEST_F(Ligacao, OBurstEOQueARedeContaViramLinhasDeCliente) {
  liga();
  chega(":irc.teste NICK ana 1 ~a 127.0.0.1 1 + :Ana");
  chega(":irc.teste NICK cid 1 ~c 10.0.0.3 1 + :Cid");
  chega(":irc.teste NJOIN #digitacao :@ana,+cid,ninguem");
  EXPECT_TRUE(dono.cliente.empty());  // a ponte ainda não está no canal: só guarda
  dono.limpa();
  manda("JOIN #digitacao");
  ASSERT_EQ(dono.par.size(), 1u);
  EXPECT_EQ(dono.par[0], ":jogo.servico NJOIN #digitacao :robo");
  ASSERT_EQ(dono.cliente.size(), 3u);
  EXPECT_EQ(dono.cliente[0], ":robo!jogo@jogo.servico JOIN #digitacao");
  EXPECT_EQ(dono.cliente[1], ":irc.teste 353 robo = #digitacao :ana cid");
  EXPECT_EQ(dono.cliente[2], ":irc.teste 366 robo #digitacao :End of NAMES list");
  manda("JOIN #canal");

  const TCaso casos[] = {
      {":irc.teste NICK bia 1 ~b maquina.b 1 + :Bia", ""},
      {":bia JOIN #canal\x07o", ":bia!~b@maquina.b JOIN #canal"},
      {":ana PRIVMSG robo :oi", ":ana!~a@127.0.0.1 PRIVMSG robo :oi"},
      {":ana PRIVMSG #digitacao :gato", ":ana!~a@127.0.0.1 PRIVMSG #digitacao :gato"},
      {":ana NICK :anna", ":ana!~a@127.0.0.1 NICK anna"},
      {":anna PRIVMSG ROBO :x", ":anna!~a@127.0.0.1 PRIVMSG ROBO :x"},
      {":cid PART #digitacao :tchau", ":cid!~c@10.0.0.3 PART #digitacao :tchau"},
      {":cid JOIN #digitacao", ":cid!~c@10.0.0.3 JOIN #digitacao"},
      {":anna KICK #digitacao cid :fora", ":anna!~a@127.0.0.1 KICK #digitacao cid :fora"},
      {":irc.teste KICK #canal bia :fora", ":irc.teste KICK #canal bia :fora"},
      {":bia JOIN #canal", ":bia!~b@maquina.b JOIN #canal"},
      {":bia JOIN 0", ":bia!~b@maquina.b PART #canal"},
      {":cid JOIN #canal", ":cid!~c@10.0.0.3 JOIN #canal"},
      {":cid QUIT :saiu", ":cid!~c@10.0.0.3 QUIT :saiu"},
      {":cid PRIVMSG robo :voltei?", ""},  // quem saiu não fala mais
      {":x KILL anna :fora", ":anna!~a@127.0.0.1 QUIT :Killed"},
      {":irc.teste KICK #digitacao robo :fora", ":irc.teste KICK #digitacao robo :fora"},
  };
  confere(casos);
}

TEST_F(Ligacao, UmNetsplitTiraQuemEstaAtrasDoServidorQueCaiu) {
  liga();
  manda("JOIN #digitacao");
  chega(":irc.teste SERVER b.teste 2 2 :b");
  chega(":b.teste SERVER c.teste 3 3 :c");
  chega(":irc.teste NICK ana 1 a h 1 + :a");   // do próprio par
  chega(":b.teste NICK bia 2 b h 2 + :b");
  chega(":c.teste NICK cid 3 c h 3 + :c");
  chega(":irc.teste NJOIN #digitacao :ana,bia,cid");
  dono.limpa();
  chega(":irc.teste SQUIT b.teste :caiu");
  ASSERT_EQ(dono.cliente.size(), 2u);
  EXPECT_EQ(dono.cliente[0], ":bia!b@h QUIT :irc.teste b.teste");
  EXPECT_EQ(dono.cliente[1], ":cid!c@h QUIT :irc.teste b.teste");
  EXPECT_EQ(ligacao->pessoasNaRede(), 1);
  // Os nomes ficam livres para quem voltar com o servidor.
  chega(":irc.teste SERVER b.teste 2 2 :b");
  chega(":b.teste NICK bia 2 b h 2 + :b");
  EXPECT_EQ(ligacao->pessoasNaRede(), 2);
  // A queda da própria ponte, ou do par, derruba a ligação.
  chega(":irc.teste SQUIT jogo.servico :fora");
  EXPECT_EQ(dono.recusa, "o servidor desligou a ponte (SQUIT)");
}

TEST_F(Ligacao, OQueAPonteMandaViraLinhaDoPseudoCliente) {
  liga();
  chega(":irc.teste NICK ana 1 a h 1 + :a");
  chega(":ana JOIN #canal");
  manda("JOIN #canal");
  dono.limpa();
  struct {
    const char* manda;
    const char* par;  // vazio: nada
  } casos[] = {
      {"PRIVMSG ana :palavra", ":robo PRIVMSG ana :palavra"},
      {"NOTICE ana :aviso", ":robo NOTICE ana :aviso"},
      {"PRIVMSG #canal :ana: gato", ":robo PRIVMSG #canal :ana: gato"},
      {"PART #canal", ":robo PART #canal"},
      {"PART #canal", ""},  // já fora
      {"JOIN #fora", ""},   // não é canal dela
      {"MODE robo +B", ""},
      {"NICK outro", ""},
      {"PONG :x", ""},
      {"QUIT :at\xc3\xa9 logo", ":jogo.servico SQUIT jogo.servico :at\xc3\xa9 logo"},
  };
  for (const auto& caso : casos) {
    dono.limpa();
    manda(caso.manda);
    if (caso.par[0] == 0) {
      EXPECT_TRUE(dono.par.empty()) << caso.manda << " -> " << dono.par[0];
    } else {
      ASSERT_EQ(dono.par.size(), 1u) << caso.manda;
      EXPECT_EQ(dono.par[0], caso.par);
    }
  }
  // O PING da janela: o par responde ao da ponte, e a marca volta.
  dono.limpa();
  chega(":irc.teste PONG jogo.servico :jogo.servico");
  EXPECT_TRUE(dono.cliente.empty());  // nenhum PING pendente
  manda("PING :ponte-irc-7");
  ASSERT_EQ(dono.par.size(), 1u);
  EXPECT_EQ(dono.par[0], ":jogo.servico PING jogo.servico :irc.teste");
  chega(":irc.teste PONG jogo.servico :jogo.servico");
  ASSERT_EQ(dono.cliente.size(), 1u);
  EXPECT_EQ(dono.cliente[0], ":irc.teste PONG irc.teste :ponte-irc-7");
  // O PING do par tem resposta; o que é para outro servidor, não.
  dono.limpa();
  chega(":irc.teste PING :irc.teste");
  chega(":irc.teste PING irc.teste :outro.servidor");
  ASSERT_EQ(dono.par.size(), 1u);
  EXPECT_EQ(dono.par[0], ":jogo.servico PONG jogo.servico :irc.teste");
}

// Cada linha hostil ou com defeito, depois do burst de ana (no canal, como a
// ponte): o que ela deixa passar à lógica de pessoas (vazio: nada), nunca
// uma linha ao par, nunca uma recusa.
TEST_F(Ligacao, LinhasHostisNaoDerrubamNemDesviam) {
  liga();
  chega(":irc.teste NICK ana 1 a h 1 + :a");
  manda("JOIN #digitacao");
  chega(":ana JOIN #digitacao");
  const TCaso casos[] = {
      {":ninguem PRIVMSG robo :oi", ""},                          // ninguém o apresentou
      {":ninguem JOIN #digitacao", ""},
      {":irc.teste NICK m\x07u 1 a h 1 + :x", ""},               // controle no apelido
      {":irc.teste NICK a,b 1 a h 1 + :x", ""},                   // vírgula
      {":irc.teste NICK a:b 1 a h 1 + :x", ""},
      {":irc.teste NICK zed 1 a@b h 1 + :x", ""},                 // '@' no usuário
      {":irc.teste NICK zed 1 a h!x 1 + :x", ""},                 // '!' na máquina
      {":zed JOIN #digitacao", ""},                               // nenhum dos zed entrou
      {":irc.teste NICK ana 1 outra maquina 1 + :x", ""},         // apelido que já existe
      {":ana NICK zed 1 a h 1 + :x", ""},                         // pessoa não apresenta pessoa
      {":outro.servidor NICK zed 1 a h 1 + :x", ""},              // servidor que ninguém apresentou
      {":ana PRIVMSG robo :continua", ":ana!a@h PRIVMSG robo :continua"},  // e ana é a mesma
      {":irc.teste NICK robo 1 x y 1 + :impostor", ""},           // o apelido da ponte
      {":robo PRIVMSG #digitacao :falso", ""},
      {":ana PRIVMSG outro :desviado", ""},                       // não é para a ponte
      {":ana PRIVMSG #outro :desviado", ""},
      {":ana JOIN #outro", ""},
      {":irc.teste NJOIN #outro :ana", ""},
      {":ana PART #canal", ""},                                   // não estava lá
      {":irc.teste KICK #canal ana :x", ""},
      {":irc.teste KICK #digitacao ninguem :x", ""},
      {":irc.teste SQUIT nenhum.servidor :x", ""},
      {":irc.teste SERVER irc.teste 1 :de novo", ""},             // o par de novo
      {":irc.teste SERVER jogo.servico 2 9 :a ponte de novo", ""},
      {":irc.teste PASS vemSenha 0210 IRC|", ""},
      {":irc.teste NICK", ""},
      {":irc.teste KILL", ""},
      {"NICK :sem origem", ""},
      {":ana NICK :robo", ":ana!a@h QUIT :troca de nome"},        // para o apelido da ponte: sai
      {":ana PRIVMSG robo :sumiu", ""},
  };
  confere(casos);
  // O KILL do pseudo-cliente derruba a ligação (a sessão tenta de novo).
  chega(":irc.teste KILL robo :colisao");
  EXPECT_EQ(dono.recusa.find("a rede derrubou o pseudo-cliente"), 0u);
}

TEST_F(Ligacao, ARedeMaiorQueATabelaNaoCresceNemDerruba) {
  liga();
  // maximo-pessoas 16: a rede guarda 32; as outras ficam de fora.
  for (int i = 0; i < 100; ++i) chega(":irc.teste NICK p" + std::to_string(i) + " 1 u h 1 + :x");
  EXPECT_EQ(ligacao->pessoasNaRede(), 32);
  for (int i = 0; i < 100; ++i)
    chega(":irc.teste SERVER s" + std::to_string(i) + ".teste 2 " + std::to_string(i + 2) + " :x");
  for (int i = 0; i < 100; ++i) chega(":p" + std::to_string(i) + " QUIT :x");
  EXPECT_EQ(ligacao->pessoasNaRede(), 0);
  // Os lugares voltam.
  chega(":irc.teste NICK depois 1 u h 1 + :x");
  EXPECT_EQ(ligacao->pessoasNaRede(), 1);
}

TEST_F(Ligacao, AsSenhasNaoAparecemNoQueOMenosVMostra) {
  struct {
    const char* linha;
    const char* visivel;
  } casos[] = {
      {"PASS vaiSenha 0210 IRC|", "PASS ***"},
      {":irc.teste PASS vemSenha 0210-IRC+ ngIRCd|26.1:CHLMSXZ PZ", ":irc.teste PASS ***"},
      {":ana PRIVMSG robo :a senha vaiSenha e vemSenha", ":ana PRIVMSG robo :a senha *** e ***"},
      {":ana PRIVMSG robo :nada", ":ana PRIVMSG robo :nada"},
  };
  for (const auto& caso : casos) {
    char visivel[600];
    std::strcpy(visivel, caso.linha);
    ligacao->escondeSegredos(visivel);
    EXPECT_STREQ(visivel, caso.visivel);
  }
}

TEST(RedeLigada, ApelidosPeloMapaDeCaixaETrocasSemColisao) {
  TRedeLigada rede;
  ASSERT_TRUE(rede.cria(4));
  rede.limpa(caixaRfc1459, "irc.teste", 9);
  TPessoaRede* a = rede.acrescenta({"a[1", 3}, {"u", 1}, {"h", 1}, {"", 0}, 0);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(rede.pessoa({"A{1", 3}), a);  // rfc1459: [ e { são a mesma letra
  EXPECT_EQ(rede.acrescenta({"A{1", 3}, {"u", 1}, {"h", 1}, {"", 0}, 0), nullptr);
  TPessoaRede* b = rede.acrescenta({"b", 1}, {"u", 1}, {"h", 1}, {"001AAAAAB", 9}, 0);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(rede.pessoaDoId({"001AAAAAB", 9}), b);
  EXPECT_FALSE(rede.renomeia(b, {"A[1", 3}));   // de outra pessoa
  EXPECT_TRUE(rede.renomeia(b, {"B", 1}));      // a própria, noutra caixa
  EXPECT_TRUE(rede.renomeia(b, {"c", 1}));
  EXPECT_EQ(rede.pessoa({"b", 1}), nullptr);
  EXPECT_EQ(rede.pessoa({"C", 1}), b);
  rede.remove(b);
  EXPECT_EQ(rede.pessoaDoId({"001AAAAAB", 9}), nullptr);
  EXPECT_EQ(rede.quantas(), 1);
}

}  // namespace

namespace {

// O mesmo pelo spanningtree 1205 do InspIRCd: pessoas pelo UID.
class LigacaoInsp : public Ligacao {
 protected:
  void SetUp() override {
    std::string texto = std::string(arquivo) + "ligacao-protocolo = inspircd\nligacao-sid = 0JG\n";
    char motivo[200];
    int linha = 0;
    ASSERT_TRUE(leConfiguracaoPonte(texto.data(), static_cast<int>(texto.size()), &c, &linha, motivo, sizeof motivo))
        << motivo;
    std::strcpy(c.ligacaoPar, "irc.local");
    ligacao = new TLigacaoIrc(c, &dono);
    ASSERT_TRUE(ligacao->cria());
  }
  void ligaInsp() {
    ligacao->comeca(0);
    chega("CAPAB START 1205");
    chega("CAPAB CAPABILITIES :NICKMAX=30 CHANMAX=64 CASEMAPPING=ascii");
    chega("CAPAB END");
    chega("SERVER irc.local vemSenha 0 811 :Local IRC Server");
    ASSERT_TRUE(ligacao->ligada());
    chega(":811 BURST 1700000000");
    chega(":811 ENDBURST");
    ASSERT_FALSE(ligacao->emBurst());
    dono.limpa();
  }
};

TEST_F(LigacaoInsp, OCapabASenhaNoServerEOBurst) {
  ligacao->comeca(0);
  ASSERT_EQ(dono.par.size(), 4u);
  EXPECT_EQ(dono.par[0], "CAPAB START 1205");
  EXPECT_EQ(dono.par[2], "CAPAB END");
  EXPECT_EQ(dono.par[3], "SERVER jogo.servico vaiSenha 0 0JG :Jogo de digita\xc3\xa7\xc3\xa3o");
  dono.limpa();
  chega("SERVER irc.local outraSenha 0 811 :x");
  EXPECT_EQ(dono.recusa.find("o servidor mandou a senha errada"), 0u);
  ligacao->comeca(0);
  chega("SERVER irc.outro vemSenha 0 811 :x");
  EXPECT_EQ(dono.recusa.find("o servidor se apresentou como irc.outro"), 0u);
  ligacao->comeca(0);
  chega("SERVER irc.local :x");  // sem a senha
  EXPECT_EQ(dono.recusa.find("o servidor se apresentou sem a senha"), 0u);
  dono.recusa.clear();
  ligacao->comeca(0);
  dono.limpa();
  chega("CAPAB CAPABILITIES :NICKMAX=30 CASEMAPPING=ascii");
  chega("SERVER irc.local vemSenha 0 811 :Local IRC Server");
  ASSERT_TRUE(ligacao->ligada());
  ASSERT_EQ(dono.par.size(), 3u);
  EXPECT_EQ(dono.par[0].find("BURST "), 0u);
  EXPECT_EQ(dono.par[1].find(":0JG UID 0JGAAAAAA "), 0u);
  EXPECT_NE(dono.par[1].find(" robo jogo.servico jogo.servico jogo 0.0.0.0 "), std::string::npos);
  EXPECT_EQ(dono.par[2], "ENDBURST");
  EXPECT_EQ(dono.cliente[1], ":irc.local 005 robo CASEMAPPING=ascii :are supported");
}

TEST_F(LigacaoInsp, PessoasPeloUidNosDoisSentidos) {
  ligaInsp();
  chega(":811 UID 811AAAAAB 1 ana 10.0.0.1 maquina.vista a 10.0.0.1 1 +i :Ana");
  chega(":811 UID 811AAAAAC 1 bia 10.0.0.2 b.vista b 10.0.0.2 1 + :Bia");
  chega(":811 FJOIN #digitacao 1 +nt :o,811AAAAAB:5 ,811AAAAAC:6 v,811XXXXXX:7");
  manda("JOIN #digitacao");
  ASSERT_EQ(dono.par.size(), 1u);
  EXPECT_EQ(dono.par[0].find(":0JG FJOIN #digitacao "), 0u);
  EXPECT_NE(dono.par[0].find(" +nt :,0JGAAAAAA"), std::string::npos);
  ASSERT_EQ(dono.cliente.size(), 3u);
  EXPECT_EQ(dono.cliente[1], ":irc.local 353 robo = #digitacao :ana bia");
  const TCaso casos[] = {
      {":811AAAAAB PRIVMSG 0JGAAAAAA :oi", ":ana!a@maquina.vista PRIVMSG robo :oi"},
      {":811AAAAAB PRIVMSG #digitacao :gato", ":ana!a@maquina.vista PRIVMSG #digitacao :gato"},
      {":811AAAAAB PRIVMSG 811AAAAAC :desviado", ""},
      {":811AAAAAB NICK anna 2", ":ana!a@maquina.vista NICK anna"},
      {":811AAAAAC PART #digitacao :x", ":bia!b@b.vista PART #digitacao :x"},
      {":811AAAAAC IJOIN #digitacao 9", ":bia!b@b.vista JOIN #digitacao"},
      {":811AAAAAB KICK #digitacao 811AAAAAC :fora", ":anna!a@maquina.vista KICK #digitacao bia :fora"},
      {":811 SAVE 811AAAAAB 2", ":anna!a@maquina.vista NICK 811AAAAAB"},
      {":811AAAAAB QUIT :tchau", ":811AAAAAB!a@maquina.vista QUIT :tchau"},
      // Hostis: origem que ninguém apresentou, UID repetido, UID da ponte.
      {":999 UID 999AAAAAA 1 zed h h z 1.1.1.1 1 + :z", ""},
      {":811 UID 811AAAAAC 1 outro h h o 1.1.1.1 1 + :o", ""},
      {":811 UID 0JGAAAAAA 1 falso h h f 1.1.1.1 1 + :f", ""},
      {":811 UID 811AAAAAD 1 robo h h f 1.1.1.1 1 + :f", ""},
      {":811XXXXXX PRIVMSG 0JGAAAAAA :quem?", ""},
      {":811 PING 999", ""},
      {":811 SQUIT nenhum.servidor :x", ""},
  };
  confere(casos);
  // O que a ponte manda sai pelo UID; a quem saiu, nada.
  chega(":811 UID 811AAAAAE 1 cid h h c 1.1.1.1 1 + :c");
  dono.limpa();
  manda("PRIVMSG cid :palavra");
  manda("PRIVMSG #digitacao :cid: gato");
  manda("PRIVMSG anna :sumiu");
  manda("PING :ponte-irc-3");
  ASSERT_EQ(dono.par.size(), 3u);
  EXPECT_EQ(dono.par[0], ":0JGAAAAAA PRIVMSG 811AAAAAE :palavra");
  EXPECT_EQ(dono.par[1], ":0JGAAAAAA PRIVMSG #digitacao :cid: gato");
  EXPECT_EQ(dono.par[2], ":0JG PING 811");
  chega(":811 PONG 0JG");
  ASSERT_EQ(dono.cliente.size(), 1u);
  EXPECT_EQ(dono.cliente[0], ":irc.local PONG irc.local :ponte-irc-3");
  dono.limpa();
  chega(":811 PING 0JG");
  ASSERT_EQ(dono.par.size(), 1u);
  EXPECT_EQ(dono.par[0], ":0JG PONG 811");
  // Um servidor atrás do par cai com as pessoas dele; o próprio par derruba a ligação.
  chega(":811 SERVER b.teste * 1 2BB :b");
  chega(":2BB UID 2BBAAAAAA 1 dan h h d 1.1.1.1 1 + :d");
  chega(":2BBAAAAAA IJOIN #digitacao 1");
  dono.limpa();
  chega(":811 SQUIT b.teste :caiu");
  ASSERT_EQ(dono.cliente.size(), 1u);
  EXPECT_EQ(dono.cliente[0], ":dan!d@h QUIT :irc.local b.teste");
  chega(":811 KILL 0JGAAAAAA :colisao");
  EXPECT_EQ(dono.recusa.find("a rede derrubou o pseudo-cliente"), 0u);
}

TEST_F(LigacaoInsp, ASenhaDoServerNaoApareceNoMenosV) {
  char visivel[600];
  std::strcpy(visivel, "SERVER irc.local QualquerUma 0 811 :Local");
  ligacao->escondeSegredos(visivel);
  EXPECT_STREQ(visivel, "SERVER irc.local *** 0 811 :Local");
}

}  // namespace

// --- a queda da ligação e a volta -------------------------------------------------

// ana, bia e cid no #digitacao com a ponte; a ligação cai (em 2 s) e volta
// (em 5 s, pelo mesmo PASS e SERVER). O burst da volta mostra quem voltou; o
// que a sessão recebe, do SERVER da volta até o fim do burst, é o que o robô
// vê: quem voltou não sai nem entra.
class VoltaDaLigacao : public Ligacao {
 protected:
  void SetUp() override {
    Ligacao::SetUp();
    liga();
    chega(":irc.teste NICK ana 1 a h.ana 1 + :Ana");
    chega(":irc.teste NICK bia 1 b h.bia 1 + :Bia");
    chega(":irc.teste NICK cid 1 c h.cid 1 + :Cid");
    chega(":irc.teste NJOIN #digitacao :@ana,bia,cid");
    manda("JOIN #digitacao");
    dono.limpa();
  }
  void cai() {
    agora = 2000;
    ASSERT_TRUE(ligacao->suspende(agora));
    EXPECT_FALSE(ligacao->ligada());
    EXPECT_TRUE(ligacao->segurando());
    agora = 5000;
    EXPECT_FALSE(ligacao->venceuSegura(agora));
  }
};

TEST_F(VoltaDaLigacao, OBurstDaVoltaConfereQuemFicou) {
  const char* quitBia = ":bia!b@h.bia QUIT :irc.teste jogo.servico";
  const char* quitCid = ":cid!c@h.cid QUIT :irc.teste jogo.servico";
  const char* partCid = ":cid!c@h.cid PART #digitacao :irc.teste jogo.servico";
  const char* ana = ":irc.teste NICK ana 1 a h.ana 1 + :Ana";
  const char* bia = ":irc.teste NICK bia 1 b h.bia 1 + :Bia";
  const char* cid = ":irc.teste NICK cid 1 c h.cid 1 + :Cid";
  const TCasoVolta casos[] = {
      {"volta todo mundo",
       {ana, ":irc.teste NICK BIA 1 b h.bia 1 + :Bia", ":irc.teste NICK cid 1 c2 h.cid2 1 + :Cid",
        ":irc.teste NJOIN #digitacao :ana,BIA,@cid"},
       true,
       // A caixa que mudou é troca de nome; usuário e máquina novos valem dali em diante.
       {":bia!b@h.bia NICK BIA"},
       true,
       {},
       {},
       {}},
      {"não volta até o fim do prazo: sai nele, não no fim do burst",
       {ana, ":irc.teste NJOIN #digitacao :ana"},
       true,
       {},
       false,
       {},
       {},
       {quitBia, quitCid}},
      {"troca de nome durante a queda: sem UID, é outra pessoa",
       {ana, bia, ":irc.teste NICK cido 1 c h.cid 1 + :Cid", ":irc.teste NJOIN #digitacao :ana,bia,cido"},
       true,
       {":cido!c@h.cid JOIN #digitacao"},
       false,
       {},
       {},
       {quitCid}},
      {"volta sem o canal", {ana, bia, cid, ":irc.teste NJOIN #digitacao :ana,bia"}, true, {partCid}, true, {}, {}, {}},
      {"quem a rede ainda não mostrou não fala nem entra",
       {":ana PRIVMSG robo :gato", ":irc.teste NJOIN #digitacao :bia", ":bia PART #digitacao", ana,
        ":irc.teste NJOIN #digitacao :ana"},
       true,
       {},
       false,
       {":bia PRIVMSG robo :oi", ":cid JOIN #canal", ":cid QUIT :tchau"},
       {},
       {quitBia, quitCid}},
      {"volta depois do burst e segue a mesma partida",
       {ana, bia, ":irc.teste NJOIN #digitacao :ana,bia"},
       true,
       {},
       false,
       {cid, ":irc.teste NJOIN #digitacao :cid", ":cid PRIVMSG robo :gato"},
       {":cid!c@h.cid PRIVMSG robo :gato"},
       {}},
      {"volta depois do burst sem o canal: sai dele no fim do prazo",
       {ana, bia, ":irc.teste NJOIN #digitacao :ana,bia"},
       true,
       {},
       false,
       {":irc.teste NICK cid 1 c h.cid 1 + :Cid"},
       {},
       {partCid}},
      {"quem toma o apelido de uma retida a tira",
       {ana, ":irc.teste NJOIN #digitacao :ana"},
       true,
       {},
       false,
       {":irc.teste NICK dani 1 d h.d 1 + :Dani", ":irc.teste NJOIN #digitacao :dani", ":dani NICK cid"},
       {":dani!d@h.d JOIN #digitacao", quitCid, ":dani!d@h.d NICK cid"},
       {quitBia}},
      {"o prazo do burst vence depois do da volta: quem não voltou sai junto",
       {ana, ":irc.teste NJOIN #digitacao :ana"},
       false,
       {quitBia, quitCid},
       true,
       {},
       {},
       {}},
  };
  for (const TCasoVolta& caso : casos) {
    SCOPED_TRACE(caso.nome);
    TearDown();
    SetUp();
    cai();
    ligaSemFimDoBurst();
    EXPECT_TRUE(ligacao->emBurst());
    // A ponte volta aos canais em que estava; o que a sessão já sabe não muda.
    manda("JOIN #digitacao");
    dono.limpa();
    for (const std::string& linha : caso.burst) chega(linha);
    confereDepoisDoBurst(caso, ":irc.teste PONG irc.teste :jogo.servico");
    // Quem ficou segue na tabela: a fala dele chega como antes.
    chega(":ana PRIVMSG robo :gato");
    ASSERT_EQ(dono.cliente.size(), 1u);
    EXPECT_EQ(dono.cliente[0], ":ana!a@h.ana PRIVMSG robo :gato");
  }
}

TEST_F(VoltaDaLigacao, SemVoltaNoPrazoAsSalasRecomecam) {
  cai();
  // Tentativas que não chegam a ligar seguem o prazo da primeira queda.
  ligacao->comeca(agora);
  chega(":irc.teste PASS outraSenha 0210 IRC|");
  EXPECT_FALSE(dono.recusa.empty());
  EXPECT_TRUE(ligacao->suspende(agora));
  agora = 2000 + 29999;
  EXPECT_FALSE(ligacao->venceuSegura(agora));
  ++agora;
  EXPECT_TRUE(ligacao->venceuSegura(agora));
  EXPECT_FALSE(ligacao->segurando());
  EXPECT_EQ(ligacao->pessoasNaRede(), 0);
  EXPECT_FALSE(ligacao->suspende(agora));  // nada a segurar
  // A ligação nova começa do zero: ninguém de antes, nada no fim do burst.
  dono.recusa.clear();
  ligaSemFimDoBurst();
  chega(":irc.teste PONG irc.teste :jogo.servico");
  EXPECT_TRUE(dono.cliente.empty());
  chega(":ana PRIVMSG robo :gato");
  EXPECT_TRUE(dono.cliente.empty());
}

TEST_F(VoltaDaLigacao, UmaQuedaNoBurstDaVoltaNaoRenovaOPrazo) {
  cai();
  ligaSemFimDoBurst();
  agora = 20000;
  EXPECT_TRUE(ligacao->suspende(agora));
  agora = 32000;
  EXPECT_TRUE(ligacao->venceuSegura(agora));
  // A queda depois de um burst inteiro segura de novo, com prazo novo.
  ligaSemFimDoBurst();
  chega(":irc.teste PONG irc.teste :jogo.servico");
  EXPECT_TRUE(ligacao->suspende(agora));
  EXPECT_FALSE(ligacao->venceuSegura(agora + 29999));
}

// A mesma volta pelo InspIRCd: ana, bia e cid no #digitacao, cada uma com o
// UID e a hora de entrada dela; depois do burst valem as regras dele (o UID
// com a mesma hora, senão o apelido).
class VoltaDaLigacaoInsp : public LigacaoInsp {
 protected:
  void SetUp() override {
    LigacaoInsp::SetUp();
    ligaInsp();
    chega(":811 UID 811AAAAAB 1 ana h.ana h.ana a 10.0.0.1 1 + :Ana");
    chega(":811 UID 811AAAAAC 1 bia h.bia h.bia b 10.0.0.2 1 + :Bia");
    chega(":811 UID 811AAAAAD 1 cid h.cid h.cid c 10.0.0.3 1 + :Cid");
    chega(":811 FJOIN #digitacao 1 +nt :,811AAAAAB:1 ,811AAAAAC:1 ,811AAAAAD:1");
    manda("JOIN #digitacao");
    agora = 2000;
    ASSERT_TRUE(ligacao->suspende(agora));
    agora = 5000;
    ligacao->comeca(agora);
    chega("SERVER irc.local vemSenha 0 811 :Local IRC Server");
    ASSERT_TRUE(ligacao->emBurst());
    manda("JOIN #digitacao");
    dono.limpa();
    chega(":811 BURST 1700000000");
  }
};

TEST_F(VoltaDaLigacaoInsp, QuemTrocouDeNomeSegueDoMesmoUid) {
  // Antes de o burst mostrar ana de novo, nada dela vale.
  chega(":811AAAAAB PRIVMSG 0JGAAAAAA :gato");
  chega(":811 FJOIN #canal 1 +nt :,811AAAAAB:1");
  EXPECT_TRUE(dono.cliente.empty());
  // ana trocou de nome atrás de outro servidor (o mesmo UID); cid voltou
  // por um servidor que reiniciou (UID novo, o mesmo apelido); bia não.
  chega(":811 UID 811AAAAAB 1 anita h.ana h.ana a 10.0.0.1 1 + :Ana");
  chega(":811 UID 811AAAAAX 1 cid h.cid h.cid c 10.0.0.3 1 + :Cid");
  // O UID velho de bia, que não voltou, agora é de outra pessoa.
  chega(":811 UID 811AAAAAC 1 dani h.d h.d d 10.0.0.4 2 + :Dani");
  chega(":811 FJOIN #digitacao 1 +nt :,811AAAAAB:1 ,811AAAAAX:1 ,811AAAAAC:1");
  chega(":999 ENDBURST");  // de outro servidor: não é o fim deste burst
  EXPECT_TRUE(ligacao->emBurst());
  chega(":811 ENDBURST");
  EXPECT_FALSE(ligacao->emBurst());
  const std::vector<std::string> esperado = {":ana!a@h.ana NICK anita", ":dani!d@h.d JOIN #digitacao"};
  EXPECT_EQ(dono.cliente, esperado);
  // bia espera até o fim do prazo da volta.
  dono.limpa();
  agora = 2000 + 30000;
  ligacao->cuida(agora);
  ASSERT_EQ(dono.cliente.size(), 1u);
  EXPECT_EQ(dono.cliente[0], ":bia!b@h.bia QUIT :irc.local jogo.servico");
  // cid fala pelo UID novo; o que a ponte manda a ele vai ao UID novo.
  dono.limpa();
  chega(":811AAAAAX PRIVMSG 0JGAAAAAA :gato");
  ASSERT_EQ(dono.cliente.size(), 1u);
  EXPECT_EQ(dono.cliente[0], ":cid!c@h.cid PRIVMSG robo :gato");
  manda("PRIVMSG cid :casa");
  ASSERT_EQ(dono.par.size(), 1u);
  EXPECT_EQ(dono.par[0], ":0JGAAAAAA PRIVMSG 811AAAAAX :casa");
}

TEST_F(VoltaDaLigacaoInsp, QuemONaoMostrouEsperaOFimDoPrazo) {
  const char* quitBia = ":bia!b@h.bia QUIT :irc.local jogo.servico";
  const char* quitCid = ":cid!c@h.cid QUIT :irc.local jogo.servico";
  const char* ana = ":811 UID 811AAAAAB 1 ana h.ana h.ana a 10.0.0.1 1 + :Ana";
  const char* bia = ":811 UID 811AAAAAC 1 bia h.bia h.bia b 10.0.0.2 1 + :Bia";
  const char* cid = ":811 UID 811AAAAAD 1 cid h.cid h.cid c 10.0.0.3 1 + :Cid";
  const TCasoVolta casos[] = {
      {"não volta até o fim do prazo: sai nele, não no fim do burst",
       {ana, ":811 FJOIN #digitacao 1 +nt :,811AAAAAB:1"},
       true,
       {},
       false,
       {":811AAAAAC PRIVMSG 0JGAAAAAA :oi", ":811AAAAAD IJOIN #canal"},
       {},
       {quitBia, quitCid}},
      {"volta depois do burst e segue a mesma partida",
       {ana, bia, ":811 FJOIN #digitacao 1 +nt :,811AAAAAB:1 ,811AAAAAC:1"},
       true,
       {},
       false,
       {cid, ":811AAAAAD IJOIN #digitacao", ":811AAAAAD PRIVMSG 0JGAAAAAA :gato"},
       {":cid!c@h.cid PRIVMSG robo :gato"},
       {}},
      {"volta depois do burst pelo UID e a hora, com outro apelido",
       {ana, bia, ":811 FJOIN #digitacao 1 +nt :,811AAAAAB:1 ,811AAAAAC:1"},
       true,
       {},
       false,
       {":811 UID 811AAAAAD 1 cido h.cid h.cid c 10.0.0.3 1 + :Cid", ":811 FJOIN #digitacao 1 +nt :,811AAAAAD:1"},
       {":cid!c@h.cid NICK cido"},
       {}},
      {"volta depois do burst por um servidor que reiniciou (UID novo) sem o canal",
       {ana, bia, ":811 FJOIN #digitacao 1 +nt :,811AAAAAB:1 ,811AAAAAC:1"},
       true,
       {},
       false,
       {":811 UID 811AAAAAX 9 cid h.cid h.cid c 10.0.0.3 9 + :Cid"},
       {},
       {":cid!c@h.cid PART #digitacao :irc.local jogo.servico"}},
      {"o UID de antes com outra hora é de outra pessoa",
       {ana, bia, ":811 FJOIN #digitacao 1 +nt :,811AAAAAB:1 ,811AAAAAC:1"},
       true,
       {},
       false,
       {":811 UID 811AAAAAD 7 dani h.d h.d d 10.0.0.4 7 + :Dani", ":811 FJOIN #digitacao 1 +nt :,811AAAAAD:1"},
       {":dani!d@h.d JOIN #digitacao"},
       {quitCid}},
      {"volta todo mundo no burst",
       {ana, bia, cid, ":811 FJOIN #digitacao 1 +nt :,811AAAAAB:1 ,811AAAAAC:1 ,811AAAAAD:1"},
       true,
       {},
       true,
       {},
       {},
       {}},
  };
  for (const TCasoVolta& caso : casos) {
    SCOPED_TRACE(caso.nome);
    TearDown();
    SetUp();
    for (const std::string& linha : caso.burst) chega(linha);
    confereDepoisDoBurst(caso, ":811 ENDBURST");
    chega(":811AAAAAB PRIVMSG 0JGAAAAAA :gato");
    ASSERT_EQ(dono.cliente.size(), 1u);
    EXPECT_EQ(dono.cliente[0], ":ana!a@h.ana PRIVMSG robo :gato");
  }
}

// Uma queda enquanto retidas esperam não renova o prazo delas.
TEST_F(VoltaDaLigacao, UmaQuedaEnquantoRetidasEsperamNaoRenovaOPrazo) {
  cai();
  ligaSemFimDoBurst();
  chega(":irc.teste NICK ana 1 a h.ana 1 + :Ana");
  chega(":irc.teste NJOIN #digitacao :ana");
  chega(":irc.teste PONG irc.teste :jogo.servico");
  EXPECT_TRUE(ligacao->segurando());
  agora = 20000;
  EXPECT_TRUE(ligacao->suspende(agora));
  EXPECT_FALSE(ligacao->venceuSegura(2000 + 29999));
  EXPECT_TRUE(ligacao->venceuSegura(2000 + 30000));
}
