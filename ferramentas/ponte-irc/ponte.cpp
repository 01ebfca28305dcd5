#include "ferramentas/ponte-irc/ponte.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "ferramentas/comum/conversao.h"
#include "ferramentas/comum/protocolo_robo.h"
#include "ferramentas/comum/registro.h"
#include "ferramentas/ponte-irc/texto_irc.h"
#include "plataforma/processo.h"
#include "plataforma/rede.h"
#include "plataforma/relogio.h"

namespace {

const uint32_t prazoConexaoMs = 30000;   // do connect ao 001
// O aperto de mão TLS tem prazo próprio: contra uma porta de texto aberto ele
// nunca termina, e o servidor pode levar meio minuto para desistir.
const uint32_t prazoApertoMs = 10000;
// Um apelido recusado (433) é trocado na hora pelas reservas; depois disso,
// cada troca espera o dobro da anterior, de 1 s até este teto, e o orçamento.
const uint32_t esperaApelidoMaximaMs = 30000;
const uint32_t prazoQuitMs = 2000;       // para o QUIT sair antes do fim
// Sem saber o prefixo real ainda: ":" apelido "!" "~" usuário(10) "@" host(63) " ".
const int reservaSemPrefixo = 1 + maximoApelidoIrc + 2 + 10 + 1 + 63 + 1;

bool comecaCom(const char* linha, int tamanho, const char* inicio) {
  int n = static_cast<int>(std::strlen(inicio));
  return tamanho >= n && std::memcmp(linha, inicio, static_cast<size_t>(n)) == 0;
}

int numero(const TTrecho& t) {
  if (t.n != 3) return -1;
  int v = 0;
  for (int i = 0; i < 3; ++i) {
    if (t.p[i] < '0' || t.p[i] > '9') return -1;
    v = v * 10 + (t.p[i] - '0');
  }
  return v;
}

const char base64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int emBase64(const unsigned char* dados, int n, char* saida) {
  int k = 0;
  for (int i = 0; i < n; i += 3) {
    unsigned v = static_cast<unsigned>(dados[i]) << 16;
    if (i + 1 < n) v |= static_cast<unsigned>(dados[i + 1]) << 8;
    if (i + 2 < n) v |= dados[i + 2];
    saida[k++] = base64[(v >> 18) & 63];
    saida[k++] = base64[(v >> 12) & 63];
    saida[k++] = i + 1 < n ? base64[(v >> 6) & 63] : '=';
    saida[k++] = i + 2 < n ? base64[v & 63] : '=';
  }
  saida[k] = 0;
  return k;
}

}  // namespace

TPonte::TPonte(const TConfiguracaoPonte& configuracao_, bool mostra_)
    : configuracao(configuracao_), mostra(mostra_), 
      ladoRobo({"ponte-irc", configuracao.roboSala, configuracao.roboSenha, mostra_}, this),
      estado(estadoParado), desde(0), proximaTentativa(0), falhasSeguidas(0), ultimoRecebido(0),
      pingPendente(false), pingEnviado(0), semente(0), saslEmCurso(false), saslAceito(false),
      saslPlainPedido(false), saslCredenciaisEnviadas(false), apelidoTentado(-1), apelidoPendente(false),
      proximoApelidoEm(0), esperaApelido(0), inicioAperto(0),
      restoPrefixo(-1), mapaCaixa(caixaRfc1459), pessoas(nullptr),
      retidas(nullptr), inicioRetidas(0), quantasRetidas(0), descartadasSemRelato(0),
      ultimoRelatoDescarte(0), tabelaCheiaContada(false) {
  std::strcpy(apelido, configuracao.apelido);
  std::strcpy(prefixosModo, "~&@%+!");
  std::memset(canais, 0, sizeof canais);
}

TPonte::~TPonte() {
  delete[] pessoas;
  delete[] retidas;
}

bool TPonte::abre(uint32_t enderecoRobo) {
  uint32_t agora = relogioMilissegundos();
  // A primeira tentativa é já. Marcada em 0, ela esperaria a volta do
  // relógio sempre que a máquina estivesse na metade de cima dele (de 24,8 a
  // 49,7 dias ligada, e assim por diante).
  proximaTentativa = agora;
  semente = agora * 2654435761u ^ static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this));
  pessoas = new (std::nothrow) TPessoa[maximoPessoas];
  retidas = new (std::nothrow) TFalaRetida[maximoFalasRetidas];
  if (pessoas == nullptr || retidas == nullptr || !ladoRobo.cria() ||
      !espera.reserva(socketsDoLadoRobo + 1) ||
      !agendaIrc.cria(capacidadeAgenda, configuracao.ritmo, agora)) {
    contaUtf8(stdout, "ponte-irc: sem mem\xc3\xb3ria");
    return false;
  }
  for (int i = 0; i < maximoPessoas; ++i) pessoas[i].usada = false;
  agendaIrc.defineReserva(reservaSemPrefixo);
  char motivo[300];
  if (!transporte.prepara(configuracao.tls, configuracao.ca, motivo, sizeof motivo)) {
    contaUtf8(stdout, "ponte-irc: %s", motivo);
    return false;
  }
  int escuta = criaServidor(enderecoRobo, static_cast<uint16_t>(configuracao.roboPorta));
  if (escuta < 0) {
    contaUtf8(stdout, "ponte-irc: n\xc3\xa3o consigo escutar na porta do rob\xc3\xb4 %d: %s", configuracao.roboPorta,
           std::strerror(errno));
    return false;
  }
  ladoRobo.escuta(escuta);
  const unsigned char* e = reinterpret_cast<const unsigned char*>(&enderecoRobo);
  contaUtf8(stdout, "ponte-irc: rob\xc3\xb4 em %u.%u.%u.%u:%u; IRC em %s:%d (%s)", e[0], e[1], e[2], e[3],
         portaLocal(escuta), configuracao.servidor, configuracao.porta,
         configuracao.tls ? "TLS" : "texto aberto");
  return true;
}

uint32_t TPonte::sorteia() {
  // xorshift32: basta para espalhar as reconexões.
  semente ^= semente << 13;
  semente ^= semente >> 17;
  semente ^= semente << 5;
  return semente;
}

// --- o laço ---------------------------------------------------------------

int TPonte::roda() {
  preparaTermino();
  uint32_t fimQuit = 0;
  bool saindo = false;
  for (;;) {
    uint32_t agora = relogioMilissegundos();
    if (terminoPedido() && !saindo) {
      saindo = true;
      fimQuit = agora + prazoQuitMs;
      if (estado == estadoPronto || estado == estadoRegistrando) {
        enviaControle("QUIT :at\xc3\xa9 logo");
      }
      contaUtf8(stdout, "ponte-irc: t\xc3\xa9rmino pedido; saindo");
    }
    if (saindo && (!transporte.ativo() || transporte.pendentes() == 0 ||
                   instanteChegou(agora, fimQuit))) {
      if (transporte.ativo()) transporte.descarrega();
      transporte.fecha();
      return 0;
    }
    if (!saindo) cuidaConexao(agora);
    somaRelatos(agora);
    // O aperto de mão anda também sem evento: o primeiro passo (o
    // ClientHello) é da ponte, e a conexão pode ter terminado na hora.
    if (!saindo && estado == estadoApertando) apertaMao(agora);
    soltaRetidas();
    if (!saindo && estado == estadoPronto) escoaAgenda(agora);

    espera.limpa();
    ladoRobo.preparaEspera(&espera, agora);
    int indiceIrc = -1;
    if (transporte.ativo()) {
      bool escrever = estado == estadoConectando || transporte.querEscrever();
      indiceIrc = espera.vigia(transporte.socket(), estado != estadoConectando, escrever);
    }
    int prazo = ladoRobo.prazo(agora);
    int meu = 1000;  // os prazos da conexão são de segundos
    // Com a saída cheia a fila não anda pelo relógio: quem acorda o laço é
    // o socket aceitando escrita de novo.
    if (estado == estadoPronto && transporte.livres() >= tamanhoLinhaIrc) {
      int a = agendaIrc.espera(agora);
      if (a >= 0 && a < meu) meu = a;
    }
    meu = prazoRelatos(agora, meu);
    if (estado == estadoRegistrando && apelidoPendente) {
      int a = msAte(agora, proximoApelidoEm);
      if (a < meu) meu = a;
    }
    if (transporte.temDecifrados()) meu = 0;
    if (saindo) meu = 50;
    if (prazo < 0 || meu < prazo) prazo = meu;
    if (espera.espera(prazo) < 0) continue;

    agora = relogioMilissegundos();
    ladoRobo.trataEspera(espera, agora);
    if (!transporte.ativo()) continue;
    if (estado == estadoConectando) {
      if (espera.podeEscrever(indiceIrc)) {
        int e = resultadoConexao(transporte.socket());
        if (e != 0) {
          perdeRede(agora, std::strerror(e));
          continue;
        }
        estado = estadoApertando;
        inicioAperto = agora;
      }
    }
    if (estado == estadoApertando) apertaMao(agora);
    if (estado == estadoRegistrando || estado == estadoPronto) {
      if (espera.podeLer(indiceIrc) || transporte.temDecifrados()) leIrc(agora);
      if (transporte.ativo() && !transporte.descarrega()) perdeRede(agora, transporte.ultimoErro());
    }
  }
}

void TPonte::apertaMao(uint32_t agora) {
  int r = transporte.aperta();
  if (r < 0) {
    perdeRede(agora, transporte.ultimoErro());
  } else if (r == 1) {
    estado = estadoRegistrando;
    registra();
  }
}

void TPonte::cuidaConexao(uint32_t agora) {
  switch (estado) {
    case estadoParado:
      if (instanteChegou(agora, proximaTentativa)) conecta(agora);
      return;
    case estadoApertando:
      if (agora - inicioAperto > prazoApertoMs) {
        perdeRede(agora, "o aperto de m\xc3\xa3o TLS n\xc3\xa3o terminou em 10 s (a porta \xc3\xa9 mesmo de TLS?)");
        return;
      }
      [[fallthrough]];
    case estadoConectando:
    case estadoRegistrando:
      if (agora - desde > prazoConexaoMs) {
        perdeRede(agora, "o servidor n\xc3\xa3o respondeu a tempo");
        return;
      }
      if (estado == estadoRegistrando && apelidoPendente && instanteChegou(agora, proximoApelidoEm))
        mandaProximoApelido(agora);
      return;
    case estadoPronto:
      break;
  }
  uint32_t silencio = agora - ultimoRecebido;
  uint32_t limite = static_cast<uint32_t>(configuracao.segundosPing) * 1000;
  if (!pingPendente && silencio > limite) {
    enviaControle("PING :ponte-irc");
    pingPendente = true;
    pingEnviado = agora;
  } else if (pingPendente && agora - pingEnviado > limite) {
    perdeRede(agora, "o servidor n\xc3\xa3o respondeu ao PING");
    return;
  }
  for (int k = 0; k < configuracao.quantosCanais; ++k) {
    TCanalVivo& c = canais[k];
    if (!c.dentro && c.voltaEm != 0 && instanteChegou(agora, c.voltaEm)) {
      c.voltaEm = 0;
      entraNoCanal(k);
    }
  }
}

void TPonte::conecta(uint32_t agora) {
  desde = agora;
  uint32_t endereco = 0;
  if (!resolveEndereco(configuracao.servidor, &endereco)) {
    perdeRede(agora, "n\xc3\xa3o achei o endere\xc3\xa7o do servidor");
    return;
  }
  int s = criaSocket();
  if (s < 0 || !socketNaoBloqueante(s)) {
    if (s >= 0) fechaSocket(s);
    perdeRede(agora, std::strerror(errno));
    return;
  }
  semAtraso(s);
  int r = iniciaConexao(s, endereco, static_cast<uint16_t>(configuracao.porta));
  if (r < 0) {
    int e = errno;
    fechaSocket(s);
    perdeRede(agora, std::strerror(e));
    return;
  }
  if (!transporte.inicia(s, configuracao.servidor)) {
    perdeRede(agora, transporte.ultimoErro());
    return;
  }
  contaUtf8(stdout, "ponte-irc: conectando a %s:%d", configuracao.servidor, configuracao.porta);
  estado = r == 1 ? estadoApertando : estadoConectando;
  inicioAperto = agora;
  leitor.limpa();
  apelidoTentado = -1;
  std::strcpy(apelido, configuracao.apelido);
  mapaCaixa = caixaRfc1459;
  std::strcpy(prefixosModo, "~&@%+!");
  restoPrefixo = -1;
  agendaIrc.defineReserva(reservaSemPrefixo);
  ultimoRecebido = agora;
  pingPendente = false;
  apelidoPendente = false;
  esperaApelido = 0;
}

void TPonte::registra() {
  saslEmCurso = configuracao.saslConta[0] != 0;
  saslAceito = false;
  saslPlainPedido = false;
  saslCredenciaisEnviadas = false;
  if (saslEmCurso) enviaControle("CAP LS 302");
  if (configuracao.senhaServidor[0] != 0) enviaControle("PASS :%s", configuracao.senhaServidor);
  enviaControle("NICK %s", apelido);
  enviaControle("USER %s 0 * :%s", configuracao.usuario, configuracao.nomeReal);
}

void TPonte::perdeRede(uint32_t agora, const char* motivo) {
  bool estavaPronto = estado == estadoPronto;
  transporte.fecha();
  estado = estadoParado;
  // O robô esquece as salas, e com elas os jogadores.
  for (int k = 0; k < configuracao.quantosCanais; ++k) {
    if (canais[k].dentro) salaAcabou(&ladoRobo, configuracao.canais[k].sala);
    canais[k].dentro = canais[k].listando = false;
    canais[k].voltaEm = 0;
  }
  for (int i = 0; i < maximoPessoas; ++i) pessoas[i].usada = false;
  quantasRetidas = 0;
  agendaIrc.limpa();
  // Espera que dobra a cada falha, até o teto, sorteada entre a metade e o
  // todo: muitas pontes derrubadas juntas não voltam juntas.
  if (estavaPronto) falhasSeguidas = 0;
  int64_t ms = static_cast<int64_t>(configuracao.reconexaoMinima) * 1000;
  for (int i = 0; i < falhasSeguidas && ms < static_cast<int64_t>(configuracao.reconexaoMaxima) * 1000; ++i)
    ms *= 2;
  if (ms > static_cast<int64_t>(configuracao.reconexaoMaxima) * 1000)
    ms = static_cast<int64_t>(configuracao.reconexaoMaxima) * 1000;
  uint32_t metade = static_cast<uint32_t>(ms / 2);
  uint32_t espera = metade + (metade > 0 ? sorteia() % (metade + 1) : 0);
  ++falhasSeguidas;
  proximaTentativa = agora + espera;
  contaUtf8(stdout, "ponte-irc: sem conex\xc3\xa3o com o IRC (%s); nova tentativa em %.1f s", motivo, espera / 1000.0);
}

void TPonte::enviaControle(const char* formato, ...) {
  char linha[tamanhoLinhaIrc + 8];
  va_list argumentos;
  va_start(argumentos, formato);
  int n = formataCortado(linha, tamanhoLinhaIrc - 1, formato, argumentos);
  va_end(argumentos);
  if (n < 0) return;
  mostraIrc("-> ", linha, n);
  linha[n++] = '\r';
  linha[n++] = '\n';
  // As linhas de controle não esperam na fila, mas gastam do orçamento.
  if (transporte.poe(linha, n)) agendaIrc.cobra(relogioMilissegundos(), n);
}

void TPonte::escoaAgenda(uint32_t agora) {
  char linha[tamanhoLinhaIrc + 8];
  while (transporte.livres() >= tamanhoLinhaIrc) {
    int n = agendaIrc.proxima(agora, linha);
    if (n <= 0) return;
    mostraIrc("-> ", linha, n - 2);
    transporte.poe(linha, n);
  }
}

void TPonte::mostraIrc(const char* seta, const char* linha, int tamanho) {
  if (!mostra) return;
  // Segredos nunca aparecem: senha do servidor, AUTHENTICATE e chave de canal.
  char visivel[tamanhoLinhaIrc + 8];
  if (tamanho > tamanhoLinhaIrc) tamanho = tamanhoLinhaIrc;
  std::memcpy(visivel, linha, static_cast<size_t>(tamanho));
  visivel[tamanho] = 0;
  if (comecaCom(visivel, tamanho, "PASS ")) {
    std::strcpy(visivel, "PASS ***");
  } else if (comecaCom(visivel, tamanho, "AUTHENTICATE ") &&
             !comecaCom(visivel, tamanho, "AUTHENTICATE PLAIN")) {
    std::strcpy(visivel, "AUTHENTICATE ***");
  } else if (comecaCom(visivel, tamanho, "JOIN ")) {
    char* chave = std::strchr(visivel + 5, ' ');
    if (chave != nullptr) std::strcpy(chave, " ***");
  }
  // A senha do robô, se o robô a pôs numa fala, também não aparece (aqui o
  // texto já é UTF-8, e a senha também tem de ser).
  char senha[2 * maximoSenha + 2];
  int n = latin1ParaUtf8(configuracao.roboSenha, static_cast<int>(std::strlen(configuracao.roboSenha)), senha,
                         sizeof senha - 1);
  senha[n] = 0;
  char mascarado[3 * (tamanhoLinhaIrc + 8)];
  int m = 0;
  for (const char* p = visivel; *p != 0;) {
    if (n > 0 && std::strncmp(p, senha, static_cast<size_t>(n)) == 0) {
      std::memcpy(mascarado + m, "***", 3);
      m += 3;
      p += n;
    } else {
      mascarado[m++] = *p++;
    }
  }
  mascarado[m] = 0;
  contaUtf8(stdout, "ponte-irc: %s%s", seta, mascarado);
}

void TPonte::somaRelatos(uint32_t agora) {
  static const char* const oQue[quantosRelatos] = {
      "respostas n\xc3\xa3o sa\xc3\xadram (fila para o IRC cheia)",
      "apelidos recusados",
      "linhas ERROR do servidor",
  };
  static const char* const oQueCanal[quantosRelatosCanal] = {
      "entradas em %s",
      ("expuls\xc3\xb5" "es de %s"),
      "recusas de entrada em %s",
  };
  unsigned segundos = 0;
  for (int i = 0; i < quantosRelatos; ++i) {
    int n = relatos[i].vencidas(agora, &segundos);
    if (n > 0) contaUtf8(stdout, "ponte-irc: mais %d %s nos \xc3\xbaltimos %u s", n, oQue[i], segundos);
  }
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

int TPonte::prazoRelatos(uint32_t agora, int prazo) const {
  for (const TRelatoRepetido& r : relatos) {
    int a = r.prazo(agora);
    if (a >= 0 && a < prazo) prazo = a;
  }
  for (int k = 0; k < configuracao.quantosCanais; ++k) {
    for (const TRelatoRepetido& r : relatosCanal[k]) {
      int a = r.prazo(agora);
      if (a >= 0 && a < prazo) prazo = a;
    }
  }
  return prazo;
}

bool TPonte::adotaApelido(const TTrecho& novo) {
  if (novo.n <= 0 || novo.n > maximoApelidoIrc || !nomeIrcSemSeparadores(novo.p, novo.n) ||
      std::memchr(novo.p, ':', static_cast<size_t>(novo.n)) != nullptr)
    return false;
  std::memcpy(apelido, novo.p, static_cast<size_t>(novo.n));
  apelido[novo.n] = 0;
  atualizaReserva();
  return true;
}

void TPonte::atualizaReserva() {
  // ":" apelido "!usuario@host" " ": o resto vem do eco do JOIN; antes dele,
  // a estimativa larga. Um resto maior que a linha não é de verdade, e a
  // agenda limita a reserva de qualquer jeito.
  if (restoPrefixo < 0 || restoPrefixo > tamanhoLinhaIrc) {
    agendaIrc.defineReserva(reservaSemPrefixo);
    return;
  }
  agendaIrc.defineReserva(1 + static_cast<int>(std::strlen(apelido)) + restoPrefixo + 1);
}

// --- o que chega do IRC -----------------------------------------------------

void TPonte::leIrc(uint32_t agora) {
  for (int voltas = 0; voltas < 16 && transporte.ativo(); ++voltas) {
    char bytes[4096];
    int livres = leitor.livres() < static_cast<int>(sizeof bytes) ? leitor.livres()
                                                                   : static_cast<int>(sizeof bytes);
    int n = transporte.recebe(bytes, livres);
    if (n == resultadoBloqueio) return;
    if (n <= 0) {
      perdeRede(agora, n == 0 ? "o servidor fechou a conex\xc3\xa3o" : transporte.ultimoErro());
      return;
    }
    ultimoRecebido = agora;
    pingPendente = false;
    leitor.acrescenta(bytes, n);
    const char* linha;
    int tamanho;
    while (transporte.ativo() && leitor.proxima(&linha, &tamanho))
      trataLinhaIrc(linha, tamanho, agora);
  }
}

void TPonte::trataLinhaIrc(const char* linha, int tamanho, uint32_t agora) {
  mostraIrc("<- ", linha, tamanho);
  TMensagemIrc m;
  if (!analisaMensagemIrc(linha, tamanho, &m)) return;
  const TTrecho vazio = {linha, 0};
  const TTrecho& p0 = m.quantidade > 0 ? m.parametros[0] : vazio;
  const TTrecho& p1 = m.quantidade > 1 ? m.parametros[1] : vazio;
  int codigo = numero(m.comando);
  if (codigo >= 0) {
    trataNumerico(codigo, m, agora);
  } else if (trechoIgual(m.comando, "PING")) {
    enviaControle("PONG :%.*s", p0.n, p0.p);
  } else if (trechoIgual(m.comando, "PONG")) {
    pingPendente = false;
  } else if (trechoIgual(m.comando, "ERROR")) {
    if (relatos[relatoErro].ocorre(agora)) contaUtf8(stdout, "ponte-irc: o servidor encerrou: %.*s", p0.n, p0.p);
  } else if (trechoIgual(m.comando, "CAP")) {
    trataCap(m);
  } else if (trechoIgual(m.comando, "AUTHENTICATE")) {
    trataAutenticacao(m);
  } else if (trechoIgual(m.comando, "JOIN")) {
    int k = canalChamado(p0);
    if (k < 0) return;
    if (ehEla(m.apelido)) {
      // O eco do próprio JOIN traz o prefixo que o servidor põe nas linhas
      // da ponte: dele sai a reserva exata.
      restoPrefixo = m.origem.n - m.apelido.n;
      atualizaReserva();
      // Um segundo eco sem saída no meio não é entrada nova: o robô já tem
      // a sala, e quem está nela.
      if (canais[k].dentro) return;
      canais[k].dentro = true;
      canais[k].listando = true;
      canais[k].voltaEm = 0;
      pontejaEntrada(k);
    } else if (canais[k].dentro) {
      pessoaEntra(k, m.apelido, true);
    }
  } else if (trechoIgual(m.comando, "PART")) {
    int k = canalChamado(p0);
    if (k < 0 || !canais[k].dentro) return;
    if (ehEla(m.apelido)) pontejaSaida(k);
    else pessoaSai(k, m.apelido);
  } else if (trechoIgual(m.comando, "KICK")) {
    int k = canalChamado(p0);
    if (k < 0 || !canais[k].dentro) return;
    if (ehEla(p1)) {
      if (relatosCanal[k][relatoExpulsa].ocorre(agora))
        contaUtf8(stdout, "ponte-irc: expulsa de %s por %.*s; volto em %d s", configuracao.canais[k].nome,
                  m.apelido.n, m.apelido.p, configuracao.segundosVoltaKick);
      pontejaSaida(k);
      canais[k].voltaEm = agora + static_cast<uint32_t>(configuracao.segundosVoltaKick) * 1000;
      if (canais[k].voltaEm == 0) canais[k].voltaEm = 1;
    } else {
      pessoaSai(k, p1);
    }
  } else if (trechoIgual(m.comando, "QUIT")) {
    if (!ehEla(m.apelido)) pessoaSaiDeTudo(m.apelido);
  } else if (trechoIgual(m.comando, "NICK")) {
    if (ehEla(m.apelido)) {
      // A reserva sai do prefixo novo inteiro, nunca de somas: somadas, mil
      // trocas de um servidor hostil a levariam para onde quisessem.
      if (!adotaApelido(p0)) perdeRede(agora, "o servidor deu \xc3\xa0 ponte um apelido inv\xc3\xa1lido");
    } else {
      pessoaTrocaNome(m.apelido, p0);
    }
  } else if (trechoIgual(m.comando, "PRIVMSG")) {
    trataPrivmsg(m);
  }
}

void TPonte::trataCap(const TMensagemIrc& m) {
  if (m.quantidade < 3) return;
  const TTrecho& sub = m.parametros[1];
  if (trechoIgual(sub, "LS")) {
    // "CAP * LS * :..." continua na linha seguinte; a última vem sem o '*'.
    bool continua = m.quantidade >= 4 && trechoIgual(m.parametros[2], "*");
    const TTrecho& lista = m.parametros[m.quantidade - 1];
    for (int i = 0; i < lista.n;) {
      int inicio = i;
      while (i < lista.n && lista.p[i] != ' ') ++i;
      TTrecho cap = {lista.p + inicio, i - inicio};
      // "sasl" ou "sasl=PLAIN,EXTERNAL" (302).
      if (trechoIgual(cap, "sasl") || (cap.n > 5 && std::memcmp(cap.p, "sasl=", 5) == 0)) {
        if (saslEmCurso) {
          enviaControle("CAP REQ :sasl");
          saslEmCurso = false;  // pedido feito; o resto vem no ACK
          return;
        }
      }
      while (i < lista.n && lista.p[i] == ' ') ++i;
    }
    if (!continua && saslEmCurso) {
      perdeRede(relogioMilissegundos(), "o servidor n\xc3\xa3o oferece SASL");
    }
  } else if (trechoIgual(sub, "ACK")) {
    if (configuracao.saslConta[0] == 0 || saslPlainPedido) return;
    saslPlainPedido = true;
    enviaControle("AUTHENTICATE PLAIN");
  } else if (trechoIgual(sub, "NAK")) {
    perdeRede(relogioMilissegundos(), "o servidor recusou o SASL");
  }
}

void TPonte::trataAutenticacao(const TMensagemIrc& m) {
  if (m.quantidade < 1 || !trechoIgual(m.parametros[0], "+")) return;
  // As credenciais vão uma vez por tentativa, e só depois do PLAIN pedido:
  // um servidor que repete "AUTHENTICATE +" não as recebe de novo.
  if (!saslPlainPedido || saslCredenciaisEnviadas) return;
  saslCredenciaisEnviadas = true;
  // PLAIN: conta NUL conta NUL senha, em base64, em pedaços de 400.
  unsigned char dados[3 * maximoTextoConfiguracao + 8];
  int n = 0;
  int conta = static_cast<int>(std::strlen(configuracao.saslConta));
  int senha = static_cast<int>(std::strlen(configuracao.saslSenha));
  std::memcpy(dados + n, configuracao.saslConta, static_cast<size_t>(conta));
  n += conta;
  dados[n++] = 0;
  std::memcpy(dados + n, configuracao.saslConta, static_cast<size_t>(conta));
  n += conta;
  dados[n++] = 0;
  std::memcpy(dados + n, configuracao.saslSenha, static_cast<size_t>(senha));
  n += senha;
  char codificado[4 * sizeof dados / 3 + 8];
  int tamanho = emBase64(dados, n, codificado);
  std::memset(dados, 0, sizeof dados);
  for (int i = 0; i < tamanho; i += 400) {
    int pedaco = tamanho - i < 400 ? tamanho - i : 400;
    enviaControle("AUTHENTICATE %.*s", pedaco, codificado + i);
  }
  if (tamanho % 400 == 0) enviaControle("AUTHENTICATE +");
  std::memset(codificado, 0, sizeof codificado);
}

void TPonte::trataIsupport(const TMensagemIrc& m) {
  // "005 eu TOKEN TOKEN=valor ... :are supported by this server"
  for (int i = 1; i + 1 < m.quantidade; ++i) {
    const TTrecho& t = m.parametros[i];
    if (t.n > 12 && std::memcmp(t.p, "CASEMAPPING=", 12) == 0) {
      mapaCaixa = leMapaCaixa(t.p + 12, t.n - 12);
    } else if (t.n > 7 && std::memcmp(t.p, "PREFIX=", 7) == 0) {
      // PREFIX=(qaohv)~&@%+: os símbolos depois do ')'.
      const char* fecha = static_cast<const char*>(std::memchr(t.p, ')', static_cast<size_t>(t.n)));
      if (fecha == nullptr) continue;
      int n = static_cast<int>(t.p + t.n - (fecha + 1));
      if (n >= static_cast<int>(sizeof prefixosModo)) n = sizeof prefixosModo - 1;
      std::memcpy(prefixosModo, fecha + 1, static_cast<size_t>(n));
      prefixosModo[n] = 0;
    }
  }
}

void TPonte::tentaProximoApelido(uint32_t agora) {
  // Um 433 por NICK mandado: os que chegam antes da troca seguinte não
  // pedem outra.
  if (apelidoPendente) return;
  apelidoPendente = true;
  // As reservas vão na hora; depois, espera crescente, e sempre o orçamento.
  uint32_t espera = 0;
  if (apelidoTentado + 1 >= configuracao.quantasReservas) {
    esperaApelido = esperaApelido == 0 ? 1000 : esperaApelido * 2;
    if (esperaApelido > esperaApelidoMaximaMs) esperaApelido = esperaApelidoMaximaMs;
    espera = esperaApelido;
  }
  uint32_t orcamento = static_cast<uint32_t>(agendaIrc.esperaControle(agora, 8 + maximoApelidoIrc));
  proximoApelidoEm = agora + (orcamento > espera ? orcamento : espera);
  if (instanteChegou(agora, proximoApelidoEm)) mandaProximoApelido(agora);
}

void TPonte::mandaProximoApelido(uint32_t agora) {
  apelidoPendente = false;
  ++apelidoTentado;
  if (apelidoTentado < configuracao.quantasReservas) {
    std::strcpy(apelido, configuracao.reservas[apelidoTentado]);
  } else {
    // Sem reserva livre: o principal com três algarismos no fim, no lugar
    // dos últimos se não couber.
    int n = static_cast<int>(std::strlen(configuracao.apelido));
    if (n > 9) n = 9;
    std::memcpy(apelido, configuracao.apelido, static_cast<size_t>(n));
    unsigned sorteado = sorteia() % 1000;
    apelido[n++] = static_cast<char>('0' + sorteado / 100);
    apelido[n++] = static_cast<char>('0' + sorteado / 10 % 10);
    apelido[n++] = static_cast<char>('0' + sorteado % 10);
    apelido[n] = 0;
  }
  if (relatos[relatoApelido].ocorre(agora)) contaUtf8(stdout, "ponte-irc: apelido em uso; tentando %s", apelido);
  enviaControle("NICK %s", apelido);
}

void TPonte::entraNoCanal(int k) {
  const TCanalPonte& c = configuracao.canais[k];
  if (c.chave[0] != 0) enviaControle("JOIN %s %s", c.nome, c.chave);
  else enviaControle("JOIN %s", c.nome);
}

void TPonte::trataNumerico(int codigo, const TMensagemIrc& m, uint32_t agora) {
  switch (codigo) {
    case 1:  // RPL_WELCOME: o apelido que valeu é o primeiro parâmetro
      if (estado == estadoPronto) return;  // repetido, não registra de novo
      if (configuracao.saslConta[0] != 0 && !saslAceito) {
        // Um servidor sem CAP registra sem perguntar: sem a conta, não.
        perdeRede(agora, "o servidor registrou sem SASL");
        return;
      }
      if (m.quantidade > 0 && !adotaApelido(m.parametros[0])) {
        perdeRede(agora, "o servidor deu \xc3\xa0 ponte um apelido inv\xc3\xa1lido");
        return;
      }
      estado = estadoPronto;
      apelidoPendente = false;
      falhasSeguidas = 0;
      contaUtf8(stdout, "ponte-irc: registrada como %s", apelido);
      for (int k = 0; k < configuracao.quantosCanais; ++k) entraNoCanal(k);
      return;
    case 5:
      trataIsupport(m);
      return;
    case 353: {  // RPL_NAMREPLY: eu = #canal :@ana +ze
      if (m.quantidade < 4) return;
      int k = canalChamado(m.parametros[2]);
      if (k < 0 || !canais[k].dentro || !canais[k].listando) return;
      const TTrecho& nomes = m.parametros[3];
      for (int i = 0; i < nomes.n;) {
        while (i < nomes.n && nomes.p[i] == ' ') ++i;
        int inicio = i;
        while (i < nomes.n && nomes.p[i] != ' ') ++i;
        // Os prefixos de modo (todos, com multi-prefix) não são do apelido.
        while (inicio < i && std::strchr(prefixosModo, nomes.p[inicio]) != nullptr) ++inicio;
        TTrecho nome = {nomes.p + inicio, i - inicio};
        // Com userhost-in-names viria ana!u@h: só o apelido.
        for (int j = 0; j < nome.n; ++j)
          if (nome.p[j] == '!') nome.n = j;
        if (nome.n > 0 && !ehEla(nome)) pessoaEntra(k, nome, false);
      }
      return;
    }
    case 366: {  // RPL_ENDOFNAMES
      if (m.quantidade < 2) return;
      int k = canalChamado(m.parametros[1]);
      if (k < 0 || !canais[k].dentro || !canais[k].listando) return;
      canais[k].listando = false;
      if (configuracao.canais[k].jogo) salaInteira(&ladoRobo, configuracao.canais[k].sala);
      return;
    }
    case 432:  // apelido inválido ou em uso: o próximo, só antes do registro
    case 433:
    case 436:
      if (estado == estadoRegistrando) tentaProximoApelido(agora);
      return;
    case 471: case 473: case 474: case 475: case 477: {  // não deu para entrar
      if (m.quantidade < 2) return;
      int k = canalChamado(m.parametros[1]);
      if (k < 0) return;
      if (canais[k].dentro) return;  // já está: o número não é desta entrada
      if (relatosCanal[k][relatoSemEntrada].ocorre(agora))
        contaUtf8(stdout, "ponte-irc: n\xc3\xa3o consegui entrar em %s (%d); tento de novo em %d s",
                  configuracao.canais[k].nome, codigo, configuracao.segundosVoltaKick);
      canais[k].voltaEm = agora + static_cast<uint32_t>(configuracao.segundosVoltaKick) * 1000;
      if (canais[k].voltaEm == 0) canais[k].voltaEm = 1;
      return;
    }
    case 903:  // SASL aceito
      if (!saslCredenciaisEnviadas || saslAceito) return;
      contaUtf8(stdout, "ponte-irc: SASL aceito");
      saslAceito = true;
      enviaControle("CAP END");
      return;
    case 902: case 904: case 905: case 906: case 908:
      perdeRede(agora, "o SASL falhou (conta ou senha?)");
      return;
    default:
      return;
  }
}

void TPonte::trataPrivmsg(const TMensagemIrc& m) {
  if (m.quantidade < 2 || m.apelido.n == 0 || ehEla(m.apelido)) return;
  // Só de pessoas (origem nick!user@host), nunca de um servidor.
  if (std::memchr(m.origem.p, '!', static_cast<size_t>(m.origem.n)) == nullptr) return;
  const TTrecho& alvo = m.parametros[0];
  const TTrecho& bruto = m.parametros[1];
  bool privado = ehEla(alvo);
  int k = privado ? -1 : canalChamado(alvo);
  if (!privado && (k < 0 || !canais[k].dentro)) return;
  char texto[maximoLinhaRobo];
  int n = textoIrcParaRobo(bruto.p, bruto.n, texto, 600);
  if (n < 0) return;  // CTCP
  int inicio = 0;
  while (inicio < n && texto[inicio] == ' ') ++inicio;
  if (inicio == n) return;  // só formatação ou brancos: não é resposta
  TPessoa* p = pessoaChamada(m.apelido);
  if (p == nullptr) return;  // não está em canal nenhum da ponte
  if (p->sala < 0) {
    const char* porque = nullptr;
    if (!podeJogar(p->apelido, p->tamanho, &porque) && !p->avisadaNome && porque != nullptr) {
      p->avisadaNome = true;
      avisaPessoa(p->apelido, p->tamanho, porque);
    }
    return;
  }
  const TCanalPonte& sala = configuracao.canais[p->sala];
  if (privado) {
    if (sala.entrada == entradaCanal) return;
  } else if (k != p->sala) {
    // Joga em outro canal: aqui só conversa.
    const TCanalPonte& aqui = configuracao.canais[k];
    if (aqui.jogo && aqui.entrada != entradaPrivado && !p->avisadaOutroCanal) {
      p->avisadaOutroCanal = true;
      char aviso[300];
      std::snprintf(aviso, sizeof aviso,
                    "Voc\xc3\xaa j\xc3\xa1 joga em %s: cada pessoa joga num canal s\xc3\xb3. Em %s o "
                    "rob\xc3\xb4 n\xc3\xa3o julga o que voc\xc3\xaa escreve.",
                    sala.nome, aqui.nome);
      avisaPessoa(p->apelido, p->tamanho, aviso);
    }
    return;
  } else if (sala.entrada == entradaPrivado) {
    return;
  }
  falaAoRobo(p->sala, p, texto + inicio, n - inicio);
}

// --- canais e pessoas -------------------------------------------------------

int TPonte::canalChamado(const TTrecho& nome) const {
  for (int k = 0; k < configuracao.quantosCanais; ++k) {
    const char* c = configuracao.canais[k].nome;
    if (mesmoNome(mapaCaixa, c, static_cast<int>(std::strlen(c)), nome.p, nome.n)) return k;
  }
  return -1;
}

bool TPonte::ehEla(const TTrecho& t) const {
  return mesmoNome(mapaCaixa, apelido, static_cast<int>(std::strlen(apelido)), t.p, t.n);
}

TPonte::TPessoa* TPonte::pessoaChamada(const TTrecho& t) {
  for (int i = 0; i < maximoPessoas; ++i) {
    TPessoa& p = pessoas[i];
    if (p.usada && mesmoNome(mapaCaixa, p.apelido, p.tamanho, t.p, t.n)) return &p;
  }
  return nullptr;
}

TPonte::TPessoa* TPonte::pessoaNova(const TTrecho& t) {
  // Um apelido com branco ou controle não é de pessoa (e quebraria linhas).
  if (t.n <= 0 || t.n >= maximoAlvoIrc || !nomeIrcSemSeparadores(t.p, t.n)) return nullptr;
  for (int i = 0; i < maximoPessoas; ++i) {
    TPessoa& p = pessoas[i];
    if (p.usada) continue;
    std::memset(&p, 0, sizeof p);
    p.usada = true;
    p.sala = -1;
    p.tamanho = t.n;
    std::memcpy(p.apelido, t.p, static_cast<size_t>(t.n));
    return &p;
  }
  // Mais gente que a tabela: quem não cabe só conversa. Conta uma vez.
  if (!tabelaCheiaContada) {
    tabelaCheiaContada = true;
    contaUtf8(stdout, "ponte-irc: mais de %d pessoas nos canais: as que passam disso n\xc3\xa3o jogam",
              maximoPessoas);
  }
  return nullptr;
}

int TPonte::pessoaDoRobo(const char* nome, int tamanho) const {
  for (int i = 0; i < maximoPessoas; ++i) {
    const TPessoa& p = pessoas[i];
    if (p.usada && p.sala >= 0 && p.tamanho == tamanho &&
        std::memcmp(p.apelido, nome, static_cast<size_t>(tamanho)) == 0)
      return i;
  }
  return -1;
}

bool TPonte::podeJogar(const char* nome, int tamanho, const char** porque) const {
  *porque = nullptr;
  switch (avaliaApelido(nome, tamanho)) {
    case apelidoLongo:
      *porque = "Seu apelido tem mais de 16 letras, e o rob\xc3\xb4 do jogo n\xc3\xa3o guarda "
                "nomes assim. Troque-o (/nick) por um mais curto para jogar.";
      return false;
    case apelidoEstranho:
      *porque = "Seu apelido tem letras fora do ASCII (acentos, por exemplo), e o rob\xc3\xb4 do "
                "jogo o veria diferente. Troque-o (/nick) para jogar.";
      return false;
    case apelidoJogavel:
      break;
  }
  for (int k = 0; k < configuracao.quantosCanais; ++k) {
    const char* sala = configuracao.canais[k].sala;
    if (mesmoNome(mapaCaixa, sala, static_cast<int>(std::strlen(sala)), nome, tamanho)) {
      *porque = "Seu apelido \xc3\xa9 igual ao nome de uma sala do jogo, e o rob\xc3\xb4 "
                "confundiria os dois. Troque-o (/nick) para jogar.";
      return false;
    }
  }
  return true;
}

void TPonte::avisaPessoa(const char* nome, int tamanho, const char* texto) {
  agenda(nome, tamanho, true, "", texto, static_cast<int>(std::strlen(texto)));
}

void TPonte::pontejaEntrada(int k) {
  if (relatosCanal[k][relatoEntrada].ocorre(relogioMilissegundos()))
    contaUtf8(stdout, "ponte-irc: entrou em %s (sala %s)", configuracao.canais[k].nome, configuracao.canais[k].sala);
  salaExiste(&ladoRobo, configuracao.canais[k].sala);
}

void TPonte::pontejaSaida(int k) {
  canais[k].dentro = false;
  canais[k].listando = false;
  // Quem jogava aqui sai com a sala; pode passar a jogar em outro canal.
  salaAcabou(&ladoRobo, configuracao.canais[k].sala);
  uint32_t bit = 1u << k;
  for (int i = 0; i < maximoPessoas; ++i) {
    TPessoa& p = pessoas[i];
    if (!p.usada || (p.canais & bit) == 0) continue;
    p.canais &= ~bit;
    if (p.sala == k) {
      descartaRetidas(p.apelido, p.tamanho);
      p.sala = -1;
      escolheSala(&p);
    }
    if (p.canais == 0) esquece(&p);
  }
}

void TPonte::escolheSala(TPessoa* p) {
  const char* porque;
  if (p->sala >= 0 || !podeJogar(p->apelido, p->tamanho, &porque)) return;
  for (int k = 0; k < configuracao.quantosCanais; ++k) {
    if ((p->canais & (1u << k)) == 0 || !configuracao.canais[k].jogo || !canais[k].dentro) continue;
    p->sala = k;
    jogadorEntrou(&ladoRobo, configuracao.canais[k].sala, p->apelido, p->tamanho);
    return;
  }
}

void TPonte::pessoaEntra(int k, const TTrecho& nome, bool explicita) {
  TPessoa* p = pessoaChamada(nome);
  if (p == nullptr) p = pessoaNova(nome);
  if (p == nullptr) return;
  p->canais |= 1u << k;
  if (!configuracao.canais[k].jogo) return;
  if (p->sala < 0) {
    const char* porque;
    if (!podeJogar(p->apelido, p->tamanho, &porque)) {
      if (explicita && !p->avisadaNome) {
        p->avisadaNome = true;
        avisaPessoa(p->apelido, p->tamanho, porque);
      }
      return;
    }
    escolheSala(p);
  }
}

void TPonte::pessoaSai(int k, const TTrecho& nome) {
  TPessoa* p = pessoaChamada(nome);
  if (p == nullptr) return;
  p->canais &= ~(1u << k);
  if (p->sala == k) {
    jogadorSaiu(&ladoRobo, configuracao.canais[k].sala, p->apelido, p->tamanho);
    descartaRetidas(p->apelido, p->tamanho);
    p->sala = -1;
    escolheSala(p);
  }
  if (p->canais == 0) esquece(p);
}

void TPonte::pessoaSaiDeTudo(const TTrecho& nome) {
  TPessoa* p = pessoaChamada(nome);
  if (p == nullptr) return;
  if (p->sala >= 0) {
    jogadorSaiu(&ladoRobo, configuracao.canais[p->sala].sala, p->apelido, p->tamanho);
    descartaRetidas(p->apelido, p->tamanho);
  }
  esquece(p);
}

void TPonte::esquece(TPessoa* p) { p->usada = false; }

void TPonte::pessoaTrocaNome(const TTrecho& velho, const TTrecho& novo) {
  TPessoa* p = pessoaChamada(velho);
  if (p == nullptr) return;
  bool valido = novo.n > 0 && novo.n < maximoAlvoIrc && nomeIrcSemSeparadores(novo.p, novo.n);
  if (!valido) {
    pessoaSaiDeTudo(velho);
    return;
  }
  // O nome novo já tinha dono: no IRC dois não têm o mesmo apelido, então
  // aquele saiu sem que a ponte soubesse. Sai agora, antes da troca, e o
  // robô nunca vê dois jogadores de um nome só.
  TPessoa* dono = pessoaChamada(novo);
  if (dono != nullptr && dono != p) pessoaSaiDeTudo(novo);
  char antigo[maximoAlvoIrc];
  int tamanhoAntigo = p->tamanho;
  std::memcpy(antigo, p->apelido, static_cast<size_t>(p->tamanho));
  std::memcpy(p->apelido, novo.p, static_cast<size_t>(novo.n));
  p->tamanho = novo.n;
  p->avisadaNome = false;
  const char* porque;
  bool pode = podeJogar(p->apelido, p->tamanho, &porque);
  if (p->sala >= 0) {
    const char* sala = configuracao.canais[p->sala].sala;
    if (pode) {
      jogadorTrocouNome(&ladoRobo, sala, antigo, tamanhoAntigo, p->apelido, p->tamanho);
      renomeiaRetidas(antigo, tamanhoAntigo, p->apelido, p->tamanho);
      return;
    }
    jogadorSaiu(&ladoRobo, sala, antigo, tamanhoAntigo);
    descartaRetidas(antigo, tamanhoAntigo);
    p->sala = -1;
  }
  if (pode) {
    escolheSala(p);
  } else if (porque != nullptr) {
    // Só avisa quem estava ou podia estar num canal de jogo.
    for (int k = 0; k < configuracao.quantosCanais; ++k) {
      if ((p->canais & (1u << k)) != 0 && configuracao.canais[k].jogo) {
        p->avisadaNome = true;
        avisaPessoa(p->apelido, p->tamanho, porque);
        break;
      }
    }
  }
}

// --- para o robô ------------------------------------------------------------


void TPonte::falaAoRobo(int k, const TPessoa* p, const char* texto, int tamanho) {
  if (!ladoRobo.temRobo()) return;
  bool segura = quantasRetidas > 0 || ladoRobo.atrasado() || agendaIrc.atrasada();
  if (!segura) {
    jogadorFalou(&ladoRobo, configuracao.canais[k].sala, p->apelido, p->tamanho, texto, tamanho);
    return;
  }
  if (quantasRetidas == maximoFalasRetidas) {
    // A fila das falas cheia: a mais nova some (o robô nunca a viu, então
    // nenhuma resposta se perde; a pessoa escreve de novo) e o registro conta.
    ++descartadasSemRelato;
    uint32_t agora = relogioMilissegundos();
    if (agora - ultimoRelatoDescarte > 10000) {
      // Quem atrasa: o robô, que não lê, ou o IRC, que não deixa sair.
      const char* quem = ladoRobo.atrasado() ? "o rob\xc3\xb4 n\xc3\xa3o l\xc3\xaa o que recebe"
                                            : "sa\xc3\xad" "da para o IRC atrasada";
      contaUtf8(stdout, "ponte-irc: %s: %d falas descartadas", quem, descartadasSemRelato);
      descartadasSemRelato = 0;
      ultimoRelatoDescarte = agora;
    }
    return;
  }
  TFalaRetida& r = retidas[(inicioRetidas + quantasRetidas) % maximoFalasRetidas];
  r.canal = k;
  r.tamanhoNome = p->tamanho;
  std::memcpy(r.nome, p->apelido, static_cast<size_t>(p->tamanho));
  r.tamanho = tamanho < static_cast<int>(sizeof r.texto) ? tamanho : static_cast<int>(sizeof r.texto);
  std::memcpy(r.texto, texto, static_cast<size_t>(r.tamanho));
  ++quantasRetidas;
}

void TPonte::soltaRetidas() {
  while (quantasRetidas > 0 && ladoRobo.temRobo() && !ladoRobo.atrasado() &&
         !agendaIrc.atrasada()) {
    TFalaRetida& r = retidas[inicioRetidas];
    inicioRetidas = (inicioRetidas + 1) % maximoFalasRetidas;
    --quantasRetidas;
    if (r.tamanhoNome == 0) continue;  // a pessoa saiu enquanto a fala esperava
    jogadorFalou(&ladoRobo, configuracao.canais[r.canal].sala, r.nome, r.tamanhoNome, r.texto, r.tamanho);
  }
}

void TPonte::renomeiaRetidas(const char* velho, int tamanhoVelho, const char* novo, int tamanhoNovo) {
  for (int i = 0; i < quantasRetidas; ++i) {
    TFalaRetida& r = retidas[(inicioRetidas + i) % maximoFalasRetidas];
    if (r.tamanhoNome == tamanhoVelho && std::memcmp(r.nome, velho, static_cast<size_t>(tamanhoVelho)) == 0) {
      std::memcpy(r.nome, novo, static_cast<size_t>(tamanhoNovo));
      r.tamanhoNome = tamanhoNovo;
    }
  }
}

void TPonte::descartaRetidas(const char* nome, int tamanho) {
  for (int i = 0; i < quantasRetidas; ++i) {
    TFalaRetida& r = retidas[(inicioRetidas + i) % maximoFalasRetidas];
    if (r.tamanhoNome == tamanho && std::memcmp(r.nome, nome, static_cast<size_t>(tamanho)) == 0)
      r.tamanhoNome = 0;
  }
}

void TPonte::roboEntrou() {
  quantasRetidas = 0;
  // A sala inteira de agora: cada canal, quem joga nele, e o jogo ligado
  // por último (assim o robô não cumprimenta cada um como recém-chegado).
  for (int k = 0; k < configuracao.quantosCanais; ++k) {
    if (!canais[k].dentro) continue;
    const TCanalPonte& c = configuracao.canais[k];
    salaExiste(&ladoRobo, c.sala);
    for (int i = 0; i < maximoPessoas; ++i) {
      const TPessoa& p = pessoas[i];
      if (p.usada && p.sala == k) jogadorEntrou(&ladoRobo, c.sala, p.apelido, p.tamanho);
    }
    if (c.jogo && !canais[k].listando) salaInteira(&ladoRobo, c.sala);
  }
}

void TPonte::roboSaiu(TSaidaRobo) {
  // O lado do robô já contou; o robô que voltar recebe tudo de novo.
  quantasRetidas = 0;
}

void TPonte::linhaDoRobo(const char* linha, int tamanho) {
  // "NOME TEXTO": o nome é uma sala (vai ao canal) ou um jogador.
  const char* texto;
  int nome = separaNome(linha, tamanho, &texto);
  int tamanhoTexto = static_cast<int>(linha + tamanho - texto);
  if (nome == 0 || tamanhoTexto <= 0) return;
  char utf8[2 * maximoLinhaRobo + 2];
  int n = latin1ParaUtf8(texto, tamanhoTexto, utf8, sizeof utf8);
  for (int k = 0; k < configuracao.quantosCanais; ++k) {
    const TCanalPonte& c = configuracao.canais[k];
    if (static_cast<int>(std::strlen(c.sala)) == nome &&
        std::memcmp(c.sala, linha, static_cast<size_t>(nome)) == 0) {
      if (canais[k].dentro)
        agenda(c.nome, static_cast<int>(std::strlen(c.nome)), false, "", utf8, n);
      return;
    }
  }
  int i = pessoaDoRobo(linha, nome);
  if (i < 0) return;
  const TPessoa& p = pessoas[i];
  const TCanalPonte& c = configuracao.canais[p.sala];
  switch (c.respostas) {
    case respostasAviso:
      agenda(p.apelido, p.tamanho, true, "", utf8, n);
      return;
    case respostasPrivado:
      agenda(p.apelido, p.tamanho, false, "", utf8, n);
      return;
    case respostasCanal: {
      char prefixo[maximoAlvoIrc + 4];
      std::snprintf(prefixo, sizeof prefixo, "%.*s: ", p.tamanho, p.apelido);
      agenda(c.nome, static_cast<int>(std::strlen(c.nome)), false, prefixo, utf8, n);
      return;
    }
  }
}

void TPonte::agenda(const char* alvo, int tamanhoAlvo, bool aviso, const char* prefixo,
                    const char* texto, int tamanho) {
  if (estado != estadoPronto) return;  // sem rede: a sala recomeça quando ela voltar
  // Não acontece com o freio da entrada (o robô só responde ao que recebe);
  // se acontecer, fica no registro, nunca em silêncio.
  if (!agendaIrc.acrescentaCortado(alvo, tamanhoAlvo, aviso, prefixo, texto, tamanho) &&
      relatos[relatoFilaCheia].ocorre(relogioMilissegundos()))
    contaUtf8(stdout, "ponte-irc: fila para o IRC cheia: uma resposta para %.*s n\xc3\xa3o saiu", tamanhoAlvo, alvo);
}
