// De TLigacaoIrc (ligacao_irc.h): o spanningtree 1205 do InspIRCd 3. As
// mesmas transições da RFC 2813, com o que muda: o CAPAB antes de tudo, a
// senha dentro do SERVER, o burst entre BURST e ENDBURST, as pessoas pelo UID
// (UID, FJOIN, IJOIN, e as falas de UID para UID) e os servidores pelo SID.
//
//   esperandoPass --CAPAB...; SERVER com a senha e o nome certos-->  ligada:
//                  BURST, o UID do pseudo-cliente, ENDBURST; a sessão
//                  recebe um 001

#include <cstdio>
#include <cstring>
#include <ctime>

#include "ferramentas/ponte-irc/despacho_irc.h"
#include "ferramentas/ponte-irc/ligacao_irc.h"

namespace {

bool igual(const TTrecho& a, const char* b) {
  return static_cast<int>(std::strlen(b)) == a.n && std::memcmp(a.p, b, static_cast<size_t>(a.n)) == 0;
}

// O próximo item de uma lista separada por brancos; false no fim.
bool proximaPalavra(const TTrecho& lista, int* posicao, TTrecho* item) {
  while (*posicao < lista.n && lista.p[*posicao] == ' ') ++*posicao;
  if (*posicao >= lista.n) return false;
  int inicio = *posicao;
  while (*posicao < lista.n && lista.p[*posicao] != ' ') ++*posicao;
  *item = {lista.p + inicio, *posicao - inicio};
  return true;
}

bool pareceSid(const TTrecho& t) { return t.n == 3 && t.p[0] >= '0' && t.p[0] <= '9'; }

// A hora da máquina em segundos, em texto (o InspIRCd confere o relógio do
// par pelo BURST e recusa um que difere do dele em mais de um minuto).
struct THora {
  char texto[24];
  THora() {
    unsigned long long t = static_cast<unsigned long long>(std::time(nullptr));
    char inverso[24];
    int n = 0;
    do {
      inverso[n++] = static_cast<char>('0' + t % 10);
      t /= 10;
    } while (t > 0 && n < 23);
    for (int i = 0; i < n; ++i) texto[i] = inverso[n - 1 - i];
    texto[n] = 0;
  }
};

}  // namespace

void TLigacaoIrc::comecaInsp() {
  // Sem CAPAB MODULES: um servidor que não diz módulos é aceito como os
  // serviços, que também não os têm. O mapa de caixa é o do par (CAPAB dele).
  mandaPar("CAPAB START 1205");
  mandaPar("CAPAB CAPABILITIES :NICKMAX=%d CHANMAX=64 MAXMODES=20 IDENTMAX=%d MAXQUIT=255 MAXTOPIC=307 "
           "MAXKICK=255 MAXREAL=128 MAXAWAY=200 MAXHOST=64",
           maximoApelidoRede, maximoUsuarioRede);
  mandaPar("CAPAB END");
  mandaPar("SERVER %s %s 0 %s :%s", configuracao.ligacaoNome, configuracao.ligacaoSenhaEnvio, configuracao.ligacaoSid,
           configuracao.nomeReal);
}

bool TLigacaoIrc::ehPonteId(const TTrecho& id) const { return igual(id, meuId); }

void TLigacaoIrc::trataInsp(const TMensagemIrc& m, uint32_t agora) {
  static const TComandoIrc<TLigacaoIrc> comandos[] = {
      {"SERVER", 2, &TLigacaoIrc::trataServidorInsp},
      {"UID", 10, &TLigacaoIrc::trataUid},
      {"NICK", 1, &TLigacaoIrc::trataNickInsp},
      {"FJOIN", 3, &TLigacaoIrc::trataFjoin},
      {"IJOIN", 1, &TLigacaoIrc::trataIjoin},
      {"PART", 1, &TLigacaoIrc::trataSaidaInsp},
      {"QUIT", 0, &TLigacaoIrc::trataQuitInsp},
      {"KICK", 2, &TLigacaoIrc::trataKickInsp},
      {"KILL", 1, &TLigacaoIrc::trataKillInsp},
      {"SQUIT", 1, &TLigacaoIrc::trataSquitInsp},
      {"PRIVMSG", 2, &TLigacaoIrc::trataFalaInsp},
      {"PING", 1, &TLigacaoIrc::trataPingInsp},
      {"PONG", 0, &TLigacaoIrc::confirmaPingInsp},
      {"SAVE", 1, &TLigacaoIrc::trataSave},
      {"ENDBURST", 0, &TLigacaoIrc::trataFimDoBurst},
  };
  if (repassaErro(m, agora)) return;
  switch (estado) {
    case estadoParada:
    case estadoRecusada:
      return;
    case estadoEsperandoPass:
    case estadoEsperandoServidor:
      if (trechoIgual(m.comando, "CAPAB") && m.quantidade >= 2 && trechoIgual(m.parametros[0], "CAPABILITIES")) {
        TTrecho item;
        int posicao = 0;
        while (proximaPalavra(m.parametros[1], &posicao, &item))
          if (item.n > 12 && std::memcmp(item.p, "CASEMAPPING=", 12) == 0)
            rede.defineMapa(leMapaCaixa(item.p + 12, item.n - 12));
      } else if (trechoIgual(m.comando, "SERVER")) {
        trataServidorInsp(m, agora);
      }
      return;
    case estadoLigada:
      despachaIrc(this, comandos, m, agora);
      return;
  }
}

void TLigacaoIrc::trataServidorInsp(const TMensagemIrc& m, uint32_t agora) {
  const TTrecho& nome = m.parametros[0];
  if (estado == estadoLigada) {
    // ":SIDpai SERVER nome ... SID ... :descrição": um servidor atrás do par.
    int pai = rede.servidorDoToken(m.origem);
    if (pai < 0) pai = 0;
    TTrecho sid = {"", 0};
    for (int i = 1; i + 1 < m.quantidade; ++i)
      if (pareceSid(m.parametros[i])) sid = m.parametros[i];
    if (!nomeServidorIgual(configuracao.ligacaoNome, nome)) rede.acrescentaServidor(nome, sid, pai);
    return;
  }
  // "SERVER nome senha saltos SID :descrição".
  if (m.quantidade < 5) {
    recusa(agora, "o servidor se apresentou sem a senha da liga\xc3\xa7\xc3\xa3o", nullptr);
    return;
  }
  if (!confereSenhaENome(nome, m.parametros[1], agora)) return;
  rede.defineTokenDoPar(m.parametros[3]);
  THora hora;
  mandaPar("BURST %s", hora.texto);
  mandaPar(":%s UID %s %s %s %s %s %s 0.0.0.0 %s + :%s", configuracao.ligacaoSid, meuId, hora.texto,
           configuracao.apelido, configuracao.ligacaoNome, configuracao.ligacaoNome, configuracao.usuario, hora.texto,
           configuracao.nomeReal);
  mandaPar("ENDBURST");
  ligou(agora);
}

void TLigacaoIrc::trataUid(const TMensagemIrc& m, uint32_t agora) {
  // ":SID UID uid hora apelido máquina máquina-vista usuário ip entrada modos ... :nome".
  if (ehPonte(m.parametros[2]) || ehPonteId(m.parametros[0])) return;
  int s = rede.servidorDoToken(m.origem);
  if (s < 0) return;  // só um servidor apresenta pessoas
  // Na volta: pelo UID com a mesma hora de entrada (quem trocou de nome
  // atrás de outro servidor), ou pelo apelido (quem voltou por um servidor
  // que reiniciou, com UID novo). Um servidor que reinicia dá de novo os
  // mesmos UIDs, a outras pessoas, com outra hora: o UID de uma retida que
  // outra ganhou deixa de ser dela.
  const TTrecho& entrada = m.parametros[7];
  TPessoaRede* porId = rede.pessoaDoId(m.parametros[0]);
  if (porId != nullptr && !porId->retida) porId = nullptr;
  bool mesmaEntrada = porId != nullptr && porId->entrada[0] != 0 && igual(entrada, porId->entrada);
  TPessoaRede* velha = mesmaEntrada ? porId : rede.pessoa(m.parametros[2]);
  if (velha != nullptr && !velha->retida) velha = nullptr;
  if (porId != nullptr && porId != velha) rede.esqueceId(porId);
  if (velha != nullptr) {
    confirmaRetida(velha, m.parametros[2], m.parametros[5], m.parametros[4], m.parametros[0], s, agora);
    if (!velha->retida) rede.defineEntrada(velha, entrada);
    return;
  }
  TPessoaRede* nova = rede.acrescenta(m.parametros[2], m.parametros[5], m.parametros[4], m.parametros[0], s);
  if (nova != nullptr) rede.defineEntrada(nova, entrada);
}

void TLigacaoIrc::trataNickInsp(const TMensagemIrc& m, uint32_t agora) {
  TPessoaRede* p = vistaDoId(m.origem);
  if (p != nullptr) renomeia(p, m.parametros[0], agora);
}

void TLigacaoIrc::trataSave(const TMensagemIrc& m, uint32_t agora) {
  // Numa colisão, o InspIRCd troca o apelido pelo UID.
  if (ehPonteId(m.parametros[0])) {
    recusa(agora, "a rede tirou o apelido do pseudo-cliente do jogo (SAVE)",
           "outro cliente tem o apelido da ponte? confira apelido");
    return;
  }
  TPessoaRede* p = vistaDoId(m.parametros[0]);
  if (p != nullptr) renomeia(p, m.parametros[0], agora);
}

void TLigacaoIrc::trataFjoin(const TMensagemIrc& m, uint32_t agora) {
  // ":SID FJOIN #canal hora +modos [parâmetros] :o,uid:id v,uid:id ,uid:id".
  int k = canalDaConfiguracao(m.parametros[0]);
  if (k < 0) return;
  TTrecho item;
  int posicao = 0;
  while (proximaPalavra(m.parametros[m.quantidade - 1], &posicao, &item)) {
    const char* virgula = static_cast<const char*>(std::memchr(item.p, ',', static_cast<size_t>(item.n)));
    if (virgula == nullptr) continue;
    TTrecho id = {virgula + 1, static_cast<int>(item.p + item.n - virgula - 1)};
    const char* doisPontos = static_cast<const char*>(std::memchr(id.p, ':', static_cast<size_t>(id.n)));
    if (doisPontos != nullptr) id.n = static_cast<int>(doisPontos - id.p);
    TPessoaRede* p = vistaDoId(id);
    if (p != nullptr) entrou(p, k, agora);
  }
}

void TLigacaoIrc::trataIjoin(const TMensagemIrc& m, uint32_t agora) {
  TPessoaRede* p = vistaDoId(m.origem);
  int k = canalDaConfiguracao(m.parametros[0]);
  if (p != nullptr && k >= 0) entrou(p, k, agora);
}

void TLigacaoIrc::trataSaidaInsp(const TMensagemIrc& m, uint32_t agora) {
  TPessoaRede* p = vistaDoId(m.origem);
  if (p != nullptr) saiDosCanais(p, m.parametros[0], parametroOuVazio(m, 1), agora);
}

void TLigacaoIrc::trataQuitInsp(const TMensagemIrc& m, uint32_t agora) {
  TPessoaRede* p = vistaDoId(m.origem);
  if (p == nullptr) return;
  TTrecho motivo = parametroOuVazio(m, 0);
  saiDeTudo(p, motivo.p, motivo.n > 200 ? 200 : motivo.n, agora);
  rede.remove(p);
}

void TLigacaoIrc::trataKickInsp(const TMensagemIrc& m, uint32_t agora) {
  const TTrecho& vitima = m.parametros[1];
  expulsa(m, m.parametros[0], vistaDoId(vitima), ehPonteId(vitima), agora);
}

void TLigacaoIrc::trataKillInsp(const TMensagemIrc& m, uint32_t agora) {
  if (ehPonteId(m.parametros[0])) {
    recusa(agora, "a rede derrubou o pseudo-cliente do jogo (KILL)",
           "outro cliente tem o apelido da ponte? confira apelido");
    return;
  }
  TPessoaRede* p = vistaDoId(m.parametros[0]);
  if (p == nullptr) return;
  saiDeTudo(p, "Killed", 6, agora);
  rede.remove(p);
}

void TLigacaoIrc::trataSquitInsp(const TMensagemIrc& m, uint32_t agora) {
  const TTrecho& alvo = m.parametros[0];
  int s = rede.servidorChamado(alvo);
  if (s < 0) s = rede.servidorDoToken(alvo);
  if (s == 0 || igual(alvo, configuracao.ligacaoSid) || nomeServidorIgual(configuracao.ligacaoNome, alvo)) {
    recusa(agora, "o servidor desligou a ponte (SQUIT)", nullptr);
    return;
  }
  if (s > 0) derrubaServidor(s, {rede.nomeServidor(s), static_cast<int>(std::strlen(rede.nomeServidor(s)))}, agora);
}

void TLigacaoIrc::trataFalaInsp(const TMensagemIrc& m, uint32_t agora) {
  TPessoaRede* p = vistaDoId(m.origem);
  if (p == nullptr) return;
  const TTrecho& alvo = m.parametros[0];
  const TTrecho& texto = m.parametros[1];
  if (ehPonteId(alvo)) {
    mandaCliente(agora, ":%s!%s@%s PRIVMSG %s :%.*s", p->apelido, p->usuario, p->maquina, configuracao.apelido,
                 texto.n, texto.p);
    return;
  }
  int k = canalDaConfiguracao(alvo);
  if (k < 0 || !(dentro & (1u << k))) return;
  mandaCliente(agora, ":%s!%s@%s PRIVMSG %s :%.*s", p->apelido, p->usuario, p->maquina, configuracao.canais[k].nome,
               texto.n, texto.p);
}

void TLigacaoIrc::trataFimDoBurst(const TMensagemIrc& m, uint32_t agora) {
  // Só o do par: o ENDBURST de um servidor que se liga atrás dele é de outro burst.
  if (!burstAberto || (m.origem.n > 0 && rede.servidorDoToken(m.origem) != 0)) return;
  fechaBurst(agora);
}

void TLigacaoIrc::confirmaPingInsp(const TMensagemIrc&, uint32_t agora) { confirmaPing(agora); }

void TLigacaoIrc::trataPingInsp(const TMensagemIrc& m, uint32_t) {
  // ":SID PING meuSID": só o que é para a ponte, de um servidor que existe.
  if (!igual(m.parametros[m.quantidade - 1], configuracao.ligacaoSid) || rede.servidorDoToken(m.origem) < 0) return;
  mandaPar(":%s PONG %.*s", configuracao.ligacaoSid, m.origem.n, m.origem.p);
}

void TLigacaoIrc::traduzInsp(const TMensagemIrc& m, uint32_t agora) {
  const char* sid = configuracao.ligacaoSid;
  if ((trechoIgual(m.comando, "PRIVMSG") || trechoIgual(m.comando, "NOTICE")) && m.quantidade == 2) {
    const TTrecho& alvo = m.parametros[0];
    const TTrecho& texto = m.parametros[1];
    if (canalDaConfiguracao(alvo) >= 0) {
      mandaPar(":%s %.*s %.*s :%.*s", meuId, m.comando.n, m.comando.p, alvo.n, alvo.p, texto.n, texto.p);
      return;
    }
    // A pessoa pelo UID dela: quem saiu não recebe (o nome vago pode ser de outro).
    TPessoaRede* p = vista(alvo);
    if (p == nullptr || p->id[0] == 0) return;
    mandaPar(":%s %.*s %s :%.*s", meuId, m.comando.n, m.comando.p, p->id, texto.n, texto.p);
  } else if (trechoIgual(m.comando, "JOIN") && m.quantidade >= 1) {
    int k = canalDaConfiguracao(m.parametros[0]);
    if (k >= 0) entraNoCanal(k, agora);
  } else if (trechoIgual(m.comando, "PART") && m.quantidade >= 1) {
    int k = canalDaConfiguracao(m.parametros[0]);
    if (k < 0 || !(dentro & (1u << k))) return;
    dentro &= ~(1u << k);
    mandaPar(":%s PART %s :", meuId, configuracao.canais[k].nome);
  } else if (trechoIgual(m.comando, "PING")) {
    guardaMarca(m);
    mandaPar(":%s PING %s", sid, rede.tokenDoPar());
  } else if (trechoIgual(m.comando, "QUIT")) {
    TTrecho motivo = parametroOuVazio(m, 0);
    mandaPar("ERROR :%.*s", motivo.n > 200 ? 200 : motivo.n, motivo.p);
  }
}
