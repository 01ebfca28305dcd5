#include "ferramentas/ponte-irc/ligacao_irc.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "ferramentas/comum/registro.h"
#include "ferramentas/ponte-irc/despacho_irc.h"
#include "plataforma/relogio.h"

namespace {

// Quanto as salas esperam a ligação que caiu. Um servidor que reinicia volta
// em segundos, e a reconexão (reconexao-minima de 2 s, dobrando) tenta em
// 1-2, 3-6 e 7-14 s: meio minuto cobre essas três e quase sempre a quarta.
// Mais que isso, quem jogava já esperou demais pela palavra seguinte, e a
// partida recomeçar do zero é o menos estranho.
const uint32_t prazoSeguraMs = 30000;
// O burst de uma rede grande chega em segundos; um par que não o termina em
// meio minuto não prende a fila da ponte.
const uint32_t prazoBurstMs = 30000;

// Uma linha de cliente feita da linha do par leva o prefixo inteiro na
// frente do que ele mandou: cabe o texto mais longo que o leitor aceita.
const int capacidadeTraduzida = capacidadeLinhaIrc + 256;
// Os motivos (PART, QUIT, KICK) que a ponte repete: o resto não importa ao
// jogo, e uma linha longa de um par hostil não vira uma linha longa dela.
const int maximoMotivo = 200;

bool igualSemCaixa(const char* a, const TTrecho& b) {
  return mesmoNome(caixaAscii, a, static_cast<int>(std::strlen(a)), b.p, b.n);
}

// As senhas comparadas sem atalho: quanto a comparação demora não diz
// quantos bytes acertaram.
bool mesmaSenha(const char* certa, const TTrecho& dada) {
  int n = static_cast<int>(std::strlen(certa));
  unsigned diferenca = static_cast<unsigned>(n ^ dada.n);
  for (int i = 0; i < dada.n; ++i)
    diferenca |= static_cast<unsigned char>(dada.p[i]) ^ static_cast<unsigned char>(certa[n > 0 ? i % n : 0]);
  return diferenca == 0 && n > 0;
}

int cortaMotivo(const TTrecho& t) { return t.n > maximoMotivo ? maximoMotivo : t.n; }

// O próximo item de uma lista separada por vírgulas; false no fim.
bool proximoItem(const TTrecho& lista, int* posicao, TTrecho* item) {
  while (*posicao < lista.n && lista.p[*posicao] == ',') ++*posicao;
  if (*posicao >= lista.n) return false;
  int inicio = *posicao;
  while (*posicao < lista.n && lista.p[*posicao] != ',') ++*posicao;
  *item = {lista.p + inicio, *posicao - inicio};
  return true;
}

// Um nome que a ponte pode repetir num registro: só o que é nome.
int nomeVisivel(const TTrecho& t) {
  int n = 0;
  while (n < t.n && n < 63 && byteDeNomeIrc(static_cast<unsigned char>(t.p[n]))) ++n;
  return n;
}

}  // namespace

TLigacaoIrc::TLigacaoIrc(const TConfiguracaoPonte& configuracao_, TDonoLigacao* dono_)
    : configuracao(configuracao_), dono(dono_), estado(estadoParada), dentro(0), pingPendente(false),
      funcionou(false), seguraAtiva(false), fimSegura(0), burstAberto(false), fimBurst(0), esperaRetidas(false) {
  marcaDoPing[0] = 0;
  std::snprintf(meuId, sizeof meuId, "%.3sAAAAAA", configuracao.ligacaoSid);
}

bool TLigacaoIrc::cria() {
  // A rede inteira cabe no teto das pessoas dos canais, com folga: quem
  // passa disso não é guardado e não joga, como quem não cabe na tabela
  // das pessoas.
  return rede.cria(configuracao.maximoPessoas * 2);
}

void TLigacaoIrc::comeca(uint32_t) {
  int tamanhoPar = static_cast<int>(std::strlen(configuracao.ligacaoPar));
  // Na volta dentro do prazo, os canais em que o pseudo-cliente estava
  // ficam: o que o burst contar deles chega à sessão como chegaria antes.
  if (seguraAtiva) {
    rede.retemPessoas(configuracao.ligacaoPar, tamanhoPar);
  } else {
    rede.limpa(caixaRfc1459, configuracao.ligacaoPar, tamanhoPar);
    dentro = 0;
  }
  funcionou = burstAberto = false;
  pingPendente = false;
  estado = estadoEsperandoPass;
  if (configuracao.ligacaoProtocolo == protocoloInspircd) {
    comecaInsp();
    return;
  }
  // "0210" e as opções vazias: o protocolo da RFC 2813 puro, que todo
  // servidor dessa família fala (o ngIRCd sem as extensões IRC+).
  mandaPar("PASS %s 0210 IRC|", configuracao.ligacaoSenhaEnvio);
  mandaPar("SERVER %s 1 :%s", configuracao.ligacaoNome, configuracao.nomeReal);
}

// --- a queda e a volta ------------------------------------------------------------

bool TLigacaoIrc::suspende(uint32_t agora) {
  if (funcionou && !seguraAtiva) {
    seguraAtiva = true;
    fimSegura = agora + prazoSeguraMs;
    contaUtf8(stdout, "ponte-irc: a liga\xc3\xa7\xc3\xa3o caiu; as salas esperam a volta dela por at\xc3\xa9 %u s",
              static_cast<unsigned>(prazoSeguraMs / 1000));
  }
  funcionou = burstAberto = esperaRetidas = false;
  estado = estadoParada;
  if (seguraAtiva && !instanteChegou(agora, fimSegura)) return true;
  esquece();
  return false;
}

bool TLigacaoIrc::venceuSegura(uint32_t agora) {
  if (!seguraAtiva || estado == estadoLigada || !instanteChegou(agora, fimSegura)) return false;
  esquece();
  contaUtf8(stdout, "ponte-irc: a liga\xc3\xa7\xc3\xa3o n\xc3\xa3o voltou em %u s: as salas recome\xc3\xa7" "am",
            static_cast<unsigned>(prazoSeguraMs / 1000));
  return true;
}

void TLigacaoIrc::esquece() {
  // O mapa fica: a conexão em curso pode já tê-lo dito.
  seguraAtiva = esperaRetidas = false;
  rede.limpa(rede.mapa(), configuracao.ligacaoPar, static_cast<int>(std::strlen(configuracao.ligacaoPar)));
  dentro = 0;
}

void TLigacaoIrc::cuida(uint32_t agora) {
  if (emBurst() && instanteChegou(agora, fimBurst)) fechaBurst(agora);
  if (esperaRetidas && !emBurst() && instanteChegou(agora, fimSegura)) fechaEspera(agora);
}

// O motivo de um netsplit entre o par e a ponte, como os servidores o mostram.
int TLigacaoIrc::motivoDaQueda(char* motivo, int capacidade) const {
  int n = std::snprintf(motivo, static_cast<size_t>(capacidade), "%s %s", rede.nomeServidor(0), configuracao.ligacaoNome);
  return n >= capacidade ? capacidade - 1 : n;
}

// Quem voltou sem algum dos canais de antes saiu dele.
void TLigacaoIrc::saiDosCanaisQueFaltam(TPessoaRede* p, const char* motivo, uint32_t agora) {
  for (int k = 0; k < configuracao.quantosCanais; ++k) {
    uint32_t bit = 1u << k;
    if (!(p->canais & bit) || (p->canaisNoBurst & bit)) continue;
    p->canais &= ~bit;
    if (dentro & bit)
      mandaCliente(agora, ":%s!%s@%s PART %s :%s", p->apelido, p->usuario, p->maquina, configuracao.canais[k].nome,
                   motivo);
  }
}

void TLigacaoIrc::fechaBurst(uint32_t agora) {
  burstAberto = false;
  bool volta = seguraAtiva;
  // Quem o burst mostrou segue desde já. Quem ele não mostrou pode só se
  // ligar de novo depois (os clientes de um servidor que reinicia voltam
  // aos poucos): fica retido até o fim do prazo contado da queda.
  char motivo[140];
  motivoDaQueda(motivo, static_cast<int>(sizeof motivo));
  int seguiram = 0, esperam = 0;
  for (int i = 0; i < rede.capacidadeTotal(); ++i) {
    TPessoaRede& p = const_cast<TPessoaRede&>(rede.naPosicao(i));
    if (!p.viva || !p.daQueda) continue;
    if (p.retida) {
      ++esperam;
      continue;
    }
    p.daQueda = false;
    ++seguiram;
    saiDosCanaisQueFaltam(&p, motivo, agora);
  }
  if (!volta) return;
  contaUtf8(stdout, "ponte-irc: a liga\xc3\xa7\xc3\xa3o voltou: %d da rede seguem, %d ainda n\xc3\xa3o voltaram",
            seguiram, esperam);
  esperaRetidas = esperam > 0;
  if (!esperaRetidas) seguraAtiva = false;
  else if (instanteChegou(agora, fimSegura)) fechaEspera(agora);
}

void TLigacaoIrc::fechaEspera(uint32_t agora) {
  esperaRetidas = seguraAtiva = false;
  // Quem continua retido saiu da rede durante a queda: sai como num
  // netsplit, e a sessão descarta o que esperava para ela.
  char motivo[140];
  int n = motivoDaQueda(motivo, static_cast<int>(sizeof motivo));
  int voltaram = 0, sairam = 0;
  for (int i = 0; i < rede.capacidadeTotal(); ++i) {
    TPessoaRede& p = const_cast<TPessoaRede&>(rede.naPosicao(i));
    if (!p.viva || !p.daQueda) continue;
    p.daQueda = false;
    if (p.retida) {
      saiDeTudo(&p, motivo, n, agora);
      rede.remove(&p);
      ++sairam;
      continue;
    }
    ++voltaram;
    saiDosCanaisQueFaltam(&p, motivo, agora);
  }
  contaUtf8(stdout,
            "ponte-irc: fim da espera da volta: %d voltaram depois do burst, %d n\xc3\xa3o voltaram e sa\xc3\xadram",
            voltaram, sairam);
}

void TLigacaoIrc::confirmaRetida(TPessoaRede* p, const TTrecho& apelido, const TTrecho& usuario,
                                 const TTrecho& maquina, const TTrecho& id, int servidor, uint32_t agora) {
  // Um nome que não serve deixa p retida: sai no fim do prazo da volta.
  if (!rede.confirma(p, usuario, maquina, id, servidor)) return;
  bool mesmo = static_cast<int>(std::strlen(p->apelido)) == apelido.n &&
               std::memcmp(p->apelido, apelido.p, static_cast<size_t>(apelido.n)) == 0;
  if (!mesmo) renomeia(p, apelido, agora);
}

void TLigacaoIrc::recusa(uint32_t agora, const char* motivo, const char* dica) {
  estado = estadoRecusada;
  dono->recusaLigacao(agora, motivo, dica);
}

// --- o que chega do par ------------------------------------------------------------

void TLigacaoIrc::trata(const TMensagemIrc& m, uint32_t agora) {
  if (configuracao.ligacaoProtocolo == protocoloInspircd) {
    trataInsp(m, agora);
    return;
  }
  static const TComandoIrc<TLigacaoIrc> comandos[] = {
      {"SERVER", 3, &TLigacaoIrc::trataServidor},
      {"NICK", 1, &TLigacaoIrc::trataNick},
      {"JOIN", 1, &TLigacaoIrc::trataEntrada},
      {"NJOIN", 2, &TLigacaoIrc::trataNjoin},
      {"PART", 1, &TLigacaoIrc::trataSaida},
      {"QUIT", 0, &TLigacaoIrc::trataQuit},
      {"KICK", 2, &TLigacaoIrc::trataKick},
      {"KILL", 1, &TLigacaoIrc::trataKill},
      {"SQUIT", 1, &TLigacaoIrc::trataSquit},
      {"PRIVMSG", 2, &TLigacaoIrc::trataFala},
      {"PONG", 0, &TLigacaoIrc::trataPong},
  };
  if (repassaErro(m, agora)) return;
  switch (estado) {
    case estadoParada:
    case estadoRecusada:
      return;
    case estadoEsperandoPass:
      if (trechoIgual(m.comando, "PASS")) trataPass(m, agora);
      else if (trechoIgual(m.comando, "SERVER"))
        recusa(agora, "o servidor se apresentou sem a senha da liga\xc3\xa7\xc3\xa3o",
               "o servidor tem um bloco de liga\xc3\xa7\xc3\xa3o para ligacao-nome com senha?");
      return;
    case estadoEsperandoServidor:
      if (trechoIgual(m.comando, "SERVER")) trataServidor(m, agora);
      return;
    case estadoLigada:
      if (trechoIgual(m.comando, "PING")) trataPing(m);
      else despachaIrc(this, comandos, m, agora);
      return;
  }
}

// O ERROR do par, em qualquer estado: a sessão o leva ao registro (é ali
// que o servidor diz por que recusou a senha da ponte).
bool TLigacaoIrc::repassaErro(const TMensagemIrc& m, uint32_t agora) {
  if (!trechoIgual(m.comando, "ERROR")) return false;
  TTrecho p0 = parametroOuVazio(m, 0);
  mandaCliente(agora, "ERROR :%.*s", cortaMotivo(p0), p0.p);
  return true;
}

void TLigacaoIrc::trataPass(const TMensagemIrc& m, uint32_t agora) {
  if (m.quantidade < 1 || !mesmaSenha(configuracao.ligacaoSenhaRecebimento, m.parametros[0])) {
    recusa(agora, "o servidor mandou a senha errada na liga\xc3\xa7\xc3\xa3o",
           "confira ligacao-senha-recebimento e a senha que o servidor manda (PeerPassword no [Server] do ngIRCd)");
    return;
  }
  // Quem diz ser o ngIRCd compara apelidos em ASCII (o CASEMAPPING dele);
  // o resto da família, pela RFC 1459.
  TTrecho opcoes = parametroOuVazio(m, 2);
  if (opcoes.n >= 6 && mesmoNome(caixaAscii, opcoes.p, 6, "ngircd", 6)) rede.defineMapa(caixaAscii);
  estado = estadoEsperandoServidor;
}

void TLigacaoIrc::trataServidor(const TMensagemIrc& m, uint32_t agora) {
  const TTrecho& nome = m.parametros[0];
  if (estado == estadoLigada) {
    // ":pai SERVER nome saltos token :descrição": um servidor atrás do par.
    int pai = m.origem.n > 0 ? rede.servidorChamado(m.origem) : 0;
    TTrecho token = m.quantidade >= 4 ? m.parametros[2] : TTrecho{"", 0};
    if (pai >= 0 && !igualSemCaixa(configuracao.ligacaoNome, nome)) rede.acrescentaServidor(nome, token, pai);
    return;
  }
  if (!confereSenhaENome(nome, {nullptr, -1}, agora)) return;
  // O pseudo-cliente do jogo, do próprio servidor da ponte (token 1), sem
  // modos; a máquina dele é o nome da ponte.
  mandaPar(":%s NICK %s 1 %s %s 1 + :%s", configuracao.ligacaoNome, configuracao.apelido, configuracao.usuario,
           configuracao.ligacaoNome, configuracao.nomeReal);
  // O fim do burst: o par escreveu o burst inteiro ao ler o SERVER da ponte,
  // antes do SERVER dele; o PONG deste PING vem depois.
  mandaPar(":%s PING %s :%s", configuracao.ligacaoNome, configuracao.ligacaoNome, configuracao.ligacaoPar);
  ligou(agora);
}

// A senha (quando o protocolo a traz aqui; n < 0: já conferida) e o nome.
bool TLigacaoIrc::confereSenhaENome(const TTrecho& nome, const TTrecho& senha, uint32_t agora) {
  if (senha.n >= 0 && !mesmaSenha(configuracao.ligacaoSenhaRecebimento, senha)) {
    recusa(agora, "o servidor mandou a senha errada na liga\xc3\xa7\xc3\xa3o",
           "confira ligacao-senha-recebimento e a senha que o servidor manda (o sendpass do <link> do InspIRCd)");
    return false;
  }
  if (!igualSemCaixa(configuracao.ligacaoPar, nome)) {
    char motivo[200];
    std::snprintf(motivo, sizeof motivo, "o servidor se apresentou como %.*s, n\xc3\xa3o como %s (ligacao-par)",
                  nomeVisivel(nome), nome.p, configuracao.ligacaoPar);
    recusa(agora, motivo, "confira ligacao-par, o nome do servidor a que a ponte se liga");
    return false;
  }
  return true;
}

void TLigacaoIrc::ligou(uint32_t agora) {
  estado = estadoLigada;
  funcionou = burstAberto = true;
  fimBurst = agora + prazoBurstMs;
  mandaCliente(agora, ":%s 001 %s :ligada \xc3\xa0 rede como %s", configuracao.ligacaoPar, configuracao.apelido,
               configuracao.ligacaoNome);
  if (estado != estadoLigada) return;
  mandaCliente(agora, ":%s 005 %s CASEMAPPING=%s :are supported", configuracao.ligacaoPar, configuracao.apelido,
               rede.mapa() == caixaAscii ? "ascii" : "rfc1459");
}

void TLigacaoIrc::trataPing(const TMensagemIrc& m) {
  // "PING :origem", ou ":origem PING origem destino": só os que são para a
  // ponte têm resposta (um para outro servidor não passa por ela).
  TTrecho p0 = parametroOuVazio(m, 0);
  if (m.quantidade >= 2 && !igualSemCaixa(configuracao.ligacaoNome, m.parametros[1])) return;
  mandaPar(":%s PONG %s :%.*s", configuracao.ligacaoNome, configuracao.ligacaoNome, nomeVisivel(p0), p0.p);
}

void TLigacaoIrc::trataPong(const TMensagemIrc&, uint32_t agora) {
  // O primeiro PONG é o do PING do fim do burst (um PING da ponte de cada
  // vez, e este saiu primeiro).
  if (burstAberto) {
    fechaBurst(agora);
    return;
  }
  confirmaPing(agora);
}

void TLigacaoIrc::confirmaPing(uint32_t agora) {
  // Um PING da ponte de cada vez: o PONG do par confirma a marca dele.
  if (!pingPendente) return;
  pingPendente = false;
  mandaCliente(agora, ":%s PONG %s :%s", configuracao.ligacaoPar, configuracao.ligacaoPar, marcaDoPing);
}

TPessoaRede* TLigacaoIrc::origemPessoa(const TMensagemIrc& m) {
  if (m.apelido.n == 0) return nullptr;
  return vista(m.apelido);
}

int TLigacaoIrc::canalDaConfiguracao(const TTrecho& nome) const {
  for (int k = 0; k < configuracao.quantosCanais; ++k) {
    const char* c = configuracao.canais[k].nome;
    if (mesmoNome(rede.mapa(), c, static_cast<int>(std::strlen(c)), nome.p, nome.n)) return k;
  }
  return -1;
}

bool TLigacaoIrc::ehPonte(const TTrecho& apelido) const {
  return mesmoNome(rede.mapa(), configuracao.apelido, static_cast<int>(std::strlen(configuracao.apelido)), apelido.p,
                   apelido.n);
}

void TLigacaoIrc::trataNick(const TMensagemIrc& m, uint32_t agora) {
  if (m.quantidade >= 7) {
    // ":servidor NICK apelido saltos usuário máquina token modos :nome": uma
    // pessoa nova. Quem tem o apelido da ponte fica de fora: a rede resolve
    // a colisão, e um KILL do pseudo-cliente derruba a ligação.
    // Só um servidor apresenta pessoas: uma origem que é pessoa não é.
    if (ehPonte(m.parametros[0]) || (m.origem.n > 0 && rede.servidorChamado(m.origem) < 0)) return;
    int s = rede.servidorDoToken(m.parametros[4]);
    if (s < 0) s = m.origem.n > 0 ? rede.servidorChamado(m.origem) : 0;
    TPessoaRede* velha = rede.pessoa(m.parametros[0]);
    if (velha != nullptr && velha->retida) {
      confirmaRetida(velha, m.parametros[0], m.parametros[2], m.parametros[3], {"", 0}, s, agora);
      return;
    }
    rede.acrescenta(m.parametros[0], m.parametros[2], m.parametros[3], {"", 0}, s);
    return;
  }
  // ":ana NICK novo": uma troca de nome.
  TPessoaRede* p = origemPessoa(m);
  if (p != nullptr) renomeia(p, m.parametros[0], agora);
}

void TLigacaoIrc::renomeia(TPessoaRede* p, const TTrecho& novo, uint32_t agora) {
  char velho[maximoApelidoRede + 1];
  std::strcpy(velho, p->apelido);
  // O apelido de uma retida que outro tomou: ela não volta com ele, e sai
  // como sairia no fim do prazo.
  TPessoaRede* retida = rede.pessoa(novo);
  if (retida != nullptr && retida != p && retida->retida) {
    char motivo[140];
    int n = motivoDaQueda(motivo, static_cast<int>(sizeof motivo));
    saiDeTudo(retida, motivo, n, agora);
    rede.remove(retida);
  }
  if (ehPonte(novo) || !rede.renomeia(p, novo)) {
    // Um nome que não serve, ou de outro: a rede não daria; quem está com
    // ele sai do jogo, e nada fica meio trocado.
    saiDeTudo(p, "troca de nome", 13, agora);
    rede.remove(p);
    return;
  }
  if (p->canais & dentro) mandaCliente(agora, ":%s!%s@%s NICK %s", velho, p->usuario, p->maquina, p->apelido);
}

void TLigacaoIrc::entrou(TPessoaRede* p, int k, uint32_t agora) {
  uint32_t bit = 1u << k;
  p->canaisNoBurst |= bit;
  if (p->canais & bit) return;
  p->canais |= bit;
  // Um cliente só ouve os canais em que está; os outros a ponte guarda para
  // a lista de nomes de quando entrar.
  if (dentro & bit)
    mandaCliente(agora, ":%s!%s@%s JOIN %s", p->apelido, p->usuario, p->maquina, configuracao.canais[k].nome);
}

void TLigacaoIrc::trataEntrada(const TMensagemIrc& m, uint32_t agora) {
  TPessoaRede* p = origemPessoa(m);
  if (p == nullptr) return;
  // "JOIN #a,#b", com os modos depois de um ^G ("#a\7o") na RFC 2813.
  TTrecho item;
  int posicao = 0;
  while (proximoItem(m.parametros[0], &posicao, &item)) {
    const char* sino = static_cast<const char*>(std::memchr(item.p, 7, static_cast<size_t>(item.n)));
    if (sino != nullptr) item.n = static_cast<int>(sino - item.p);
    if (item.n == 1 && item.p[0] == '0') {
      // JOIN 0: sai de todos.
      for (int k = 0; k < configuracao.quantosCanais; ++k) {
        if (!(p->canais & (1u << k))) continue;
        p->canais &= ~(1u << k);
        if (dentro & (1u << k))
          mandaCliente(agora, ":%s!%s@%s PART %s", p->apelido, p->usuario, p->maquina, configuracao.canais[k].nome);
      }
      continue;
    }
    int k = canalDaConfiguracao(item);
    if (k >= 0) entrou(p, k, agora);
  }
}

void TLigacaoIrc::trataNjoin(const TMensagemIrc& m, uint32_t agora) {
  // ":servidor NJOIN #canal :@ana,+bia,cid": quem já está no canal.
  int k = canalDaConfiguracao(m.parametros[0]);
  if (k < 0) return;
  TTrecho item;
  int posicao = 0;
  while (proximoItem(m.parametros[1], &posicao, &item)) {
    while (item.n > 0 && std::strchr("@+%&~!", item.p[0]) != nullptr) ++item.p, --item.n;
    TPessoaRede* p = vista(item);
    if (p != nullptr) entrou(p, k, agora);
  }
}

void TLigacaoIrc::trataSaida(const TMensagemIrc& m, uint32_t agora) {
  TPessoaRede* p = origemPessoa(m);
  if (p != nullptr) saiDosCanais(p, m.parametros[0], parametroOuVazio(m, 1), agora);
}

void TLigacaoIrc::saiDosCanais(TPessoaRede* p, const TTrecho& lista, const TTrecho& motivo, uint32_t agora) {
  TTrecho item;
  int posicao = 0;
  while (proximoItem(lista, &posicao, &item)) {
    int k = canalDaConfiguracao(item);
    if (k < 0 || !(p->canais & (1u << k))) continue;
    p->canais &= ~(1u << k);
    if (dentro & (1u << k))
      mandaCliente(agora, ":%s!%s@%s PART %s :%.*s", p->apelido, p->usuario, p->maquina, configuracao.canais[k].nome,
                 cortaMotivo(motivo), motivo.p);
  }
}

void TLigacaoIrc::saiDeTudo(TPessoaRede* p, const char* motivo, int tamanho, uint32_t agora) {
  if (p->canais & dentro)
    mandaCliente(agora, ":%s!%s@%s QUIT :%.*s", p->apelido, p->usuario, p->maquina, tamanho, motivo);
  p->canais = 0;
}

void TLigacaoIrc::trataQuit(const TMensagemIrc& m, uint32_t agora) {
  TPessoaRede* p = origemPessoa(m);
  if (p == nullptr) return;
  TTrecho motivo = parametroOuVazio(m, 0);
  saiDeTudo(p, motivo.p, cortaMotivo(motivo), agora);
  rede.remove(p);
}

void TLigacaoIrc::trataKick(const TMensagemIrc& m, uint32_t agora) {
  const TTrecho& vitima = m.parametros[1];
  expulsa(m, m.parametros[0], vista(vitima), ehPonte(vitima), agora);
}

void TLigacaoIrc::expulsa(const TMensagemIrc& m, const TTrecho& nomeCanal, TPessoaRede* p, bool ehAPonte,
                          uint32_t agora) {
  int k = canalDaConfiguracao(nomeCanal);
  if (k < 0) return;
  uint32_t bit = 1u << k;
  TTrecho motivo = parametroOuVazio(m, m.quantidade - 1);
  // Quem expulsa: uma pessoa (o prefixo inteiro) ou um servidor.
  char quem[maximoApelidoRede + maximoUsuarioRede + maximoMaquinaRede + 4];
  TPessoaRede* autor =
      configuracao.ligacaoProtocolo == protocoloInspircd ? vistaDoId(m.origem) : origemPessoa(m);
  if (autor != nullptr) std::snprintf(quem, sizeof quem, "%s!%s@%s", autor->apelido, autor->usuario, autor->maquina);
  else std::snprintf(quem, sizeof quem, "%s", configuracao.ligacaoPar);
  const char* canal = configuracao.canais[k].nome;
  if (ehAPonte) {
    if (!(dentro & bit)) return;
    dentro &= ~bit;
    mandaCliente(agora, ":%s KICK %s %s :%.*s", quem, canal, configuracao.apelido, cortaMotivo(motivo), motivo.p);
    return;
  }
  if (p == nullptr || !(p->canais & bit)) return;
  p->canais &= ~bit;
  if (dentro & bit) mandaCliente(agora, ":%s KICK %s %s :%.*s", quem, canal, p->apelido, cortaMotivo(motivo), motivo.p);
}

void TLigacaoIrc::trataKill(const TMensagemIrc& m, uint32_t agora) {
  const TTrecho& alvo = m.parametros[0];
  if (ehPonte(alvo)) {
    recusa(agora, "a rede derrubou o pseudo-cliente do jogo (KILL)",
           "outro cliente tem o apelido da ponte? confira apelido");
    return;
  }
  TPessoaRede* p = vista(alvo);
  if (p == nullptr) return;
  saiDeTudo(p, "Killed", 6, agora);
  rede.remove(p);
}

void TLigacaoIrc::trataSquit(const TMensagemIrc& m, uint32_t agora) {
  const TTrecho& nome = m.parametros[0];
  if (igualSemCaixa(configuracao.ligacaoNome, nome) || igualSemCaixa(configuracao.ligacaoPar, nome)) {
    recusa(agora, "o servidor desligou a ponte (SQUIT)", nullptr);
    return;
  }
  derrubaServidor(rede.servidorChamado(nome), nome, agora);
}

void TLigacaoIrc::derrubaServidor(int s, const TTrecho& nome, uint32_t agora) {
  if (s <= 0) return;
  bool caidos[maximoServidoresLigacao];
  rede.derruba(s, caidos);
  // O motivo de um netsplit, como os servidores o mostram aos clientes.
  char motivo[140];
  int n = std::snprintf(motivo, sizeof motivo, "%s %.*s", rede.nomeServidor(0), nomeVisivel(nome), nome.p);
  for (int i = 0; i < rede.capacidadeTotal(); ++i) {
    TPessoaRede& p = const_cast<TPessoaRede&>(rede.naPosicao(i));
    if (!p.viva || p.servidor < 0 || p.servidor >= maximoServidoresLigacao || !caidos[p.servidor]) continue;
    saiDeTudo(&p, motivo, n, agora);
    rede.remove(&p);
  }
}

void TLigacaoIrc::trataFala(const TMensagemIrc& m, uint32_t agora) {
  TPessoaRede* p = origemPessoa(m);
  if (p == nullptr) return;
  const TTrecho& alvo = m.parametros[0];
  if (!ehPonte(alvo)) {
    int k = canalDaConfiguracao(alvo);
    if (k < 0 || !(dentro & (1u << k))) return;
  }
  const TTrecho& texto = m.parametros[1];
  mandaCliente(agora, ":%s!%s@%s PRIVMSG %.*s :%.*s", p->apelido, p->usuario, p->maquina, alvo.n, alvo.p, texto.n,
               texto.p);
}

// --- o que a ponte manda -------------------------------------------------------------

void TLigacaoIrc::guardaMarca(const TMensagemIrc& m) {
  TTrecho marca = parametroOuVazio(m, m.quantidade - 1);
  int n = marca.n < static_cast<int>(sizeof marcaDoPing) - 1 ? marca.n : static_cast<int>(sizeof marcaDoPing) - 1;
  std::memcpy(marcaDoPing, marca.p, static_cast<size_t>(n));
  marcaDoPing[n] = 0;
  pingPendente = true;
}

void TLigacaoIrc::traduz(const char* linha, int tamanho, uint32_t agora) {
  if (estado != estadoLigada) return;
  TMensagemIrc m;
  if (!analisaMensagemIrc(linha, tamanho, &m)) return;
  if (configuracao.ligacaoProtocolo == protocoloInspircd) {
    traduzInsp(m, agora);
    return;
  }
  const char* nome = configuracao.ligacaoNome;
  const char* eu = configuracao.apelido;
  if ((trechoIgual(m.comando, "PRIVMSG") || trechoIgual(m.comando, "NOTICE")) && m.quantidade == 2) {
    // Para uma retida, não: o apelido vago pode ser de outro.
    TPessoaRede* alvo = canalDaConfiguracao(m.parametros[0]) < 0 ? rede.pessoa(m.parametros[0]) : nullptr;
    if (alvo != nullptr && alvo->retida) return;
    mandaPar(":%s %.*s %.*s :%.*s", eu, m.comando.n, m.comando.p, m.parametros[0].n, m.parametros[0].p,
             m.parametros[1].n, m.parametros[1].p);
  } else if (trechoIgual(m.comando, "JOIN") && m.quantidade >= 1) {
    TTrecho item;
    int posicao = 0;
    while (proximoItem(m.parametros[0], &posicao, &item)) {
      int k = canalDaConfiguracao(item);
      if (k >= 0) entraNoCanal(k, agora);
    }
  } else if (trechoIgual(m.comando, "PART") && m.quantidade >= 1) {
    TTrecho item;
    int posicao = 0;
    while (proximoItem(m.parametros[0], &posicao, &item)) {
      int k = canalDaConfiguracao(item);
      if (k < 0 || !(dentro & (1u << k))) continue;
      dentro &= ~(1u << k);
      mandaPar(":%s PART %s", eu, configuracao.canais[k].nome);
    }
  } else if (trechoIgual(m.comando, "PING")) {
    // O PING da janela: o par responde na ordem, depois de ler tudo o que
    // veio antes; a marca volta no PONG que a ponte faz dele.
    guardaMarca(m);
    mandaPar(":%s PING %s :%s", nome, nome, configuracao.ligacaoPar);
  } else if (trechoIgual(m.comando, "QUIT")) {
    TTrecho motivo = parametroOuVazio(m, 0);
    mandaPar(":%s SQUIT %s :%.*s", nome, nome, cortaMotivo(motivo), motivo.p);
  }
  // O resto (PONG, MODE, NICK...) é de cliente: um servidor não o manda.
}

void TLigacaoIrc::entraNoCanal(int k, uint32_t agora) {
  const char* canal = configuracao.canais[k].nome;
  const char* eu = configuracao.apelido;
  dentro |= 1u << k;
  if (configuracao.ligacaoProtocolo == protocoloInspircd)
    // A hora de agora: um canal que já existe é mais velho, e os modos e
    // operadores dele ficam como estão.
    mandaPar(":%s FJOIN %s %lu +nt :,%s", configuracao.ligacaoSid, canal,
             static_cast<unsigned long>(std::time(nullptr)), meuId);
  else
    mandaPar(":%s NJOIN %s :%s", configuracao.ligacaoNome, canal, eu);
  // O que um servidor diz ao cliente que entra: o eco do JOIN (com o
  // prefixo que a rede põe nas falas do pseudo-cliente) e a lista de nomes.
  mandaCliente(agora, ":%s!%s@%s JOIN %s", eu, configuracao.usuario, configuracao.ligacaoNome, canal);
  if (!(dentro & (1u << k))) return;
  char nomes[420];
  int n = 0;
  for (int i = 0; i < rede.capacidadeTotal(); ++i) {
    const TPessoaRede& p = rede.naPosicao(i);
    if (!p.viva || p.retida || !(p.canais & (1u << k))) continue;
    int t = static_cast<int>(std::strlen(p.apelido));
    if (n + t + 1 >= static_cast<int>(sizeof nomes)) {
      mandaCliente(agora, ":%s 353 %s = %s :%.*s", configuracao.ligacaoPar, eu, canal, n, nomes);
      n = 0;
    }
    if (n > 0) nomes[n++] = ' ';
    std::memcpy(nomes + n, p.apelido, static_cast<size_t>(t));
    n += t;
  }
  if (n > 0) mandaCliente(agora, ":%s 353 %s = %s :%.*s", configuracao.ligacaoPar, eu, canal, n, nomes);
  mandaCliente(agora, ":%s 366 %s %s :End of NAMES list", configuracao.ligacaoPar, eu, canal);
}

void TLigacaoIrc::mandaPar(const char* formato, ...) {
  char linha[tamanhoLinhaIrc + 8];
  va_list argumentos;
  va_start(argumentos, formato);
  int n = std::vsnprintf(linha, sizeof linha, formato, argumentos);
  va_end(argumentos);
  // A agenda já reservou o prefixo inteiro do pseudo-cliente, maior que o
  // que a ponte põe aqui; uma linha maior não sai, nunca sai cortada.
  if (n < 0 || n > tamanhoLinhaIrc - 2) return;
  dono->paraPar(linha, n);
}

void TLigacaoIrc::mandaCliente(uint32_t agora, const char* formato, ...) {
  char linha[capacidadeTraduzida];
  va_list argumentos;
  va_start(argumentos, formato);
  int n = std::vsnprintf(linha, sizeof linha, formato, argumentos);
  va_end(argumentos);
  if (n < 0 || n >= static_cast<int>(sizeof linha)) return;
  dono->comoCliente(linha, n, agora);
}

void TLigacaoIrc::escondeSegredos(char* visivel) const {
  // A linha PASS inteira (a do par também traz a senha dele).
  char* pass = std::strstr(visivel, "PASS ");
  if (pass != nullptr && (pass == visivel || pass[-1] == ' ')) {
    std::strcpy(pass, "PASS ***");
    return;
  }
  // O SERVER do InspIRCd traz a senha no segundo parâmetro (a do par, certa
  // ou errada, também).
  char* servidor = std::strstr(visivel, "SERVER ");
  if (servidor != nullptr && (servidor == visivel || servidor[-1] == ' ') &&
      configuracao.ligacaoProtocolo == protocoloInspircd) {
    char* senha = std::strchr(servidor + 7, ' ');
    if (senha != nullptr) {
      char* fim = std::strchr(senha + 1, ' ');
      char resto[tamanhoLinhaIrc + 8];
      std::snprintf(resto, sizeof resto, "%s", fim != nullptr ? fim : "");
      std::strcpy(senha + 1, "***");
      std::strcat(senha, resto);
    }
  }
  const char* segredos[] = {configuracao.ligacaoSenhaEnvio, configuracao.ligacaoSenhaRecebimento};
  for (const char* segredo : segredos) {
    size_t n = std::strlen(segredo);
    if (n == 0) continue;
    for (char* p = std::strstr(visivel, segredo); p != nullptr; p = std::strstr(p + 3, segredo)) {
      // "***" no lugar; uma senha menor que ele só encurta o resto.
      if (n >= 3) {
        std::memcpy(p, "***", 3);
        std::memmove(p + 3, p + n, std::strlen(p + n) + 1);
      } else {
        std::memmove(p + 1, p + n, std::strlen(p + n) + 1);
        *p = '*';
        p -= 2;
      }
    }
  }
}
