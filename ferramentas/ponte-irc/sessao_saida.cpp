// De TSessaoIrc (sessao_irc.h): o que sai para o IRC (as linhas de controle,
// as falas pela agenda, as respostas CTCP, os alvos que somem ou trocam de
// nome), os relatos somados e o que -v mostra.

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "ferramentas/comum/registro.h"
#include "ferramentas/ponte-irc/passos_sessao.h"
#include "ferramentas/ponte-irc/sessao_irc.h"
#include "plataforma/relogio.h"

// --- o que sai ------------------------------------------------------------------

void TSessaoIrc::enviaControle(const char* formato, ...) {
  char linha[tamanhoLinhaIrc + 8];
  va_list argumentos;
  va_start(argumentos, formato);
  int n = formataCortado(linha, tamanhoLinhaIrc - 1, formato, argumentos);
  va_end(argumentos);
  if (n < 0) return;
  if (servico()) {
    // Gastam da janela pelo que a ponte mandaria; a tradução põe só o
    // prefixo curto do pseudo-cliente, que a janela larga cobre.
    ligacao.traduz(linha, n, relogioMilissegundos());
    agendaIrc.cobra(relogioMilissegundos(), n + 2);
    return;
  }
  mostraIrc("-> ", linha, n);
  linha[n++] = '\r';
  linha[n++] = '\n';
  // As linhas de controle não esperam na fila, mas gastam do orçamento.
  if (transporte.poe(linha, n)) agendaIrc.cobra(relogioMilissegundos(), n);
}

void TSessaoIrc::poeNoFio(const char* linha, int tamanho, uint32_t agora) {
  if (servico()) {
    ligacao.traduz(linha, tamanho - 2, agora);
    return;
  }
  mostraIrc("-> ", linha, tamanho - 2);
  transporte.poe(linha, tamanho);
}

void TSessaoIrc::paraPar(const char* linha, int tamanho) {
  if (!transporte.ativo()) return;
  mostraIrc("-> ", linha, tamanho);
  char fio[tamanhoLinhaIrc + 8];
  std::memcpy(fio, linha, static_cast<size_t>(tamanho));
  fio[tamanho] = '\r';
  fio[tamanho + 1] = '\n';
  transporte.poe(fio, tamanho + 2);
}

void TSessaoIrc::agenda(const char* alvo, int tamanhoAlvo, bool aviso, const char* prefixo, const char* texto,
                        int tamanho) {
  // Sem rede a sala recomeça quando ela voltar; com a ligação segurando as
  // salas, o texto espera a volta (e some se a pessoa não voltar).
  if (estado != estadoPronta && !(servico() && ligacao.segurando())) return;
  // Não acontece com o freio da entrada (o robô só responde ao que recebe);
  // se acontecer, fica no registro, nunca em silêncio.
  if (!agendaIrc.acrescentaCortado(alvo, tamanhoAlvo, aviso, prefixo, texto, tamanho) &&
      relatos[relatoFilaCheia].ocorre(relogioMilissegundos()))
    contaUtf8(stdout, "ponte-irc: fila para o IRC cheia: uma resposta para %.*s n\xc3\xa3o saiu", tamanhoAlvo, alvo);
}

void TSessaoIrc::agendaCtcp(const char* alvo, int tamanhoAlvo, const char* texto, int tamanho) {
  if (estado != estadoPronta) return;
  if (!agendaIrc.acrescentaCtcp(alvo, tamanhoAlvo, texto, tamanho))
    naoRespondeCtcp({alvo, tamanhoAlvo}, relogioMilissegundos());
}

void TSessaoIrc::naoRespondeCtcp(const TTrecho& apelido, uint32_t agora) {
  if (relatos[relatoCtcp].ocorre(agora))
    contaUtf8(stdout,
              "ponte-irc: pergunta CTCP de %.*s sem resposta: s\xc3\xb3 quem est\xc3\xa1 nos canais tem, uma a cada "
              "30 s, e elas n\xc3\xa3o passam de um d\xc3\xa9" "cimo do ritmo",
              apelido.n > maximoAlvoIrc ? maximoAlvoIrc : apelido.n, apelido.p);
}

void TSessaoIrc::esqueceAlvo(const TTrecho& t) { agendaIrc.descartaAlvo(mapaCaixa, t.p, t.n); }

void TSessaoIrc::trocaAlvo(const TTrecho& velho, const TTrecho& novo) {
  // O dono de antes do nome novo já não o tem (no IRC dois não têm o mesmo
  // apelido); numa troca só de caixa, o dono é o mesmo.
  if (!::mesmoNome(mapaCaixa, velho.p, velho.n, novo.p, novo.n)) agendaIrc.descartaAlvo(mapaCaixa, novo.p, novo.n);
  if (agendaIrc.renomeiaAlvo(mapaCaixa, velho.p, velho.n, novo.p, novo.n) == 0)
    agendaIrc.descartaAlvo(mapaCaixa, velho.p, velho.n);  // um nome novo que não serve de alvo
}

// O ircu e o Solanum limitam a quantas pessoas novas um cliente fala por
// minuto, e a mensagem recusada não chega a ninguém: em privado, com muita
// gente, o operador precisa saber que a rede cala o jogo.
void TSessaoIrc::trataAlvoDepressa(const TMensagemIrc& m, uint32_t agora) {
  const TTrecho& alvo = m.parametros[1];
  if (relatos[relatoAlvoDepressa].ocorre(agora))
    contaUtf8(stdout,
              "ponte-irc: o servidor recusou uma mensagem a %.*s (%.*s): fala a pessoas novas depressa demais; "
              "com muita gente, jogue num canal (entrada=canal respostas=canal) ou d\xc3\xaa voz \xc3\xa0 ponte",
              alvo.n > maximoAlvoIrc ? maximoAlvoIrc : alvo.n, alvo.p, m.comando.n, m.comando.p);
}

void TSessaoIrc::somaRelatos(uint32_t agora) {
  static const char* const oQue[quantosRelatos] = {
      "respostas n\xc3\xa3o sa\xc3\xadram (fila para o IRC cheia)",
      "apelidos recusados",
      "linhas ERROR do servidor",
      "mensagens recusadas por alvos novos depressa demais",
      "perguntas CTCP sem resposta",
  };
  unsigned segundos = 0;
  for (int i = 0; i < quantosRelatos; ++i) {
    int n = relatos[i].vencidas(agora, &segundos);
    if (n > 0) contaUtf8(stdout, "ponte-irc: mais %d %s nos \xc3\xbaltimos %u s", n, oQue[i], segundos);
  }
  quedas.somaRelatos(agora);
}

void TSessaoIrc::mostraIrc(const char* seta, const char* linha, int tamanho) {
  if (!mostra) return;
  char visivel[tamanhoVisivelIrc];
  semSegredos(linha, tamanho, configuracao.roboSenha, visivel);
  if (servico()) ligacao.escondeSegredos(visivel);
  contaUtf8(stdout, "ponte-irc: %s%s", seta, visivel);
}
