#include "ferramentas/ponte-irc/pessoas_irc.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "ferramentas/comum/protocolo_robo.h"
#include "ferramentas/comum/registro.h"
#include "ferramentas/ponte-irc/despacho_irc.h"
#include "ferramentas/ponte-irc/nomes_irc.h"
#include "plataforma/relogio.h"

TPessoasIrc::TPessoasIrc(const TConfiguracaoPonte& configuracao_, const TSessaoIrc* sessao_, TDonoPessoas* dono_)
    : configuracao(configuracao_), sessao(sessao_), dono(dono_), pessoas(nullptr),
      capacidadeTabela(0), usadas(0), tabelaCheiaContada(false), proximoAvisadoLotada(0), ultimoAvisoLotada(0),
      avisouLotada(false) {
  std::memset(canais, 0, sizeof canais);
  std::memset(avisadosLotada, 0, sizeof avisadosLotada);
}

TPessoasIrc::~TPessoasIrc() { delete[] pessoas; }

bool TPessoasIrc::cria() {
  int n = configuracao.maximoPessoas < pessoasDeInicio ? configuracao.maximoPessoas : pessoasDeInicio;
  pessoas = new (std::nothrow) TPessoaIrc[n];
  if (pessoas == nullptr) return false;
  capacidadeTabela = n;
  for (int i = 0; i < n; ++i) pessoas[i].usada = false;
  return true;
}

// O dobro, até o teto. Só pessoaNova chama, e ninguém guarda um ponteiro
// para a tabela de uma linha do IRC para a outra.
bool TPessoasIrc::cresce() {
  if (capacidadeTabela >= configuracao.maximoPessoas) return false;
  int n = capacidadeTabela > configuracao.maximoPessoas / 2 ? configuracao.maximoPessoas : 2 * capacidadeTabela;
  TPessoaIrc* nova = new (std::nothrow) TPessoaIrc[n];
  if (nova == nullptr) return false;
  std::memcpy(nova, pessoas, sizeof *pessoas * static_cast<size_t>(capacidadeTabela));
  for (int i = capacidadeTabela; i < n; ++i) nova[i].usada = false;
  delete[] pessoas;
  pessoas = nova;
  capacidadeTabela = n;
  return true;
}

bool TPessoasIrc::trata(const TMensagemIrc& m, uint32_t agora) {
  static const TComandoIrc<TPessoasIrc> comandos[] = {
      {"JOIN", 1, &TPessoasIrc::trataJoin},
      {"PART", 1, &TPessoasIrc::trataPart},
      {"KICK", 2, &TPessoasIrc::trataKick},
      {"QUIT", 0, &TPessoasIrc::trataQuit},
      {"NICK", 0, &TPessoasIrc::trataNick},            // sem parâmetro: o apelido vazio, que não serve
      {"353", 4, &TPessoasIrc::trataNomes},            // RPL_NAMREPLY: eu = #canal :@ana +ze
      {"366", 2, &TPessoasIrc::trataFimDosNomes},      // RPL_ENDOFNAMES
      {"471", 2, &TPessoasIrc::trataSemEntrada},       // ERR_CHANNELISFULL
      {"473", 2, &TPessoasIrc::trataSemEntrada},       // ERR_INVITEONLYCHAN
      {"474", 2, &TPessoasIrc::trataSemEntrada},       // ERR_BANNEDFROMCHAN
      {"475", 2, &TPessoasIrc::trataSemEntrada},       // ERR_BADCHANNELKEY
      {"477", 2, &TPessoasIrc::trataSemEntrada},       // ERR_NEEDREGGEDNICK
  };
  return despachaIrc(this, comandos, m, agora);
}

// --- os canais ------------------------------------------------------------------

void TPessoasIrc::entraEmTodos() {
  for (int k = 0; k < configuracao.quantosCanais; ++k) entraNoCanal(k);
}

void TPessoasIrc::esqueceTudo() {
  // O robô esquece as salas, e com elas os jogadores.
  for (int k = 0; k < configuracao.quantosCanais; ++k) {
    if (canais[k].dentro) dono->salaAcabou(k);
    canais[k].dentro = canais[k].listando = false;
    canais[k].voltaEm = 0;
  }
  for (int i = 0; i < capacidadeTabela; ++i) pessoas[i].usada = false;
  usadas = 0;
}

void TPessoasIrc::entraNoCanal(int k) { dono->pedeEntrada(k); }

void TPessoasIrc::marcaVolta(int k, uint32_t agora) {
  canais[k].voltaEm = agora + static_cast<uint32_t>(configuracao.segundosVoltaKick) * 1000;
  if (canais[k].voltaEm == 0) canais[k].voltaEm = 1;  // 0 é "nada marcado"
}

void TPessoasIrc::cuidaVoltas(uint32_t agora) {
  for (int k = 0; k < configuracao.quantosCanais; ++k) {
    TCanalVivo& c = canais[k];
    if (!c.dentro && c.voltaEm != 0 && instanteChegou(agora, c.voltaEm)) {
      c.voltaEm = 0;
      entraNoCanal(k);
    }
  }
}

int TPessoasIrc::canalChamado(const TTrecho& nome) const {
  for (int k = 0; k < configuracao.quantosCanais; ++k) {
    const char* c = configuracao.canais[k].nome;
    if (sessao->mesmoNome(c, static_cast<int>(std::strlen(c)), nome)) return k;
  }
  return -1;
}

void TPessoasIrc::trataJoin(const TMensagemIrc& m, uint32_t) {
  int k = canalChamado(m.parametros[0]);
  if (k < 0) return;
  if (!sessao->ehEla(m.apelido)) {
    if (canais[k].dentro) pessoaEntra(k, m.apelido, true);
    return;
  }
  dono->ecoDoJoin(m);
  // Um segundo eco sem saída no meio não é entrada nova: o robô já tem a
  // sala, e quem está nela.
  if (canais[k].dentro) return;
  canais[k].dentro = true;
  canais[k].listando = true;
  canais[k].voltaEm = 0;
  pontejaEntrada(k);
}

void TPessoasIrc::trataPart(const TMensagemIrc& m, uint32_t) {
  int k = canalChamado(m.parametros[0]);
  if (k < 0 || !canais[k].dentro) return;
  if (sessao->ehEla(m.apelido)) pontejaSaida(k);
  else pessoaSai(k, m.apelido);
}

void TPessoasIrc::trataKick(const TMensagemIrc& m, uint32_t agora) {
  int k = canalChamado(m.parametros[0]);
  if (k < 0 || !canais[k].dentro) return;
  if (!sessao->ehEla(m.parametros[1])) {
    pessoaSai(k, m.parametros[1]);
    return;
  }
  if (relatosCanal[k][relatoExpulsa].ocorre(agora))
    contaUtf8(stdout, "ponte-irc: expulsa de %s por %.*s; volto em %d s", configuracao.canais[k].nome, m.apelido.n,
              m.apelido.p, configuracao.segundosVoltaKick);
  pontejaSaida(k);
  marcaVolta(k, agora);
}

void TPessoasIrc::trataQuit(const TMensagemIrc& m, uint32_t) {
  if (sessao->ehEla(m.apelido)) return;
  dono->alvoSumiu(m.apelido);
  pessoaSaiDeTudo(m.apelido);
}

void TPessoasIrc::trataNick(const TMensagemIrc& m, uint32_t agora) {
  TTrecho novo = parametroOuVazio(m, 0);
  if (sessao->ehEla(m.apelido)) {
    dono->apelidoTrocado(novo, agora);
    return;
  }
  dono->alvoTrocou(m.apelido, novo);
  pessoaTrocaNome(m.apelido, novo);
}

void TPessoasIrc::trataNomes(const TMensagemIrc& m, uint32_t) {
  int k = canalChamado(m.parametros[2]);
  if (k < 0 || !canais[k].dentro || !canais[k].listando) return;
  const TTrecho& nomes = m.parametros[3];
  for (int i = 0; i < nomes.n;) {
    while (i < nomes.n && nomes.p[i] == ' ') ++i;
    int inicio = i;
    while (i < nomes.n && nomes.p[i] != ' ') ++i;
    // Os prefixos de modo (todos, com multi-prefix) não são do apelido.
    while (inicio < i && std::strchr(sessao->prefixosDeModo(), nomes.p[inicio]) != nullptr) ++inicio;
    TTrecho nome = {nomes.p + inicio, i - inicio};
    // Com userhost-in-names viria ana!u@h: só o apelido.
    for (int j = 0; j < nome.n; ++j)
      if (nome.p[j] == '!') nome.n = j;
    if (nome.n > 0 && !sessao->ehEla(nome)) pessoaEntra(k, nome, false);
  }
}

void TPessoasIrc::trataFimDosNomes(const TMensagemIrc& m, uint32_t) {
  int k = canalChamado(m.parametros[1]);
  if (k < 0 || !canais[k].dentro || !canais[k].listando) return;
  canais[k].listando = false;
  if (configuracao.canais[k].jogo && !abreAntesDasPessoas(k)) ligaJogo(k, false);
}

void TPessoasIrc::trataSemEntrada(const TMensagemIrc& m, uint32_t agora) {
  int k = canalChamado(m.parametros[1]);
  if (k < 0) return;
  if (canais[k].dentro) return;  // já está: o número não é desta entrada
  const char* c = m.comando.p;
  int codigo = (c[0] - '0') * 100 + (c[1] - '0') * 10 + (c[2] - '0');
  if (relatosCanal[k][relatoSemEntrada].ocorre(agora))
    contaUtf8(stdout, "ponte-irc: n\xc3\xa3o consegui entrar em %s (%d); tento de novo em %d s",
              configuracao.canais[k].nome, codigo, configuracao.segundosVoltaKick);
  marcaVolta(k, agora);
}

void TPessoasIrc::pontejaEntrada(int k) {
  if (relatosCanal[k][relatoEntrada].ocorre(relogioMilissegundos()))
    contaUtf8(stdout, "ponte-irc: entrou em %s (sala %s)", configuracao.canais[k].nome, configuracao.canais[k].sala);
  dono->salaExiste(k);
  if (configuracao.canais[k].jogo && abreAntesDasPessoas(k)) ligaJogo(k, true);
}

// Quem responde no canal lê ali um cumprimento só, para todos; quem responde
// em privado só vê o que vem para si, e o cumprimento de cada um sai de sua
// entrada numa sala já ligada.
bool TPessoasIrc::abreAntesDasPessoas(int k) const { return configuracao.canais[k].entrada == entradaPrivado; }

// O robô cumprimenta a sala ao ligar o jogo, com as pessoas que houver: dois
// textos (a instrução e a pergunta), que numa sala vazia não são de ninguém.
// O custo é confiar nessa conta: se o robô perdesse um deles, o texto
// seguinte à sala também não sairia; a ponte não entrega a ele mais do que
// ele tem como responder.
void TPessoasIrc::ligaJogo(int k, bool salaVazia) {
  dono->salaInteira(k);
  if (salaVazia) canais[k].aberturasMudas += textosDoCumprimento;
}

bool TPessoasIrc::engoleAbertura(int k) {
  if (canais[k].aberturasMudas == 0) return false;
  --canais[k].aberturasMudas;
  return true;
}

void TPessoasIrc::pontejaSaida(int k) {
  canais[k].dentro = false;
  canais[k].listando = false;
  // Quem jogava aqui sai com a sala; pode passar a jogar em outro canal.
  dono->salaAcabou(k);
  uint32_t bit = 1u << k;
  for (int i = 0; i < capacidadeTabela; ++i) {
    TPessoaIrc& p = pessoas[i];
    if (!p.usada || (p.canais & bit) == 0) continue;
    p.canais &= ~bit;
    if (p.sala == k) {
      dono->esqueceFalas(p.apelido, p.tamanho);
      p.sala = -1;
      escolheSala(&p);
    }
    if (p.canais == 0) esquecePessoa(&p);
  }
}

void TPessoasIrc::contaAoRobo() {
  // Cada canal, quem joga nele, e o jogo ligado na ordem do canal: por
  // último onde se responde no canal (um cumprimento só, ali), primeiro onde
  // se responde em privado (um para cada um). O robô de antes não manda mais
  // nada: o que se esperava dele não conta.
  for (int k = 0; k < configuracao.quantosCanais; ++k) {
    canais[k].aberturasMudas = 0;
    if (!canais[k].dentro) continue;
    const TCanalPonte& c = configuracao.canais[k];
    dono->salaExiste(k);
    bool antes = abreAntesDasPessoas(k);
    if (c.jogo && antes) ligaJogo(k, true);
    for (int i = 0; i < capacidadeTabela; ++i) {
      const TPessoaIrc& p = pessoas[i];
      if (p.usada && p.sala == k) dono->jogadorEntrou(k, p.apelido, p.tamanho);
    }
    if (c.jogo && !antes && !canais[k].listando) ligaJogo(k, false);
  }
}

void TPessoasIrc::somaRelatos(uint32_t agora) {
  static const char* const oQueCanal[quantosRelatosCanal] = {
      "entradas em %s",
      ("expuls\xc3\xb5" "es de %s"),
      "recusas de entrada em %s",
  };
  unsigned segundos = 0;
  int robos = relatoOutroRobo.vencidas(agora, &segundos);
  if (robos > 0)
    contaUtf8(stdout, "ponte-irc: mais %d que pareciam outro rob\xc3\xb4 passaram a receber o jogo por NOTICE nos "
                      "\xc3\xbaltimos %u s", robos, segundos);
  for (int k = 0; k < configuracao.quantosCanais; ++k) {
    for (int i = 0; i < quantosRelatosCanal; ++i) {
      int n = relatosCanal[k][i].vencidas(agora, &segundos);
      if (n == 0) continue;
      char oque[100];
      std::snprintf(oque, sizeof oque, oQueCanal[i], configuracao.canais[k].nome);
      contaUtf8(stdout, "ponte-irc: mais %d %s nos \xc3\xbaltimos %u s", n, oque, segundos);
    }
  }
}

int TPessoasIrc::prazoRelatos(uint32_t agora, int prazo) const {
  int robos = relatoOutroRobo.prazo(agora);
  if (robos >= 0 && robos < prazo) prazo = robos;
  for (int k = 0; k < configuracao.quantosCanais; ++k) {
    for (const TRelatoRepetido& r : relatosCanal[k]) {
      int a = r.prazo(agora);
      if (a >= 0 && a < prazo) prazo = a;
    }
  }
  return prazo;
}

// --- as pessoas -----------------------------------------------------------------

const TPessoaIrc* TPessoasIrc::pessoa(const TTrecho& t) const {
  for (int i = 0; i < capacidadeTabela; ++i) {
    const TPessoaIrc& p = pessoas[i];
    if (p.usada && sessao->mesmoNome(p.apelido, p.tamanho, t)) return &p;
  }
  return nullptr;
}

TPessoaIrc* TPessoasIrc::pessoaChamada(const TTrecho& t) {
  const TPessoaIrc* p = pessoa(t);
  return p == nullptr ? nullptr : escrita(p);
}

TPessoaIrc* TPessoasIrc::pessoaNova(const TTrecho& t) {
  // Um apelido com branco ou controle não é de pessoa (e quebraria linhas).
  if (t.n <= 0 || t.n >= maximoAlvoIrc || !nomeIrcSemSeparadores(t.p, t.n)) return nullptr;
  int livre = -1;
  if (usadas < capacidadeTabela) {
    for (int i = 0; i < capacidadeTabela && livre < 0; ++i)
      if (!pessoas[i].usada) livre = i;
  } else if (cresce()) {
    livre = usadas;
  }
  if (livre >= 0) {
    TPessoaIrc& p = pessoas[livre];
    std::memset(&p, 0, sizeof p);
    p.usada = true;
    p.sala = -1;
    p.tamanho = t.n;
    std::memcpy(p.apelido, t.p, static_cast<size_t>(t.n));
    ++usadas;
    return &p;
  }
  // Mais gente que o teto: quem não cabe só conversa (e, se fala no jogo,
  // sabe por quê). Conta uma vez.
  if (!tabelaCheiaContada) {
    tabelaCheiaContada = true;
    contaUtf8(stdout,
              "ponte-irc: mais de %d pessoas nos canais: as que passam disso n\xc3\xa3o jogam (maximo-pessoas)",
              configuracao.maximoPessoas);
  }
  return nullptr;
}

const TPessoaIrc* TPessoasIrc::jogadorDoRobo(const char* nome, int tamanho) const {
  for (int i = 0; i < capacidadeTabela; ++i) {
    const TPessoaIrc& p = pessoas[i];
    if (p.usada && p.sala >= 0 && p.tamanho == tamanho &&
        std::memcmp(p.apelido, nome, static_cast<size_t>(tamanho)) == 0)
      return &p;
  }
  return nullptr;
}

void TPessoasIrc::escolheSala(TPessoaIrc* p) {
  const char* porque;
  if (p->sala >= 0 || !podeJogar(p->apelido, p->tamanho, &porque)) return;
  for (int k = 0; k < configuracao.quantosCanais; ++k) {
    if ((p->canais & (1u << k)) == 0 || !configuracao.canais[k].jogo || !canais[k].dentro) continue;
    p->sala = k;
    dono->jogadorEntrou(k, p->apelido, p->tamanho);
    return;
  }
}

void TPessoasIrc::pessoaEntra(int k, const TTrecho& nome, bool explicita) {
  TPessoaIrc* p = pessoaChamada(nome);
  if (p == nullptr) p = pessoaNova(nome);
  if (p == nullptr) return;
  p->canais |= 1u << k;
  if (!configuracao.canais[k].jogo || p->sala >= 0) return;
  const char* porque;
  if (!podeJogar(p->apelido, p->tamanho, &porque)) {
    if (explicita && !p->avisadaNome) {
      p->avisadaNome = true;
      avisa(p->apelido, p->tamanho, porque);
    }
    return;
  }
  escolheSala(p);
}

// Sai do jogo (a sala do robô e as falas que esperavam), não dos canais.
void TPessoasIrc::deixaDeJogar(TPessoaIrc* p) {
  dono->jogadorSaiu(p->sala, p->apelido, p->tamanho);
  p->sala = -1;
}

void TPessoasIrc::pessoaSai(int k, const TTrecho& nome) {
  TPessoaIrc* p = pessoaChamada(nome);
  if (p == nullptr) return;
  p->canais &= ~(1u << k);
  if (p->sala == k) {
    deixaDeJogar(p);
    escolheSala(p);
  }
  if (p->canais == 0) esquecePessoa(p);
}

// Sem canal em comum a ponte não veria a saída dela do IRC, e o nome vago
// pode ser de outro: o que esperava para ela vai junto.
void TPessoasIrc::esquecePessoa(TPessoaIrc* p) {
  dono->alvoSumiu({p->apelido, p->tamanho});
  p->usada = false;
  --usadas;
}

void TPessoasIrc::pessoaSaiDeTudo(const TTrecho& nome) {
  TPessoaIrc* p = pessoaChamada(nome);
  if (p == nullptr) return;
  if (p->sala >= 0) deixaDeJogar(p);
  esquecePessoa(p);
}

void TPessoasIrc::pessoaTrocaNome(const TTrecho& velho, const TTrecho& novo) {
  TPessoaIrc* p = pessoaChamada(velho);
  if (p == nullptr) return;
  if (novo.n <= 0 || novo.n >= maximoAlvoIrc || !nomeIrcSemSeparadores(novo.p, novo.n)) {
    pessoaSaiDeTudo(velho);
    return;
  }
  // O nome novo já tinha dono: no IRC dois não têm o mesmo apelido, então
  // aquele saiu sem que a ponte soubesse. Sai agora, antes da troca, e o
  // robô nunca vê dois jogadores de um nome só.
  TPessoaIrc* outro = pessoaChamada(novo);
  if (outro != nullptr && outro != p) pessoaSaiDeTudo(novo);
  char antigo[maximoAlvoIrc];
  int tamanhoAntigo = p->tamanho;
  std::memcpy(antigo, p->apelido, static_cast<size_t>(p->tamanho));
  std::memcpy(p->apelido, novo.p, static_cast<size_t>(novo.n));
  p->tamanho = novo.n;
  p->avisadaNome = false;
  const char* porque;
  bool pode = podeJogar(p->apelido, p->tamanho, &porque);
  if (p->sala >= 0) {
    if (pode) {
      dono->jogadorTrocouNome(p->sala, antigo, tamanhoAntigo, p->apelido, p->tamanho);
      return;
    }
    dono->jogadorSaiu(p->sala, antigo, tamanhoAntigo);
    p->sala = -1;
  }
  if (pode) escolheSala(p);
  else if (porque != nullptr) avisaTrocaSemJogo(p, porque);
}

