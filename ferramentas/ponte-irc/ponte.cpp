#include "ferramentas/ponte-irc/ponte.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "ferramentas/comum/conversao.h"
#include "ferramentas/comum/protocolo_robo.h"
#include "ferramentas/comum/registro.h"
#include "ferramentas/ponte-irc/ctcp_irc.h"
#include "ferramentas/ponte-irc/despacho_irc.h"
#include "ferramentas/ponte-irc/texto_irc.h"
#include "plataforma/erro.h"
#include "plataforma/processo.h"
#include "plataforma/rede.h"
#include "plataforma/relogio.h"

TPonte::TPonte(const TConfiguracaoPonte& configuracao_, bool mostra)
    : configuracao(configuracao_),
      ladoRobo({"ponte-irc", configuracao.roboSala, configuracao.roboSenha, mostra}, this),
      sessao(configuracao, mostra, this), entrega(configuracao, &ladoRobo, &sessao),
      pessoas(configuracao, &sessao, this), ultimaIndicacao(0), proximoIndicado(0) {
  std::memset(indicados, 0, sizeof indicados);
}

bool TPonte::abre(uint32_t enderecoRobo) {
  uint32_t agora = relogioMilissegundos();
  ultimaIndicacao = agora - 1000;
  uint32_t semente = agora * 2654435761u ^ static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this));
  bool temPessoas = pessoas.cria();
  bool temRetidas = entrega.cria();
  if (!temPessoas || !temRetidas || !ladoRobo.cria() || !espera.reserva(socketsDoLadoRobo + 1) ||
      !sessao.cria(agora, semente)) {
    contaUtf8(stdout, "ponte-irc: sem mem\xc3\xb3ria");
    return false;
  }
  char motivo[300];
  if (!sessao.prepara(motivo, sizeof motivo)) {
    contaUtf8(stdout, "ponte-irc: %s", motivo);
    return false;
  }
  int escuta = criaServidor(enderecoRobo, static_cast<uint16_t>(configuracao.roboPorta));
  if (escuta < 0) {
    contaUtf8(stdout, "ponte-irc: n\xc3\xa3o consigo escutar na porta do rob\xc3\xb4 %d: %s", configuracao.roboPorta,
              textoErro(errno));
    return false;
  }
  ladoRobo.escuta(escuta);
  const unsigned char* e = reinterpret_cast<const unsigned char*>(&enderecoRobo);
  contaUtf8(stdout, "ponte-irc: rob\xc3\xb4 em %u.%u.%u.%u:%u; IRC em %s:%d (%s)", e[0], e[1], e[2], e[3],
            portaLocal(escuta), configuracao.servidor, configuracao.porta, configuracao.tls ? "TLS" : "texto aberto");
  return true;
}

// --- o laço ---------------------------------------------------------------

int TPonte::roda() {
  preparaTermino();
  bool saindo = false;
  for (;;) {
    uint32_t agora = relogioMilissegundos();
    if (terminoPedido() && !saindo) {
      saindo = true;
      sessao.despede(agora);
      contaUtf8(stdout, "ponte-irc: t\xc3\xa9rmino pedido; saindo");
    }
    if (saindo && sessao.despedida(agora)) return 0;
    if (!saindo) {
      sessao.cuida(agora);
      if (sessao.pronta()) pessoas.cuidaVoltas(agora);
    }
    sessao.somaRelatos(agora);
    pessoas.somaRelatos(agora);
    if (!saindo) sessao.avancaAperto(agora);
    entrega.solta(agora);
    if (!saindo) sessao.escoa(agora);

    espera.limpa();
    ladoRobo.preparaEspera(&espera, agora);
    sessao.preparaEspera(&espera);
    int prazo = ladoRobo.prazo(agora);
    int meu = pessoas.prazoRelatos(agora, sessao.prazo(agora));
    if (saindo) meu = 50;
    int sonda = entrega.prazo(agora);
    if (sonda >= 0 && (meu < 0 || sonda < meu)) meu = sonda;
    if (prazo < 0 || meu < prazo) prazo = meu;
    if (espera.espera(prazo) < 0) continue;

    agora = relogioMilissegundos();
    ladoRobo.trataEspera(espera, agora);
    sessao.trataEspera(espera, agora);
  }
}

// --- a sessão ---------------------------------------------------------------

void TPonte::sessaoPronta() { pessoas.entraEmTodos(); }

void TPonte::sessaoCaiu() {
  pessoas.esqueceTudo();
  entrega.esqueceFilas();
}

void TPonte::linhaIrc(const TMensagemIrc& m, uint32_t agora) {
  // O que vai ao robô; o resto é dos canais e das pessoas.
  static const TComandoIrc<TPonte> comandos[] = {
      {"PRIVMSG", 2, &TPonte::trataPrivmsg},
  };
  // Antes do 001 ninguém entra em canal: quem conta JOIN, PART, KICK, NICK,
  // nomes ou falas antes disso não é servidor de verdade, e a ponte, que nem
  // sabe ainda o próprio apelido, não o ouve.
  if (!sessao.pronta()) return;
  if (!pessoas.trata(m, agora)) despachaIrc(this, comandos, m, agora);
}

void TPonte::pedeEntrada(int k) {
  const TCanalPonte& c = configuracao.canais[k];
  if (c.chave[0] != 0) sessao.enviaControle("JOIN %s %s", c.nome, c.chave);
  else sessao.enviaControle("JOIN %s", c.nome);
}

void TPonte::avisa(const char* apelido, int tamanho, const char* texto) {
  sessao.agenda(apelido, tamanho, true, "", texto, static_cast<int>(std::strlen(texto)));
}

// --- do IRC para o robô -------------------------------------------------------

void TPonte::trataPrivmsg(const TMensagemIrc& m, uint32_t agora) {
  if (m.apelido.n == 0 || sessao.ehEla(m.apelido)) return;
  // Só de pessoas (origem nick!user@host), nunca de um servidor.
  if (std::memchr(m.origem.p, '!', static_cast<size_t>(m.origem.n)) == nullptr) return;
  const TTrecho& alvo = m.parametros[0];
  const TTrecho& bruto = m.parametros[1];
  bool privado = sessao.ehEla(alvo);
  if (privado && bruto.n > 0 && bruto.p[0] == 0x01) {
    respondeCtcp(m.apelido, bruto, agora);
    return;
  }
  int k = privado ? -1 : pessoas.canalChamado(alvo);
  if (!privado && (k < 0 || !pessoas.dentro(k))) return;
  char texto[maximoLinhaRobo];
  int n = textoIrcParaRobo(bruto.p, bruto.n, texto, 600);
  if (n < 0) return;  // CTCP
  int inicio = 0;
  while (inicio < n && texto[inicio] == ' ') ++inicio;
  if (inicio == n) return;  // só formatação ou brancos: não é resposta
  const TPessoaIrc* p = pessoas.pessoa(m.apelido);
  if (p == nullptr) {
    // Com a tabela cheia, quem fala pode estar no canal e ter ficado de
    // fora; senão, não está em canal nenhum da ponte.
    if (pessoas.lotada() && (privado || configuracao.canais[k].jogo)) pessoas.avisaLotada(m.apelido, agora);
    else if (privado) indicaCanal(m.apelido, agora);
    return;
  }
  if (privado) pessoas.notaRespostaPrivada(p, agora);
  if (!pessoas.ouveNoCanal(k, p)) return;
  if (!ladoRobo.temRobo()) {
    pessoas.avisaSemRobo(p);
    return;
  }
  entrega.fala(p->sala, p->apelido, p->tamanho, texto + inicio, n - inicio);
}

// Um estranho não tem resposta: em redes que limitam a quantas pessoas
// novas um cliente fala por minuto (ircu, Solanum), cada estranho gastaria
// um dos alvos de que o jogo precisa, e a ponte não tem como saber de
// todas. Quem está num canal dela já é alvo do jogo.
void TPonte::respondeCtcp(const TTrecho& apelido, const TTrecho& texto, uint32_t agora) {
  const uint32_t intervaloPorPessoa = 30000;
  // O eco do PING vai até 64 bytes: os clientes mandam uma hora, e uma
  // pergunta longa não compra uma resposta longa.
  char resposta[72];
  int n = respostaCtcp(texto.p, texto.n, resposta, sizeof resposta);
  if (n < 0) return;
  const TPessoaIrc* p = pessoas.pessoa(apelido);
  if (p == nullptr || !pessoas.marcaCtcp(p, intervaloPorPessoa, agora)) {
    sessao.naoRespondeCtcp(apelido, agora);
    return;
  }
  sessao.agendaCtcp(p->apelido, p->tamanho, resposta, n);
}

void TPonte::indicaCanal(const TTrecho& apelido, uint32_t agora) {
  if (apelido.n > maximoAlvoIrc || !instanteChegou(agora, ultimaIndicacao + 1000)) return;
  for (const char* ja : indicados)
    if (sessao.mesmoNome(ja, static_cast<int>(std::strlen(ja)), apelido)) return;
  char canais[200];
  pessoas.canaisDeJogo(canais, sizeof canais);
  if (canais[0] == 0) return;
  ultimaIndicacao = agora;
  std::memcpy(indicados[proximoIndicado], apelido.p, static_cast<size_t>(apelido.n));
  indicados[proximoIndicado][apelido.n] = 0;
  proximoIndicado = (proximoIndicado + 1) % maximoIndicados;
  char aviso[300];
  std::snprintf(aviso, sizeof aviso, "Para jogar, entre em %s e responda ao que o rob\xc3\xb4 perguntar.",
                canais);
  avisa(apelido.p, apelido.n, aviso);
}

void TPonte::falaSaiu(const char* alvo, int tamanho, uint32_t agora) { pessoas.falouCom({alvo, tamanho}, agora); }

// --- o robô -------------------------------------------------------------------

void TPonte::roboEntrou() {
  entrega.esqueceRobo();
  pessoas.contaAoRobo();
  pessoas.avisaMarcadas(&TPessoaIrc::avisadaSemRobo, "O jogo voltou: pode jogar.");
}

void TPonte::roboSaiu(TSaidaRobo) {
  // O lado do robô já contou; o robô que voltar recebe tudo de novo.
  entrega.esqueceRobo();
}

void TPonte::linhaDoRobo(const char* linha, int tamanho) {
  entrega.chegou(linha, tamanho);
  // "NOME TEXTO": o nome é uma sala (vai ao canal) ou um jogador.
  const char* texto;
  int nome = separaNome(linha, tamanho, &texto);
  int tamanhoTexto = static_cast<int>(linha + tamanho - texto);
  if (nome == 0 || tamanhoTexto <= 0) return;
  char utf8[2 * maximoLinhaRobo + 2];
  int n = latin1ParaUtf8(texto, tamanhoTexto, utf8, sizeof utf8);
  for (int k = 0; k < configuracao.quantosCanais; ++k) {
    const TCanalPonte& c = configuracao.canais[k];
    if (static_cast<int>(std::strlen(c.sala)) == nome && std::memcmp(c.sala, linha, static_cast<size_t>(nome)) == 0) {
      if (pessoas.engoleAbertura(k)) return;
      if (pessoas.dentro(k)) sessao.agenda(c.nome, static_cast<int>(std::strlen(c.nome)), false, "", utf8, n);
      return;
    }
  }
  const TPessoaIrc* p = pessoas.jogadorDoRobo(linha, nome);
  if (p == nullptr) return;
  const TCanalPonte& c = configuracao.canais[p->sala];
  switch (c.respostas) {
    case respostasAviso:
      sessao.agenda(p->apelido, p->tamanho, true, "", utf8, n);
      return;
    case respostasPrivado:
      sessao.agenda(p->apelido, p->tamanho, p->soPorAviso, "", utf8, n);
      return;
    case respostasCanal: {
      char prefixo[maximoAlvoIrc + 4];
      std::snprintf(prefixo, sizeof prefixo, "%.*s: ", p->tamanho, p->apelido);
      sessao.agenda(c.nome, static_cast<int>(std::strlen(c.nome)), false, prefixo, utf8, n);
      return;
    }
  }
}
