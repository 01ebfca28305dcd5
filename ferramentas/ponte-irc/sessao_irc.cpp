#include "ferramentas/ponte-irc/sessao_irc.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "ferramentas/comum/conversao.h"
#include "ferramentas/comum/registro.h"
#include "ferramentas/ponte-irc/despacho_irc.h"
#include "ferramentas/ponte-irc/modelos_irc.h"
#include "ferramentas/ponte-irc/passos_sessao.h"
#include "plataforma/erro.h"
#include "plataforma/espera.h"
#include "plataforma/rede.h"
#include "plataforma/relogio.h"

namespace {

const uint32_t prazoConexaoMs = 30000;   // do connect ao 001
// O aperto de mão TLS tem prazo próprio: contra uma porta de texto aberto ele
// nunca termina, e o servidor pode levar meio minuto para desistir.
const uint32_t prazoApertoMs = 10000;
const uint32_t prazoQuitMs = 2000;       // para o QUIT sair antes do fim
// Sem saber o prefixo real ainda: ":" apelido "!" "~" usuário(10) "@" host(63) " ".
const int reservaSemPrefixo = 1 + maximoApelidoIrc + 2 + 10 + 1 + 63 + 1;
const char prefixosPadrao[] = "~&@%+!";
// Ligada como servidor, a janela é só da ponte (nenhum servidor derruba
// outro por deixar linhas por ler): o bastante para nunca esperar o PONG
// com o par lendo, pouco para que o que o par ainda não leu não passe de
// uns segundos dele.
const int janelaServico = 32768;
// Quando o SASL recua (sasl_irc.h), a espera é a de uma reconexão de 600 a
// 3600 s (de 5 a 10 minutos na primeira, dobrando até 30 a 60): as redes
// travam a conta que erra a senha sem parar.
const int recuoSaslMinimo = 600;
const int recuoSaslMaximo = 3600;

}  // namespace

TSessaoIrc::TSessaoIrc(const TConfiguracaoPonte& configuracao_, bool mostra_, TDonoSessao* dono_)
    : configuracao(configuracao_), mostra(mostra_), dono(dono_), indiceEspera(-1), estado(estadoParado),
      desde(0), proximaTentativa(0), falhasSeguidas(0), ultimoRecebido(0), familia(familiaDesconhecida),
      versaoVista(false), marcaDeRoboPedida(false), semente(0), sasl(configuracao_, this), troca(configuracao_),
      ligacao(configuracao_, this), operPedido(false), inicioAperto(0), fimQuit(0), restoPrefixo(-1),
      mapaCaixa(caixaRfc1459), mapaFixo(false), quedas(configuracao_) {
  std::strcpy(apelido, configuracao.apelido);
  std::strcpy(prefixosModo, prefixosPadrao);
}

bool TSessaoIrc::cria(uint32_t agora, uint32_t semente_) {
  // A primeira tentativa é já. Marcada em 0, ela esperaria a volta do
  // relógio sempre que a máquina estivesse na metade de cima dele (de 24,8 a
  // 49,7 dias ligada, e assim por diante).
  proximaTentativa = agora;
  semente = semente_;
  const TModeloIrc& cauteloso = modeloDaFamilia(familiaDesconhecida);
  if (!agendaIrc.cria(capacidadeAgenda, ritmoComSobreposicao(cauteloso, configuracao.ritmo, configuracao.ritmoDado),
                      agora))
    return false;
  agendaIrc.defineJanela(janelaDoModelo(cauteloso));
  agendaIrc.defineReserva(reservaSemPrefixo);
  return !servico() || ligacao.cria();
}

bool TSessaoIrc::prepara(char* motivo, int capacidade) {
  return transporte.prepara(configuracao.tls, configuracao.ca, motivo, capacidade);
}

uint32_t TSessaoIrc::sorteia() {
  // xorshift32: basta para espalhar as reconexões.
  semente ^= semente << 13;
  semente ^= semente >> 17;
  semente ^= semente << 5;
  return semente;
}

// --- a volta do laço ---------------------------------------------------------

void TSessaoIrc::cuida(uint32_t agora) {
  if (servico() && estado != estadoPronta && ligacao.venceuSegura(agora)) {
    dono->sessaoCaiu();
    agendaIrc.limpa();
  }
  switch (estado) {
    case estadoParado:
      if (instanteChegou(agora, proximaTentativa)) conecta(agora);
      return;
    case estadoApertando:
      if (agora - inicioAperto > prazoApertoMs) {
        perde(agora, "o aperto de m\xc3\xa3o TLS n\xc3\xa3o terminou em 10 s",
              "a porta \xc3\xa9 mesmo de TLS? confira porta e tls");
        return;
      }
      [[fallthrough]];
    case estadoConectando:
    case estadoRegistrando:
      if (agora - desde > prazoConexaoMs) {
        perde(agora, "o servidor n\xc3\xa3o respondeu a tempo");
        return;
      }
      if (estado == estadoRegistrando && troca.vence(agora)) mandaProximoApelido(agora);
      return;
    case estadoPronta:
      if (servico()) ligacao.cuida(agora);
      cuidaPing(agora);
      return;
  }
}

void TSessaoIrc::cuidaPing(uint32_t agora) {
  // Um PING só de cada vez, o do silêncio ou o da janela (a agenda manda
  // esse quando metade da janela espera confirmação), e o PONG dele tem
  // prazo: um servidor que não responde não prende a ponte com a janela
  // cheia para sempre; ela reconecta, como com um servidor calado.
  uint32_t limite = static_cast<uint32_t>(configuracao.segundosPing) * 1000;
  if (agendaIrc.pingPendente()) {
    if (agora - agendaIrc.pingDesde() > limite) perde(agora, "o servidor n\xc3\xa3o respondeu ao PING");
    return;
  }
  if (agora - ultimoRecebido <= limite) return;
  char linha[tamanhoLinhaIrc + 8];
  int n = agendaIrc.pingAgora(agora, linha);
  poeNoFio(linha, n, agora);
}

void TSessaoIrc::avancaAperto(uint32_t agora) {
  if (estado != estadoApertando) return;
  int r = transporte.aperta();
  if (r < 0) perde(agora, transporte.ultimoErro(), dicaDoTls(transporte.ultimoErro()));
  else if (r == 1) apertou();
}

void TSessaoIrc::escoa(uint32_t agora) {
  if (estado != estadoPronta || retendoFila()) return;
  char linha[tamanhoLinhaIrc + 8];
  while (transporte.livres() >= tamanhoLinhaIrc) {
    // Quem responde a um PRIVMSG da ponte, e quando, é o que separa uma
    // pessoa de outro robô: o dono sabe a que horas saiu a fala de cada um.
    TAlvosFala alvos;
    int n = agendaIrc.proxima(agora, linha, &alvos);
    if (n <= 0) return;
    poeNoFio(linha, n, agora);
    for (int i = 0; i < alvos.quantos; ++i) dono->falaSaiu(alvos.alvo[i], alvos.tamanho[i], agora);
  }
}

void TSessaoIrc::preparaEspera(TEspera* espera) {
  indiceEspera = -1;
  if (!transporte.ativo()) return;
  bool escrever = estado == estadoConectando || transporte.querEscrever();
  indiceEspera = espera->vigia(transporte.socket(), estado != estadoConectando, escrever);
}

int TSessaoIrc::prazo(uint32_t agora) {
  int meu = 1000;  // os prazos da conexão são de segundos
  // Com a saída cheia a fila não anda pelo relógio: quem acorda o laço é
  // o socket aceitando escrita de novo.
  if (estado == estadoPronta && transporte.livres() >= tamanhoLinhaIrc && !retendoFila()) {
    int a = agendaIrc.espera(agora);
    if (a >= 0 && a < meu) meu = a;
  }
  for (const TRelatoRepetido& r : relatos) {
    int a = r.prazo(agora);
    if (a >= 0 && a < meu) meu = a;
  }
  int queda = quedas.prazo(agora);
  if (queda >= 0 && queda < meu) meu = queda;
  if (estado == estadoRegistrando && troca.temPendente()) {
    int a = msAte(agora, troca.quando());
    if (a < meu) meu = a;
  }
  if (transporte.temDecifrados()) meu = 0;
  return meu;
}

void TSessaoIrc::trataEspera(const TEspera& espera, uint32_t agora) {
  if (!transporte.ativo()) return;
  if (estado == estadoConectando && espera.podeEscrever(indiceEspera)) {
    int e = resultadoConexao(transporte.socket());
    if (e != 0) {
      perde(agora, textoErro(e));
      return;
    }
    conectou(agora);
  }
  avancaAperto(agora);
  if (estado == estadoRegistrando || estado == estadoPronta) {
    if (espera.podeLer(indiceEspera) || transporte.temDecifrados()) le(agora);
    if (transporte.ativo() && !transporte.descarrega()) perde(agora, transporte.ultimoErro());
  }
}

void TSessaoIrc::despede(uint32_t agora) {
  fimQuit = agora + prazoQuitMs;
  if (estado == estadoPronta || estado == estadoRegistrando) enviaControle("QUIT :at\xc3\xa9 logo");
}

bool TSessaoIrc::despedida(uint32_t agora) {
  if (transporte.ativo() && transporte.pendentes() != 0 && !instanteChegou(agora, fimQuit)) return false;
  if (transporte.ativo()) transporte.descarrega();
  transporte.fecha();
  return true;
}

// --- as transições ------------------------------------------------------------

void TSessaoIrc::conecta(uint32_t agora) {
  desde = agora;
  uint32_t endereco = 0;
  if (!resolveEndereco(configuracao.servidor, &endereco)) {
    perde(agora, "n\xc3\xa3o achei o endere\xc3\xa7o do servidor",
          "confira servidor = (o nome est\xc3\xa1 certo? h\xc3\xa1 DNS?)");
    return;
  }
  int s = criaSocket();
  if (s < 0 || !socketNaoBloqueante(s)) {
    if (s >= 0) fechaSocket(s);
    perde(agora, textoErro(errno));
    return;
  }
  semAtraso(s);
  int r = iniciaConexao(s, endereco, static_cast<uint16_t>(configuracao.porta));
  if (r < 0) {
    int e = errno;
    fechaSocket(s);
    perde(agora, textoErro(e));
    return;
  }
  if (!transporte.inicia(s, configuracao.servidor)) {
    perde(agora, transporte.ultimoErro());
    return;
  }
  if (!quedas.ultimaSomada())
    contaUtf8(stdout, "ponte-irc: conectando a %s:%d", configuracao.servidor, configuracao.porta);
  estado = r == 1 ? estadoApertando : estadoConectando;
  inicioAperto = agora;
  // Cada tentativa começa do zero: o apelido, o que o servidor disse de si.
  leitor.limpa();
  troca.recomeca();
  std::strcpy(apelido, configuracao.apelido);
  mapaCaixa = caixaRfc1459;
  mapaFixo = false;
  std::strcpy(prefixosModo, prefixosPadrao);
  restoPrefixo = -1;
  versaoVista = false;
  marcaDeRoboPedida = false;
  agendaIrc.defineReserva(reservaSemPrefixo);
  ultimoRecebido = agora;
  // Até a 004 dizer quem é o servidor, o modelo cauteloso.
  aplicaModelo(familiaDesconhecida, agora, nullptr, 0, nullptr);
}

void TSessaoIrc::conectou(uint32_t agora) {
  estado = estadoApertando;
  inicioAperto = agora;
}

void TSessaoIrc::apertou() {
  estado = estadoRegistrando;
  if (servico()) {
    ligacao.comeca(relogioMilissegundos());
    return;
  }
  sasl.comeca();
  operPedido = false;
  if (configuracao.senhaServidor[0] != 0) enviaControle("PASS :%s", configuracao.senhaServidor);
  enviaControle("NICK %s", apelido);
  enviaControle("USER %s 0 * :%s", configuracao.usuario, configuracao.nomeReal);
}

void TSessaoIrc::registrou(const TMensagemIrc& m, uint32_t agora) {
  if (sasl.faltaAceite()) {
    // Um servidor sem CAP registra sem perguntar: sem a conta, não.
    perde(agora, "o servidor registrou sem SASL",
          "a rede n\xc3\xa3o oferece SASL nesta porta: tire sasl-conta e sasl-senha, ou confira porta");
    return;
  }
  // O apelido que valeu é o primeiro parâmetro.
  if (m.quantidade > 0 && !adotaApelido(m.parametros[0])) {
    perde(agora, "o servidor deu \xc3\xa0 ponte um apelido inv\xc3\xa1lido");
    return;
  }
  estado = estadoPronta;
  troca.para();
  falhasSeguidas = 0;
  // Uma queda depois de uma sessão que funcionou sai inteira, qualquer que
  // seja o motivo da anterior.
  quedas.sessaoFuncionou();
  // O 001 vem depois do registro inteiro: o que saiu até aqui foi lido.
  agendaIrc.confirmaTudo();
  if (servico()) {
    // Sem limite de cliente: só a janela, que o PONG do par confirma, e o
    // socket, que só aceita o que o par leu.
    TRitmo ritmo = ritmoDoModelo(modeloDaFamilia(familiaDesconhecida));
    ritmo.semRitmo = true;
    agendaIrc.defineRitmo(ritmo, agora);
    agendaIrc.defineJanela({janelaServico, 0, false});
    agendaIrc.defineAlvos(1);
    contaUtf8(stdout, "ponte-irc: ligada \xc3\xa0 rede como o servidor %s, pelo %s; o jogo \xc3\xa9 %s",
              configuracao.ligacaoNome, configuracao.ligacaoPar, apelido);
  } else {
    contaUtf8(stdout, "ponte-irc: registrada como %s", apelido);
  }
  if (configuracao.operNome[0] != 0) {
    operPedido = true;
    enviaControle("OPER %s %s", configuracao.operNome, configuracao.operSenha);
  }
  dono->sessaoPronta();
}

void TSessaoIrc::trataOper(const TMensagemIrc& m, uint32_t) {
  // Só a resposta ao OPER desta conexão, uma vez: a isenção dada ou não, a
  // ponte segue (sem ela, sem-ritmo só fica mais lenta, pela janela).
  if (!operPedido) return;
  operPedido = false;
  if (trechoIgual(m.comando, "381")) {
    contaUtf8(stdout, "ponte-irc: o servidor aceitou o OPER de %s", configuracao.operNome);
    if (configuracao.operModos[0] != 0) enviaControle("MODE %s %s", apelido, configuracao.operModos);
    return;
  }
  TTrecho texto = parametroOuVazio(m, m.quantidade - 1);
  contaUtf8(stdout, "ponte-irc: o servidor recusou o OPER de %s (%.*s %.*s): a ponte segue sem a isen\xc3\xa7\xc3\xa3o; "
            "confira oper-nome e oper-senha, e o bloco do operador no servidor", configuracao.operNome,
            m.comando.n, m.comando.p, texto.n > 120 ? 120 : texto.n, texto.p);
}

void TSessaoIrc::perde(uint32_t agora, const char* motivo, const char* dica) {
  bool estavaPronta = estado == estadoPronta;
  transporte.fecha();
  estado = estadoParado;
  // A ligação como servidor segura as salas e a fila um tempo (ligacao_irc.h):
  // a conexão nova recomeça só a janela.
  if (servico() && ligacao.suspende(agora)) {
    agendaIrc.recomecaConexao();
  } else {
    dono->sessaoCaiu();
    agendaIrc.limpa();
  }
  if (estavaPronta) falhasSeguidas = 0;
  sasl.fimDaTentativa();
  // reconexaoMinima é de 1 s ao menos: o sorteio sempre acontece.
  uint32_t espera = esperaReconexao(configuracao.reconexaoMinima, configuracao.reconexaoMaxima, falhasSeguidas,
                                    sorteia());
  if (sasl.recuando()) {
    uint32_t recuo = esperaReconexao(recuoSaslMinimo, recuoSaslMaximo, sasl.recusasNoRecuo(), sorteia());
    if (recuo > espera) espera = recuo;
  }
  ++falhasSeguidas;
  proximaTentativa = agora + espera;
  quedas.conta(motivo, dica, espera, sasl.recuando() ? sasl.recusasSeguidas() : 0, agora);
}

// --- o que chega ----------------------------------------------------------------

void TSessaoIrc::le(uint32_t agora) {
  for (int voltas = 0; voltas < 16 && transporte.ativo(); ++voltas) {
    char bytes[4096];
    int livres = leitor.livres() < static_cast<int>(sizeof bytes) ? leitor.livres()
                                                                   : static_cast<int>(sizeof bytes);
    int n = transporte.recebe(bytes, livres);
    if (n == resultadoBloqueio) return;
    if (n <= 0) {
      perde(agora, n == 0 ? "o servidor fechou a conex\xc3\xa3o" : transporte.ultimoErro());
      return;
    }
    ultimoRecebido = agora;
    leitor.acrescenta(bytes, n);
    const char* linha;
    int tamanho;
    while (transporte.ativo() && leitor.proxima(&linha, &tamanho)) trataLinha(linha, tamanho, agora);
  }
}

void TSessaoIrc::trataLinha(const char* linha, int tamanho, uint32_t agora) {
  mostraIrc("<- ", linha, tamanho);
  TMensagemIrc m;
  if (!analisaMensagemIrc(linha, tamanho, &m)) return;
  if (servico()) {
    ligacao.trata(m, agora);
    return;
  }
  trataMensagem(m, agora);
}

void TSessaoIrc::trataMensagem(const TMensagemIrc& m, uint32_t agora) {
  // O que é da sessão: o registro, o PING, o que o servidor diz de si.
  static const TComandoIrc<TSessaoIrc> comandos[] = {
      {"PING", 0, &TSessaoIrc::trataPing},
      {"PONG", 0, &TSessaoIrc::trataPong},
      {"ERROR", 0, &TSessaoIrc::trataErro},
      {"001", 0, &TSessaoIrc::trataBoasVindas},         // RPL_WELCOME
      {"004", 3, &TSessaoIrc::trataVersao},             // RPL_MYINFO
      {"005", 0, &TSessaoIrc::trataIsupport},           // RPL_ISUPPORT
      {"432", 0, &TSessaoIrc::trataApelidoRecusado},    // ERR_ERRONEUSNICKNAME
      {"433", 0, &TSessaoIrc::trataApelidoRecusado},    // ERR_NICKNAMEINUSE
      {"436", 0, &TSessaoIrc::trataApelidoRecusado},    // ERR_NICKCOLLISION
      {"439", 2, &TSessaoIrc::trataAlvoDepressa},       // ERR_TARGETTOOFAST (ircu)
      {"707", 2, &TSessaoIrc::trataAlvoDepressa},       // ERR_TARGCHANGE (Solanum)
      {"381", 0, &TSessaoIrc::trataOper},               // RPL_YOUREOPER
      {"464", 0, &TSessaoIrc::trataOper},               // ERR_PASSWDMISMATCH
      {"491", 0, &TSessaoIrc::trataOper},               // ERR_NOOPERHOST
  };
  // O SASL tem a tabela dele (sasl_irc.h); os comandos não se repetem.
  if (!sasl.trata(m, agora) && !despachaIrc(this, comandos, m, agora)) dono->linhaIrc(m, agora);
}

void TSessaoIrc::comoCliente(const char* linha, int tamanho, uint32_t agora) {
  TMensagemIrc m;
  if (analisaMensagemIrc(linha, tamanho, &m)) trataMensagem(m, agora);
}

void TSessaoIrc::trataPing(const TMensagemIrc& m, uint32_t) {
  TTrecho p0 = parametroOuVazio(m, 0);
  enviaControle("PONG :%.*s", p0.n, p0.p);
}

void TSessaoIrc::trataPong(const TMensagemIrc& m, uint32_t) {
  // ":servidor PONG servidor :marca": a marca é o último parâmetro.
  if (m.quantidade == 0) return;
  const TTrecho& marca = m.parametros[m.quantidade - 1];
  agendaIrc.confirma(marca.p, marca.n);
}

void TSessaoIrc::trataErro(const TMensagemIrc& m, uint32_t agora) {
  TTrecho p0 = parametroOuVazio(m, 0);
  if (relatos[relatoErro].ocorre(agora)) contaUtf8(stdout, "ponte-irc: o servidor encerrou: %.*s", p0.n, p0.p);
}

void TSessaoIrc::trataBoasVindas(const TMensagemIrc& m, uint32_t agora) {
  if (estado == estadoPronta) return;  // repetido, não registra de novo
  registrou(m, agora);
}

void TSessaoIrc::trataIsupport(const TMensagemIrc& m, uint32_t agora) {
  // O mapa de caixa vale da primeira vez que o servidor o diz até o fim da
  // conexão: com pessoas já guardadas, outro mapa juntaria nomes que eram
  // dois (x{1 e x[1) ou separaria um. Quem entra num canal antes de o
  // servidor dizer fica com o da rfc1459.
  TMapaCaixa mapa = mapaCaixa;
  if (leIsupport(m, &mapa, prefixosModo, sizeof prefixosModo)) {
    if (!mapaFixo) mapaCaixa = mapa;
    mapaFixo = true;
  }
  pedeMarcaDeRobo(m);
  int alvos = alvosDoIsupport(m);
  if (alvos > 0) agendaIrc.defineAlvosServidor(alvos);
  // O 005 só decide quando a 004 não reconheceu o servidor.
  if (estado != estadoPronta || familia != familiaDesconhecida) return;
  TTrecho pista = {nullptr, 0};
  TFamiliaIrc f = reconheceFamilia(m, familia, &pista);
  if (f != familiaDesconhecida) aplicaModelo(f, agora, "com ", 5, &pista);
}

// O servidor que diz BOT=B no 005 tem uma marca de robô: a ponte a põe em si
// mesma, e os clientes e os outros robôs que a respeitam sabem que ela
// responde sozinha (e não lhe respondem sozinhos).
void TSessaoIrc::pedeMarcaDeRobo(const TMensagemIrc& m) {
  if (estado != estadoPronta || marcaDeRoboPedida) return;
  for (int i = 1; i + 1 < m.quantidade; ++i) {
    const TTrecho& p = m.parametros[i];
    if (p.n != 5 || std::memcmp(p.p, "BOT=", 4) != 0) continue;
    char letra = p.p[4];
    if (!((letra >= 'a' && letra <= 'z') || (letra >= 'A' && letra <= 'Z'))) return;
    marcaDeRoboPedida = true;
    enviaControle("MODE %s +%c", apelido, letra);
    return;
  }
}

void TSessaoIrc::trataVersao(const TMensagemIrc& m, uint32_t agora) {
  // Só a primeira 004 de cada conexão: um servidor que a repete não troca
  // o ritmo a cada linha.
  if (estado != estadoPronta || versaoVista) return;
  versaoVista = true;
  TTrecho pista = {nullptr, 0};
  TFamiliaIrc f = reconheceFamilia(m, familia, &pista);
  aplicaModelo(f, agora, "", 4, &pista);
}

void TSessaoIrc::aplicaModelo(TFamiliaIrc f, uint32_t agora, const char* antes, int numerico,
                              const TTrecho* pista) {
  familia = f;
  const TModeloIrc& modelo = modeloDaFamilia(f);
  TRitmo ritmo = ritmoComSobreposicao(modelo, configuracao.ritmo, configuracao.ritmoDado);
  TJanelaIrc janela = janelaDoModelo(modelo);
  agendaIrc.defineRitmo(ritmo, agora);
  agendaIrc.defineJanela(janela);
  agendaIrc.defineAlvos(modelo.alvosPorLinha);
  if (pista == nullptr) return;  // o cauteloso de cada conexão nova não vai ao registro
  char descricao[200];
  descreveRitmo(ritmo, janela, descricao, sizeof descricao);
  char porque[40];
  std::snprintf(porque, sizeof porque, "%03d", numerico);
  char mandam[120];
  descreveSobreposicao(configuracao.ritmoDado, mandam, sizeof mandam);
  if (f == familiaDesconhecida)
    contaUtf8(stdout, "ponte-irc: servidor %s%.*s (%s) desconhecido: ritmo cauteloso%s: %s", antes,
              pista->n > 64 ? 64 : pista->n, pista->p, porque, mandam, descricao);
  else
    contaUtf8(stdout, "ponte-irc: servidor %s%.*s (%s): ritmo do %s%s: %s", antes, pista->n > 64 ? 64 : pista->n,
              pista->p, porque, modelo.nome, mandam, descricao);
}

void TSessaoIrc::trataApelidoRecusado(const TMensagemIrc&, uint32_t agora) {
  // Inválido ou em uso: o próximo, só antes do registro.
  if (estado == estadoRegistrando) tentaProximoApelido(agora);
}

// --- o apelido da ponte -------------------------------------------------------

void TSessaoIrc::tentaProximoApelido(uint32_t agora) {
  if (troca.temPendente()) return;
  troca.recusado(agora, static_cast<uint32_t>(agendaIrc.esperaControle(agora, 8 + maximoApelidoIrc)));
  if (troca.vence(agora)) mandaProximoApelido(agora);
}

void TSessaoIrc::mandaProximoApelido(uint32_t agora) {
  troca.proximo(apelido, troca.precisaSorteio() ? sorteia() : 0);
  if (relatos[relatoApelido].ocorre(agora)) contaUtf8(stdout, "ponte-irc: apelido em uso; tentando %s", apelido);
  enviaControle("NICK %s", apelido);
}

void TSessaoIrc::adotaTrocado(const TTrecho& novo, uint32_t agora) {
  // A reserva sai do prefixo novo inteiro, nunca de somas: somadas, mil
  // trocas de um servidor hostil a levariam para onde quisessem.
  if (!adotaApelido(novo)) perde(agora, "o servidor deu \xc3\xa0 ponte um apelido inv\xc3\xa1lido");
}

bool TSessaoIrc::adotaApelido(const TTrecho& novo) {
  if (novo.n <= 0 || novo.n > maximoApelidoIrc || !nomeIrcSemSeparadores(novo.p, novo.n) ||
      std::memchr(novo.p, ':', static_cast<size_t>(novo.n)) != nullptr)
    return false;
  std::memcpy(apelido, novo.p, static_cast<size_t>(novo.n));
  apelido[novo.n] = 0;
  atualizaReserva();
  return true;
}

void TSessaoIrc::notaEcoDoJoin(const TMensagemIrc& m) {
  mapaFixo = true;
  restoPrefixo = m.origem.n - m.apelido.n;
  atualizaReserva();
}

void TSessaoIrc::atualizaReserva() {
  // ":" apelido "!usuario@host" " ": o resto vem do eco do JOIN; antes dele,
  // a estimativa larga. Um resto maior que a linha não é de verdade, e a
  // agenda limita a reserva de qualquer jeito.
  if (restoPrefixo < 0 || restoPrefixo > tamanhoLinhaIrc) {
    agendaIrc.defineReserva(reservaSemPrefixo);
    return;
  }
  agendaIrc.defineReserva(1 + static_cast<int>(std::strlen(apelido)) + restoPrefixo + 1);
}

bool TSessaoIrc::ehEla(const TTrecho& t) const {
  return ::mesmoNome(mapaCaixa, apelido, static_cast<int>(std::strlen(apelido)), t.p, t.n);
}

bool TSessaoIrc::mesmoNome(const char* a, int na, const TTrecho& b) const {
  return ::mesmoNome(mapaCaixa, a, na, b.p, b.n);
}
