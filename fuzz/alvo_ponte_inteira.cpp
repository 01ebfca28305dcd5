// Alvo da ponte inteira: a TPonte de produção, com a sessão IRC, as pessoas,
// a agenda e o lado do robô, roda sobre uma rede de mentira montada pela
// costura das ligações (plataforma/costura.h): nenhum socket, nenhum sono, o
// relógio anda quando o alvo manda. Os bytes do fuzzer são passos:
//
//   0 N bytes   o servidor IRC manda N bytes (1 a 256)
//   1 N bytes   o robô manda N bytes
//   2 k         o relógio anda (de 0 a 10 minutos, numa escala)
//   3 k         um acontecimento: o servidor para ou volta a ler, o robô
//               idem, o servidor fecha, o robô fecha, um robô novo se liga,
//               o robô para ou volta a responder
//
// O robô de mentira responde como o de verdade (enquanto responde): o
// cumprimento, dois textos, a cada S= e a cada U+ numa sala ligada, e uma
// linha a cada fala de quem ele conhece numa sala ligada. Assim o voo da
// ponte anda, enche e esvazia, e a sonda vai e volta.
//
// Cada espera do laço da ponte é um passo; quando os bytes acabam, o término
// é pedido e a ponte tem de sair sozinha, num tempo limitado.
//
// Oráculos, conferidos a cada passo:
//  - nenhuma linha para o IRC passa de 512 bytes com CR LF, nem, somada ao
//    prefixo com que o servidor repassa a ponte (quando ele é plausível),
//    uma PRIVMSG ou NOTICE; nenhuma tem NUL, CR ou LF no meio;
//  - nenhuma linha para o robô passa do limite dele, nem tem NUL, CR ou LF
//    no meio, e as falas das pessoas chegam sem controles;
//  - a visão do robô é coerente: sala nova só uma vez, cada jogador numa
//    sala só e uma vez, U-, Ua e Um só de quem está lá;
//  - todo jogador que o robô conhece está, para o servidor, no canal daquela
//    sala, e a sala da sonda não tem ninguém (o alvo acompanha JOIN, PART, KICK, QUIT, NICK e NAMES pelo mesmo
//    leitor de linhas e o mesmo mapa de caixa que a ponte usa; ligada a um
//    InspIRCd, as pessoas pelo UID). Ligada como servidor, quem estava num
//    canal quando a ligação caiu conta como estando lá até a sala acabar
//    ou a pessoa sair dela para o robô: a ponte segura quem o burst da volta
//    não mostrou até o fim do prazo contado da queda.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ferramentas/comum/protocolo_robo.h"
#include "ferramentas/ponte-irc/configuracao_ponte.h"
#include "ferramentas/ponte-irc/mensagem_irc.h"
#include "ferramentas/ponte-irc/nomes_irc.h"
#include "ferramentas/ponte-irc/ponte.h"
#include "ferramentas/ponte-irc/voo_robo.h"
#include "fuzz/apoio.h"
#include "plataforma/costura.h"
#include "plataforma/espera.h"
#include "plataforma/rede.h"
#include "testes/fios_falsos.h"

namespace {

const char textoConfiguracao[] =
    "servidor = irc.teste\n"
    "porta = 6667\n"
    "tls = nao\n"
    "apelido = robo\n"
    "apelidos-reserva = robo_\n"
    "canal = #digitacao entrada=canal respostas=canal\n"
    "canal = #praca sala=praca\n"
    "canal = #papo jogo=nao\n"
    "robo-endereco = 127.0.0.1\n"
    "robo-porta = 4000\n"
    "robo-sala = sala\n"
    "robo-senha = segredo\n";

// A mesma ponte ligada à rede como servidor: a entrada que começa com o
// byte 0xFF roda com esta, a que começa com 0xFE com esta ligada a um
// InspIRCd (o resto delas são os passos de sempre).
const char textoServico[] =
    "servidor = 127.0.0.1\n"
    "porta = 6667\n"
    "tls = nao\n"
    "apelido = robo\n"
    "modo = servico\n"
    "ligacao-nome = jogo.servico\n"
    "ligacao-par = irc.teste\n"
    "ligacao-senha-envio = vai\n"
    "ligacao-senha-recebimento = vem\n"
    "maximo-pessoas = 16\n"
    "canal = #digitacao entrada=canal respostas=canal\n"
    "canal = #praca sala=praca\n"
    "canal = #papo jogo=nao\n"
    "robo-endereco = 127.0.0.1\n"
    "robo-porta = 4000\n"
    "robo-sala = sala\n"
    "robo-senha = segredo\n";
// A mesma ligada a um InspIRCd (a entrada que começa com 0xFE).
const char textoInsp[] = "ligacao-protocolo = inspircd\nligacao-sid = 0JG\n";
const char origemInsp[] = ":0JGAAAAAA ";
// O prefixo com que o par repassa o pseudo-cliente, e o que a ponte põe.
const int prefixoServico = static_cast<int>(sizeof ":robo!robo@jogo.servico " - 1);
const char origemServico[] = ":robo ";

const char loginRobo[] = "#bot sala segredo\r\n";
const int fdDaEscuta = 100000;
const int maximoPassosNoFim = 5000;
// Um prefixo de repasse maior que isso não é de servidor de verdade: a
// ponte não tem como deixar a linha caber, e o oráculo não o cobra.
const int prefixoPlausivel = 300;

struct TCanalVisto {
  std::string nome;
  std::string sala;
  std::vector<std::string> pessoas;  // como o servidor contou
  std::vector<std::string> uids;     // ligada a um InspIRCd: quem está, pelo UID
  std::vector<std::string> retidos;  // de antes de a ligação cair (ligada como servidor)
};

// Ligada a um InspIRCd: cada UID com todos os apelidos que o servidor já deu
// a ele. O alvo não sabe quais a ponte aceitou (uma linha que não serve, uma
// tabela cheia): guardar todos só afrouxa o oráculo, nunca o faz acusar à toa.
struct TUidVisto {
  std::string uid;
  std::vector<std::string> apelidos;
};

// Os fios de mentira (testes/fios_falsos.h) com o que o alvo conta deles.
struct TMundo final : TFiosFalsos {
  TMundo() : TFiosFalsos(fdDaEscuta) {}
  void conectou() override;
  void aceitou(uint32_t* par) override;
  void leuDoServidor(const char* dados, int n) override;
  void mandou(bool aoIrc, const char* dados, int tamanho) override;
  void fechou(bool irc) override;
  void passo() override;

  const uint8_t* dados;
  size_t tamanho;
  size_t pos;
  int passosNoFim;

  std::string paraServidor;  // pedaço de linha ainda sem LF
  std::string paraRobo;
  bool roboResponde;

  // O que o robô sabe, pelas linhas que recebeu nesta conexão.
  std::vector<std::pair<std::string, std::vector<std::string>>> visao;
  std::vector<std::string> ligadas;  // as salas que já tiveram S=

  // O que o servidor contou.
  TLeitorIrc* leitor;
  TMapaCaixa mapa;
  bool mapaFixo;
  std::string eu;
  bool registrado;
  int prefixo;               // ":eu!u@h " com o espaço; 0 se ainda não visto
  std::vector<TCanalVisto> canais;
  std::vector<TUidVisto> uids;
};

TMundo mundo;
TConfiguracaoPonte* configuracao;
TConfiguracaoPonte* configuracaoServico;
TConfiguracaoPonte* configuracaoInsp;
bool servico;  // esta entrada roda a ponte ligada como servidor
bool insp;     // e ligada a um InspIRCd
// ALVO_MOSTRA=1 no ambiente: cada linha que a ponte manda vai ao erro
// padrão, para quem quer ver uma entrada do corpus rodando.
bool mostraLinhas;

void mostraLinha(const char* seta, const std::string& l) {
  if (mostraLinhas) std::fprintf(stderr, "%s %s\n", seta, l.c_str());
}

std::string texto(const TTrecho& t) { return std::string(t.p, static_cast<size_t>(t.n)); }

bool mesmo(const std::string& a, const char* b, int nb) {
  return mesmoNome(mundo.mapa, a.data(), static_cast<int>(a.size()), b, nb);
}

TCanalVisto* canalVisto(const TTrecho& nome) {
  for (TCanalVisto& c : mundo.canais)
    if (mesmo(c.nome, nome.p, nome.n)) return &c;
  return nullptr;
}

void tiraPessoa(TCanalVisto* c, const TTrecho& nome) {
  for (size_t i = 0; i < c->pessoas.size(); ++i)
    if (mesmo(c->pessoas[i], nome.p, nome.n)) {
      c->pessoas.erase(c->pessoas.begin() + static_cast<long>(i));
      return;
    }
}

void poePessoa(TCanalVisto* c, const TTrecho& nome) {
  tiraPessoa(c, nome);
  c->pessoas.push_back(texto(nome));
}

bool ehEu(const TTrecho& t) { return !mundo.eu.empty() && mesmo(mundo.eu, t.p, t.n); }

// --- o que o servidor conta, visto pelo alvo ---------------------------------

TUidVisto* uidVisto(const TTrecho& uid, bool cria) {
  for (TUidVisto& u : mundo.uids)
    if (u.uid == texto(uid)) return &u;
  if (!cria || uid.n == 0) return nullptr;
  mundo.uids.push_back({texto(uid), {}});
  return &mundo.uids.back();
}

void apelidoDoUid(const TTrecho& uid, const TTrecho& apelido) {
  TUidVisto* u = apelido.n > 0 ? uidVisto(uid, true) : nullptr;
  if (u != nullptr) u->apelidos.push_back(texto(apelido));
}

void entraUid(TCanalVisto* c, const TTrecho& uid) {
  if (c == nullptr || uid.n == 0) return;
  for (const std::string& u : c->uids)
    if (u == texto(uid)) return;
  c->uids.push_back(texto(uid));
}

void saiUid(TCanalVisto* c, const TTrecho& uid) {
  for (size_t i = 0; i < c->uids.size(); ++i)
    if (c->uids[i] == texto(uid)) {
      c->uids.erase(c->uids.begin() + static_cast<long>(i));
      return;
    }
}

// Os itens de uma lista, separados por sep.
template <typename F>
void cadaItem(const TTrecho& lista, char sep, F f) {
  for (int i = 0; i < lista.n;) {
    int inicio = i;
    while (i < lista.n && lista.p[i] != sep) ++i;
    if (i > inicio) f(TTrecho{lista.p + inicio, i - inicio});
    ++i;
  }
}

// O spanningtree: UID, NICK e SAVE dão apelidos; FJOIN e IJOIN põem nos
// canais; PART, KICK, QUIT e KILL tiram. O SQUIT não tira ninguém: só afrouxa.
void servidorContouInsp(const TMensagemIrc& m, const TTrecho& p0, const TTrecho& p1) {
  const TTrecho& ultimo = m.quantidade > 0 ? m.parametros[m.quantidade - 1] : p0;
  if (trechoIgual(m.comando, "UID") && m.quantidade >= 3) {
    apelidoDoUid(p0, m.parametros[2]);
  } else if (trechoIgual(m.comando, "NICK") && m.quantidade > 0) {
    apelidoDoUid(m.origem, p0);
  } else if (trechoIgual(m.comando, "SAVE") && m.quantidade > 0) {
    apelidoDoUid(p0, p0);
  } else if (trechoIgual(m.comando, "FJOIN") && m.quantidade >= 3) {
    TCanalVisto* c = canalVisto(p0);
    cadaItem(ultimo, ' ', [c](TTrecho item) {
      const char* virgula = static_cast<const char*>(std::memchr(item.p, ',', static_cast<size_t>(item.n)));
      if (virgula == nullptr) return;
      TTrecho uid = {virgula + 1, static_cast<int>(item.p + item.n - virgula - 1)};
      const char* dois = static_cast<const char*>(std::memchr(uid.p, ':', static_cast<size_t>(uid.n)));
      if (dois != nullptr) uid.n = static_cast<int>(dois - uid.p);
      entraUid(c, uid);
    });
  } else if (trechoIgual(m.comando, "IJOIN") && m.quantidade > 0) {
    entraUid(canalVisto(p0), m.origem);
  } else if (trechoIgual(m.comando, "PART") && m.quantidade > 0) {
    const TTrecho origem = m.origem;
    cadaItem(p0, ',', [origem](TTrecho item) {
      TCanalVisto* c = canalVisto(item);
      if (c != nullptr) saiUid(c, origem);
    });
  } else if (trechoIgual(m.comando, "KICK") && m.quantidade >= 2) {
    TCanalVisto* c = canalVisto(p0);
    if (c != nullptr) saiUid(c, p1);
  } else if (trechoIgual(m.comando, "QUIT") || trechoIgual(m.comando, "KILL")) {
    const TTrecho& quem = trechoIgual(m.comando, "QUIT") ? m.origem : p0;
    for (TCanalVisto& c : mundo.canais) saiUid(&c, quem);
  }
}

void servidorContou(const char* linha, int tamanho) {
  mostraLinha("irc ->", std::string(linha, static_cast<size_t>(tamanho)));
  TMensagemIrc m;
  if (!analisaMensagemIrc(linha, tamanho, &m)) return;
  const TTrecho vazio = {linha, 0};
  const TTrecho& p0 = m.quantidade > 0 ? m.parametros[0] : vazio;
  const TTrecho& p1 = m.quantidade > 1 ? m.parametros[1] : vazio;
  if (insp) {
    servidorContouInsp(m, p0, p1);
    return;
  }
  if (servico) {
    // Ligada como servidor, a rede conta de outro jeito, e o alvo só
    // acompanha o bastante para o oráculo dos jogadores: quem entra (JOIN
    // de vários canais, com os modos depois do ^G; NJOIN) e quem sai. O que
    // a ponte não aceita e o alvo aceita só afrouxa o oráculo.
    if (trechoIgual(m.comando, "PASS") && !mundo.registrado) {
      mundo.registrado = true;  // a primeira decide o mapa, como na ponte
      TTrecho opcoes = m.quantidade > 2 ? m.parametros[2] : vazio;
      if (opcoes.n >= 6 && mesmoNome(caixaAscii, opcoes.p, 6, "ngircd", 6)) mundo.mapa = caixaAscii;
      return;
    }
    if (ehEu(m.apelido) || trechoIgual(m.comando, "005") || trechoIgual(m.comando, "001") ||
        trechoIgual(m.comando, "353") || (trechoIgual(m.comando, "NICK") && m.quantidade >= 7))
      return;
    if (trechoIgual(m.comando, "JOIN") || trechoIgual(m.comando, "NJOIN")) {
      bool njoin = trechoIgual(m.comando, "NJOIN");
      const TTrecho& lista = njoin ? p1 : p0;
      for (int i = 0; i < lista.n;) {
        int inicio = i;
        while (i < lista.n && lista.p[i] != ',') ++i;
        TTrecho item = {lista.p + inicio, i - inicio};
        ++i;
        for (int j = 0; j < item.n; ++j)
          if (item.p[j] == 7) item.n = j;
        if (njoin) {
          while (item.n > 0 && std::strchr("@+%&~!", item.p[0]) != nullptr) ++item.p, --item.n;
          TCanalVisto* c = canalVisto(p0);
          if (c != nullptr && item.n > 0) poePessoa(c, item);
        } else {
          TCanalVisto* c = canalVisto(item);
          if (c != nullptr) poePessoa(c, m.apelido);
        }
      }
      return;
    }
    if (trechoIgual(m.comando, "NICK") && m.quantidade > 0 && m.apelido.n > 0) {
      for (TCanalVisto& c : mundo.canais) {
        bool estava = false;
        for (const std::string& p : c.pessoas) estava = estava || mesmo(p, m.apelido.p, m.apelido.n);
        if (!estava) continue;
        tiraPessoa(&c, m.apelido);
        poePessoa(&c, p0);
      }
      return;
    }
    if (!trechoIgual(m.comando, "PART") && !trechoIgual(m.comando, "KICK") && !trechoIgual(m.comando, "QUIT"))
      return;
  }
  if (trechoIgual(m.comando, "001")) {
    if (mundo.registrado) return;  // repetido: a ponte o ignora
    mundo.registrado = true;
    if (m.quantidade > 0) mundo.eu = texto(p0);
  } else if (trechoIgual(m.comando, "005")) {
    // O mapa vale da primeira linha que o traz (o último dela) até o fim da
    // conexão, ou fica o de antes se a ponte já entrou num canal.
    bool trouxe = false;
    TMapaCaixa mapa = mundo.mapa;
    for (int i = 1; i + 1 < m.quantidade; ++i) {
      const TTrecho& t = m.parametros[i];
      if (t.n > 12 && std::memcmp(t.p, "CASEMAPPING=", 12) == 0) {
        mapa = leMapaCaixa(t.p + 12, t.n - 12);
        trouxe = true;
      }
    }
    if (trouxe && !mundo.mapaFixo) mundo.mapa = mapa;
    if (trouxe) mundo.mapaFixo = true;
  } else if (!mundo.registrado) {
    return;  // antes do 001 a ponte não ouve quem entra ou sai
  } else if (trechoIgual(m.comando, "JOIN")) {
    TCanalVisto* c = canalVisto(p0);
    if (ehEu(m.apelido)) {
      mundo.prefixo = m.origem.n + 2;
      if (c != nullptr) mundo.mapaFixo = true;
    } else if (c != nullptr) {
      poePessoa(c, m.apelido);
    }
  } else if (trechoIgual(m.comando, "353") && m.quantidade >= 4) {
    TCanalVisto* c = canalVisto(m.parametros[2]);
    if (c == nullptr) return;
    const TTrecho& nomes = m.parametros[3];
    // Com todos os prefixos de modo possíveis tirados: o alvo acrescenta a
    // mais, o que só afrouxa o oráculo.
    for (int i = 0; i < nomes.n;) {
      while (i < nomes.n && nomes.p[i] == ' ') ++i;
      int inicio = i;
      while (i < nomes.n && nomes.p[i] != ' ') ++i;
      for (int a = inicio; a <= i; ++a) {
        TTrecho nome = {nomes.p + a, i - a};
        for (int j = 0; j < nome.n; ++j)
          if (nome.p[j] == '!') nome.n = j;
        if (nome.n > 0) poePessoa(c, nome);
      }
    }
  } else if (trechoIgual(m.comando, "PART")) {
    TCanalVisto* c = canalVisto(p0);
    if (c == nullptr) return;
    if (ehEu(m.apelido)) c->pessoas.clear();
    else tiraPessoa(c, m.apelido);
  } else if (trechoIgual(m.comando, "KICK")) {
    TCanalVisto* c = canalVisto(p0);
    if (c == nullptr) return;
    if (ehEu(p1)) c->pessoas.clear();
    else tiraPessoa(c, p1);
  } else if (trechoIgual(m.comando, "QUIT")) {
    if (ehEu(m.apelido)) return;
    for (TCanalVisto& c : mundo.canais) tiraPessoa(&c, m.apelido);
  } else if (trechoIgual(m.comando, "NICK") && m.quantidade > 0) {
    if (ehEu(m.apelido)) {
      if (mundo.prefixo > 0) mundo.prefixo += p0.n - m.apelido.n;
      mundo.eu = texto(p0);
      return;
    }
    for (TCanalVisto& c : mundo.canais) {
      bool estava = false;
      for (const std::string& p : c.pessoas) estava = estava || mesmo(p, m.apelido.p, m.apelido.n);
      if (!estava) continue;
      tiraPessoa(&c, m.apelido);
      poePessoa(&c, p0);
    }
  }
}

void servidorEsquece() {
  for (TCanalVisto& c : mundo.canais) {
    if (servico) {
      c.retidos.insert(c.retidos.end(), c.pessoas.begin(), c.pessoas.end());
      for (const std::string& u : c.uids) {
        const TUidVisto* v = uidVisto({u.data(), static_cast<int>(u.size())}, false);
        if (v != nullptr) c.retidos.insert(c.retidos.end(), v->apelidos.begin(), v->apelidos.end());
      }
    }
    c.pessoas.clear();
    c.uids.clear();
  }
  mundo.uids.clear();
  mundo.leitor->limpa();
  mundo.mapa = caixaRfc1459;
  mundo.mapaFixo = false;
  mundo.eu = servico ? "robo" : "";
  mundo.registrado = false;
  mundo.prefixo = 0;
}

// --- o que a ponte manda -----------------------------------------------------

void confereLinhaIrc(const std::string& linha) {
  mostraLinha("irc <-", linha);
  CONFERE(linha.size() + 2 <= static_cast<size_t>(tamanhoLinhaIrc));
  for (char c : linha) CONFERE(c != 0 && c != '\r' && c != '\n');
  std::string l = linha;
  if (servico) {
    // A fala do pseudo-cliente, sem a origem que a ponte pôs: o par a
    // repassa com o prefixo inteiro dele.
    const char* origem = insp ? origemInsp : origemServico;
    size_t n = std::strlen(origem);
    if (l.compare(0, n, origem) != 0) return;
    l.erase(0, n);
    mundo.prefixo = prefixoServico;
  }
  // Antes do 001 a ponte é quem diz o apelido que pede (e um JOIN do
  // apelido que ela largou, depois de um 433, é de outra pessoa).
  if (l.compare(0, 5, "NICK ") == 0 && !mundo.registrado) mundo.eu = l.substr(5);
  bool fala = l.compare(0, 8, "PRIVMSG ") == 0 || l.compare(0, 7, "NOTICE ") == 0;
  if (fala && mundo.prefixo > 0 && mundo.prefixo <= prefixoPlausivel)
    CONFERE(l.size() + 2 + static_cast<size_t>(mundo.prefixo) <= static_cast<size_t>(tamanhoLinhaIrc));
}

// A sala da visão do robô, ou nulo.
std::vector<std::string>* salaVista(const std::string& sala) {
  for (auto& s : mundo.visao)
    if (s.first == sala) return &s.second;
  return nullptr;
}

bool jogaEmAlgumaSala(const std::string& nome) {
  for (auto& s : mundo.visao)
    for (const std::string& p : s.second)
      if (p == nome) return true;
  return false;
}

void separa(const std::string& resto, std::string* a, std::string* b) {
  size_t espaco = resto.find(' ');
  *a = resto.substr(0, espaco);
  *b = espaco == std::string::npos ? std::string() : resto.substr(espaco + 1);
}

bool ligada(const std::string& sala) {
  for (const std::string& s : mundo.ligadas)
    if (s == sala) return true;
  return false;
}

void desliga(const std::string& sala) {
  for (size_t i = 0; i < mundo.ligadas.size(); ++i)
    if (mundo.ligadas[i] == sala) mundo.ligadas.erase(mundo.ligadas.begin() + static_cast<long>(i));
}

// O robô responde ao nome (a sala ou o jogador), se está respondendo.
void roboResponde(const std::string& nome, const char* texto) {
  if (!mundo.roboResponde || mundo.roboFechou) return;
  mundo.doRobo += nome + " " + texto + "\r\n";
}

void cumprimenta(const std::string& nome) {
  static_assert(textosDoCumprimento == 2, "o cumprimento de mentira tem dois textos");
  roboResponde(nome, "A qualquer momento, escreva rr para ver os recordes.");
  roboResponde(nome, "Escreva para mim a palavra: vaca");
}

void confereLinhaRobo(const std::string& l) {
  mostraLinha("robo <-", l);
  CONFERE(l.size() + 2 <= static_cast<size_t>(maximoLinhaRobo));
  for (char c : l) CONFERE(c != 0 && c != '\r' && c != '\n');
  CONFERE(l.size() >= 2);
  std::string codigo = l.substr(0, 2);
  std::string sala, resto;
  separa(l.substr(2), &sala, &resto);
  std::vector<std::string>* s = salaVista(sala);
  if (codigo == "S+") {
    CONFERE(s == nullptr);
    mundo.visao.push_back({sala, {}});
    desliga(sala);
  } else if (codigo == "S-") {
    CONFERE(s != nullptr);
    for (TCanalVisto& c : mundo.canais)
      if (c.sala == sala) c.retidos.clear();
    for (size_t i = 0; i < mundo.visao.size(); ++i)
      if (mundo.visao[i].first == sala) mundo.visao.erase(mundo.visao.begin() + static_cast<long>(i));
    desliga(sala);
  } else if (codigo == "S=") {
    CONFERE(s != nullptr);
    if (!ligada(sala)) mundo.ligadas.push_back(sala);
    cumprimenta(sala);
  } else if (codigo == "U+") {
    CONFERE(s != nullptr && !resto.empty() && !jogaEmAlgumaSala(resto));
    CONFERE(sala != salaDaSonda);
    s->push_back(resto);
    if (ligada(sala)) cumprimenta(resto);
  } else if (codigo == "U-") {
    CONFERE(s != nullptr);
    bool achou = false;
    for (size_t i = 0; i < s->size(); ++i)
      if ((*s)[i] == resto) {
        s->erase(s->begin() + static_cast<long>(i));
        achou = true;
        break;
      }
    CONFERE(achou);
    for (TCanalVisto& c : mundo.canais)
      if (c.sala == sala)
        for (size_t i = 0; i < c.retidos.size(); ++i)
          if (c.retidos[i] == resto) c.retidos.erase(c.retidos.begin() + static_cast<long>(i--));
  } else if (codigo == "Ua") {
    std::string velho, novo;
    separa(resto, &velho, &novo);
    CONFERE(s != nullptr && !novo.empty());
    bool achou = false;
    for (std::string& p : *s)
      if (p == velho) achou = true;
    CONFERE(achou);
    CONFERE(novo == velho || !jogaEmAlgumaSala(novo));
    for (std::string& p : *s)
      if (p == velho) p = novo;
    // Quem a ponte segura e volta com outro nome (o mesmo UID) segue retido
    // com o nome novo até o canal o mostrar.
    for (TCanalVisto& c : mundo.canais)
      if (c.sala == sala)
        for (std::string& p : c.retidos)
          if (p == velho) p = novo;
  } else if (codigo == "Um") {
    std::string nome, fala;
    separa(resto, &nome, &fala);
    CONFERE(s != nullptr);
    bool achou = false;
    for (const std::string& p : *s) achou = achou || p == nome;
    CONFERE(achou);
    for (char c : fala) CONFERE(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
    if (ligada(sala)) roboResponde(nome, "Errado. Escreva para mim a palavra: vaca");
  } else {
    CONFERE(false);  // a ponte só fala com o robô por estes códigos
  }
}

void recolheLinhas(std::string* pedaco, const char* dados, int n, void (*confere)(const std::string&),
                   size_t limite) {
  pedaco->append(dados, static_cast<size_t>(n));
  size_t inicio = 0;
  for (;;) {
    size_t fim = pedaco->find("\r\n", inicio);
    if (fim == std::string::npos) break;
    confere(pedaco->substr(inicio, fim - inicio));
    inicio = fim + 2;
  }
  pedaco->erase(0, inicio);
  CONFERE(pedaco->size() <= limite);
}

// Cada jogador do robô está no canal da sala dele, para o servidor; a sala
// da sonda é só da ponte, e ninguém entra nela.
bool noCanal(const TCanalVisto& c, const std::string& p) {
  const char* n = p.data();
  int t = static_cast<int>(p.size());
  for (const std::string& q : c.pessoas)
    if (mesmo(q, n, t)) return true;
  for (const std::string& q : c.retidos)
    if (mesmo(q, n, t)) return true;
  for (const std::string& u : c.uids) {
    const TUidVisto* v = uidVisto({u.data(), static_cast<int>(u.size())}, false);
    if (v == nullptr) continue;
    for (const std::string& q : v->apelidos)
      if (mesmo(q, n, t)) return true;
  }
  return false;
}

void confereJogadores() {
  for (auto& s : mundo.visao) {
    if (s.first == salaDaSonda) {
      CONFERE(s.second.empty());
      continue;
    }
    const TCanalVisto* canal = nullptr;
    for (const TCanalVisto& c : mundo.canais)
      if (c.sala == s.first) canal = &c;
    CONFERE(canal != nullptr);
    for (const std::string& p : s.second) {
      bool achou = noCanal(*canal, p);
      if (!achou && mostraLinhas) {
        std::fprintf(stderr, "jogador %s da sala %s; o servidor contou em %s:", p.c_str(), s.first.c_str(),
                     canal->nome.c_str());
        for (const std::string& q : canal->pessoas) std::fprintf(stderr, " [%s]", q.c_str());
        std::fprintf(stderr, "\n");
      }
      CONFERE(achou);
    }
  }
}

// --- a rede de mentira --------------------------------------------------------

void TMundo::conectou() {
  paraServidor.clear();
  servidorEsquece();
}

void TMundo::aceitou(uint32_t* par) {
  doRobo = loginRobo;
  roboFechou = false;
  paraRobo.clear();
  visao.clear();
  ligadas.clear();
  *par = 0x0100007fu;
}

void TMundo::leuDoServidor(const char* dados, int n) {
  leitor->acrescenta(dados, n);
  const char* linha;
  int t;
  while (leitor->proxima(&linha, &t)) servidorContou(linha, t);
}

void TMundo::mandou(bool aoIrc, const char* dados, int tamanho) {
  if (aoIrc) recolheLinhas(&paraServidor, dados, tamanho, confereLinhaIrc, tamanhoLinhaIrc);
  else recolheLinhas(&paraRobo, dados, tamanho, confereLinhaRobo, maximoLinhaRobo);
}

void TMundo::fechou(bool irc) {
  if (irc) {
    servidorEsquece();
  } else {
    visao.clear();
    ligadas.clear();
  }
}

uint8_t proximoByte() { return mundo.pos < mundo.tamanho ? mundo.dados[mundo.pos++] : 0; }

void avancaRelogio(int milissegundos) {
  static const uint32_t escala[16] = {0, 1, 10, 50, 100, 250, 500, 1000, 2000, 5000, 10000, 30000,
                                      60000, 121000, 300000, 600000};
  mundo.relogio += milissegundos >= 0 ? static_cast<uint32_t>(milissegundos) : escala[proximoByte() % 16];
}

void dados(std::string* destino) {
  size_t n = static_cast<size_t>(proximoByte()) + 1;
  if (n > mundo.tamanho - mundo.pos) n = mundo.tamanho - mundo.pos;
  destino->append(reinterpret_cast<const char*>(mundo.dados + mundo.pos), n);
  mundo.pos += n;
}

void acontece() {
  switch (proximoByte() % 6) {
    case 0: mundo.servidorLe = !mundo.servidorLe; break;
    case 1: mundo.roboLe = !mundo.roboLe; break;
    case 2: mundo.servidorFechou = true; break;
    case 3: mundo.roboFechou = true; break;
    case 4: if (mundo.fdRobo < 0) mundo.roboPendente = true; break;
    default: mundo.roboResponde = !mundo.roboResponde; break;
  }
}

void TMundo::passo() {
  // Com o robô sem ler, o que a ponte mandou (um S- da rede que caiu) ainda
  // está a caminho e a visão dele é velha de propósito. Quando ele volta a
  // ler, a ponte descarrega tudo antes da espera seguinte.
  if (mundo.roboLe) confereJogadores();
  if (mundo.pos >= mundo.tamanho) {
    mundo.fim = true;
    // Pedido o término, a ponte tem de sair sozinha, com o QUIT ou sem ele.
    CONFERE(++mundo.passosNoFim < maximoPassosNoFim);
    mundo.servidorLe = true;
  } else {
    switch (proximoByte() % 4) {
      case 0: ::dados(&mundo.doServidor); break;
      case 1: ::dados(&mundo.doRobo); break;
      case 2: avancaRelogio(-1); break;
      default: acontece(); break;
    }
  }
}

void montaMundo(const uint8_t* dados, size_t tamanho) {
  mundo.dados = dados;
  mundo.tamanho = tamanho;
  mundo.pos = 0;
  mundo.fim = false;
  mundo.passosNoFim = 0;
  mundo.relogio = 0xFFFF0000u;  // perto da volta do relógio, de propósito
  mundo.proximoFd = 100001;
  mundo.fdIrc = mundo.fdRobo = -1;
  mundo.doServidor.clear();
  mundo.doRobo.clear();
  mundo.servidorFechou = mundo.roboFechou = false;
  mundo.servidorLe = mundo.roboLe = true;
  mundo.paraServidor.clear();
  mundo.paraRobo.clear();
  mundo.roboPendente = true;
  mundo.roboResponde = true;
  mundo.visao.clear();
  mundo.ligadas.clear();
  servidorEsquece();
  for (TCanalVisto& c : mundo.canais) c.retidos.clear();

  instalaFiosFalsos(&mundo);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // O registro da ponte não é oráculo aqui; escrito, só deixaria o fuzzer lento.
  mostraLinhas = std::getenv("ALVO_MOSTRA") != nullptr;
  if (!mostraLinhas && std::freopen("/dev/null", "w", stdout) == nullptr) falha("sem /dev/null");
  configuracao = new TConfiguracaoPonte;
  configuracaoServico = new TConfiguracaoPonte;
  configuracaoInsp = new TConfiguracaoPonte;
  std::string comInsp = std::string(textoServico) + textoInsp;
  int linha = 0;
  char motivo[300];
  if (!leConfiguracaoPonte(textoConfiguracao, static_cast<int>(sizeof textoConfiguracao - 1), configuracao,
                           &linha, motivo, sizeof motivo) ||
      !leConfiguracaoPonte(textoServico, static_cast<int>(sizeof textoServico - 1), configuracaoServico, &linha,
                           motivo, sizeof motivo) ||
      !leConfiguracaoPonte(comInsp.data(), static_cast<int>(comInsp.size()), configuracaoInsp, &linha, motivo,
                           sizeof motivo))
    falha(motivo);
  mundo.leitor = new TLeitorIrc;
  for (int k = 0; k < configuracao->quantosCanais; ++k)
    mundo.canais.push_back({configuracao->canais[k].nome, configuracao->canais[k].sala, {}, {}, {}});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
  servico = tamanho > 0 && (dados[0] == 0xFF || dados[0] == 0xFE);
  insp = servico && dados[0] == 0xFE;
  if (servico) ++dados, --tamanho;
  montaMundo(dados, tamanho);
  TPonte* ponte = new TPonte(insp ? *configuracaoInsp : servico ? *configuracaoServico : *configuracao, false);
  CONFERE(ponte->abre(0x0100007fu));
  CONFERE(ponte->roda() == 0);
  delete ponte;
  restauraCostura();
  restauraCosturaLigacoes();
  return 0;
}
