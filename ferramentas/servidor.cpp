/*
 * Runs a chat room in one loop: roda waits on the robot side, the people's listening socket and
 * the occupied slots of conexoes, then reads, handles and writes what is ready. A person's text
 * goes from le through processaEntrada and trataLinha to trataApelido or trataPessoa, and reaches
 * the robot through paraRobo; the robot's lines return through linhaDoRobo and paraPessoa. Both
 * directions meet in the slots, where papel says who takes part. Code that finds a connection
 * finished only sets caiu, and recolhe closes it at the next turn. abre must succeed before roda
 * is called.
 */
#include "ferramentas/servidor.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "ferramentas/conversao.h"
#include "ferramentas/registro.h"
#include "plataforma/rede.h"
#include "plataforma/relogio.h"

namespace {

// Bytes that may wait for one person; when the queue refuses a line, paraPessoa marks that person
// as fallen.
const int capacidadeSaidaPessoa = 16384;

// O robô guarda 1022 caracteres por linha; o texto de uma pessoa fica bem
// abaixo disso, com o código, a sala e o apelido na frente.
const int maximoTexto = 400;
const int maximoLinhaPessoa = 1024;

// Já em UTF-8: vai direto ao socket, sem passar pela saída da conexão.
const char recusaCheio[] = "*** O servidor est\xc3\xa1 cheio; tente mais tarde.\r\n";

}  // namespace

// entrada works on the bytesEntrada array of the same object, so a TConexao must not be copied
// byte by byte. The output buffer is allocated only when novaConexao takes the slot, so free slots
// cost none.
TConexao::TConexao()
    : socket(-1), papel(papelLivre), caiu(false), indice(-1), tamanhoApelido(0),
      entrada(bytesEntrada, sizeof bytesEntrada, maximoLinhaPessoa), bytesSaida(nullptr),
      saida(nullptr) {
  apelido[0] = 0;
}

namespace {

TParametrosRobo parametrosRobo(const TConfiguracaoLocal& c) {
  TParametrosRobo p;
  p.programa = "servidor-local";
  p.sala = c.sala;
  p.senha = c.senha;
  p.mostraProtocolo = c.mostraProtocolo;
  return p;
}

}  // namespace

// parametrosRobo receives the member, not the argument, so the room and password it hands over
// live as long as the server. This needs configuracao to be declared before ladoRobo, because
// members are initialised in declaration order.
TServidorLocal::TServidorLocal(const TConfiguracaoLocal& configuracao_)
    : configuracao(configuracao_), ladoRobo(parametrosRobo(configuracao), this) {}

// Closes without farewell: neither the people nor the robot are told.
TServidorLocal::~TServidorLocal() {
  for (int i = 0; i < maximoConexoes; ++i)
    if (conexoes[i].papel != papelLivre) fecha(&conexoes[i]);
}

bool TServidorLocal::abre() {
  // Room for one turn's watches: one per connection slot, the rest for the robot side and the
  // people's listener.
  if (!ladoRobo.cria() || !espera.reserva(maximoConexoes + maximoCandidatos + 3)) {
    conta(stderr, "servidor-local: sem mem\xf3ria");
    return false;
  }
  int robo = criaServidor(configuracao.endereco, configuracao.portaRobo);
  if (robo < 0) {
    conta(stderr, "servidor-local: n\xe3o consigo escutar na porta do rob\xf4 %u: %s",
          configuracao.portaRobo, std::strerror(errno));
    return false;
  }
  ladoRobo.escuta(robo);
  int pessoas = criaServidor(configuracao.endereco, configuracao.portaPessoas);
  if (pessoas < 0) {
    conta(stderr, "servidor-local: n\xe3o consigo escutar na porta das pessoas %u: %s",
          configuracao.portaPessoas, std::strerror(errno));
    return false;
  }
  escutaPessoas.assume(pessoas);

  // The address is in network order, so its bytes in memory are already in printing order on any
  // machine: 127, 0, 0, 1. The ports come from the sockets because a configured port 0 lets the
  // system choose.
  const unsigned char* e = reinterpret_cast<const unsigned char*>(&configuracao.endereco);
  conta(stdout, "servidor-local: sala %s; rob\xf4 em %u.%u.%u.%u:%u; pessoas em %u.%u.%u.%u:%u",
        configuracao.sala, e[0], e[1], e[2], e[3], portaLocal(robo), e[0], e[1], e[2],
        e[3], portaLocal(pessoas));
  return true;
}

void TServidorLocal::roda() {
  // Held lines are already in memory, so no socket event would announce them; they must be tried
  // before the wait.
  for (;;) {
    // As linhas seguradas enquanto o robô estava atrasado andam agora.
    for (int i = 0; i < maximoConexoes; ++i)
      if (conexoes[i].papel != papelLivre && !conexoes[i].caiu) processaEntrada(&conexoes[i]);
    // Must precede the watch list, so that no fallen connection is waited on.
    recolhe();

    uint32_t agora = relogioMilissegundos();
    espera.limpa();
    ladoRobo.preparaEspera(&espera, agora);
    escutaPessoas.vigia(&espera, agora);
    for (int i = 0; i < maximoConexoes; ++i) {
      TConexao* c = &conexoes[i];
      // A slot that aceita fills later in this turn keeps -1, since its socket took no part in
      // this wait.
      c->indice = -1;
      if (c->papel == papelLivre) continue;
      // Reading is asked for only while the input has room, which stops a person whose lines are
      // held. Writing is asked for only with output pending; otherwise an idle writable socket
      // would wake the loop without pause.
      c->indice = espera.vigia(c->socket, c->entrada.livres() > 0, c->saida->pendentes() > 0);
    }
    int prazo = ladoRobo.prazo(agora);
    int pausa = escutaPessoas.prazo(agora);
    // Takes the sooner deadline, a negative one meaning none: -1 and 200 give 200, 50 and 200 give
    // 50.
    if (pausa >= 0 && (prazo < 0 || pausa < prazo)) prazo = pausa;
    // After a failed wait the readiness answers are not consulted; the turn starts over.
    if (espera.espera(prazo) < 0) continue;

    agora = relogioMilissegundos();
    ladoRobo.trataEspera(espera, agora);
    if (escutaPessoas.pronta(espera)) aceita(agora);
    for (int i = 0; i < maximoConexoes; ++i) {
      TConexao* c = &conexoes[i];
      if (c->papel != papelLivre && !c->caiu && espera.podeLer(c->indice)) le(c);
    }
    // Only those who had output pending before the wait are flushed here; replies queued for
    // others during this turn go out in the next one.
    for (int i = 0; i < maximoConexoes; ++i) {
      TConexao* c = &conexoes[i];
      if (c->papel != papelLivre && !c->caiu && espera.podeEscrever(c->indice) &&
          !c->saida->descarrega(c->socket))
        c->caiu = true;
    }
  }
}

// Returns null when there is no free slot or no memory, and the socket then stays with the caller.
// The slot is marked occupied only after both allocations succeed, so a half-built one is never
// seen.
TConexao* TServidorLocal::novaConexao(int socket, TPapel papel) {
  TConexao* livre = nullptr;
  for (int i = 0; i < maximoConexoes && livre == nullptr; ++i)
    if (conexoes[i].papel == papelLivre) livre = &conexoes[i];
  if (livre == nullptr) return nullptr;
  livre->bytesSaida = new (std::nothrow) char[capacidadeSaidaPessoa];
  if (livre->bytesSaida == nullptr) return nullptr;
  livre->saida = new (std::nothrow) TSaida(livre->bytesSaida, capacidadeSaidaPessoa);
  if (livre->saida == nullptr) {
    delete[] livre->bytesSaida;
    livre->bytesSaida = nullptr;
    return nullptr;
  }
  livre->socket = socket;
  livre->papel = papel;
  livre->caiu = false;
  // Slots are reused: bytes left by the previous occupant would otherwise become the newcomer's
  // first line.
  livre->entrada.esvazia();
  livre->tamanhoApelido = 0;
  livre->apelido[0] = 0;
  return livre;
}

// Takes connections until the listener has no more to give. The greeting is only queued here and
// leaves in a later write step.
void TServidorLocal::aceita(uint32_t agora) {
  for (;;) {
    uint32_t par = 0;
    int s = escutaPessoas.aceita(agora, &par, recusaCheio);
    if (s < 0) return;
    TConexao* c = novaConexao(s, papelVisitante);
    if (c == nullptr) {
      // Sem lugar: uma tentativa de explicar, e adeus.
      recusaConexao(s, recusaCheio);
      continue;
    }
    avisa(c, "*** Bem-vindo ao servidor local do jogo de digita\xe7\xe3o, sala %s.",
          configuracao.sala);
    avisa(c, "*** Qual \xe9 o seu apelido? (at\xe9 16 letras, sem espa\xe7os)");
  }
}

void TServidorLocal::le(TConexao* c) {
  // roda asks for reading only when there is free space; a read of zero bytes could return 0 and
  // look like a closed connection.
  int n = recebeSocket(c->socket, c->entrada.espaco(), c->entrada.livres());
  if (n == resultadoBloqueio) return;
  if (n <= 0) {
    c->caiu = true;
    return;
  }
  c->entrada.recebeu(n);
  processaEntrada(c);
}

void TServidorLocal::processaEntrada(TConexao* c) {
  // Enquanto o robô está atrasado, as linhas esperam na entrada; quem insiste
  // enche a sua e deixa de ser lido.
  char linha[maximoLinhaPessoa];
  int tamanho;
  // The delay is checked again before each line, because the line just handled may itself have put
  // the robot behind. tiraLinha comes last so that no line is removed and then left unhandled.
  while (!c->caiu && c->papel != papelLivre && !ladoRobo.atrasado() &&
         (tamanho = c->entrada.tiraLinha(linha)) >= 0)
    trataLinha(c, linha, tamanho);
}

// One line gets one treatment: the line that turns a visitor into a person is not also taken as
// chat.
void TServidorLocal::trataLinha(TConexao* c, const char* bruta, int tamanho) {
  char texto[maximoLinhaPessoa];
  int n = utf8ParaLatin1(bruta, tamanho, texto, sizeof texto);
  if (c->papel == papelVisitante) trataApelido(c, texto, n);
  else if (c->papel == papelPessoa) trataPessoa(c, texto, n);
}

// People already present are announced between S+ and S=; those who come later are announced by
// trataApelido. Visitors are left out until they have a nickname.
void TServidorLocal::roboEntrou() {
  paraRobo("S+%s", configuracao.sala);
  for (int i = 0; i < maximoConexoes; ++i)
    if (conexoes[i].papel == papelPessoa && !conexoes[i].caiu)
      paraRobo("U+%s %s", configuracao.sala, conexoes[i].apelido);
  paraRobo("S=%s", configuracao.sala);
  avisaOutros(nullptr, "*** O rob\xf4 entrou na sala.");
}

void TServidorLocal::roboSaiu(TSaidaRobo) {
  avisaOutros(nullptr, "*** O rob\xf4 saiu da sala; o jogo volta quando ele entrar de novo.");
}

// A line addressed to the room goes to all the people, one addressed to a nickname goes to that
// person, and one for an unknown name is dropped.
void TServidorLocal::linhaDoRobo(const char* linha, int tamanho) {
  const char* texto;
  int nome = separaNome(linha, tamanho, &texto);
  // What remains after the name: in a 12-byte line with texto at offset 5, 7 bytes.
  int tamanhoTexto = static_cast<int>(linha + tamanho - texto);
  if (nome == static_cast<int>(std::strlen(configuracao.sala)) &&
      std::memcmp(linha, configuracao.sala, static_cast<size_t>(nome)) == 0) {
    for (int i = 0; i < maximoConexoes; ++i)
      if (conexoes[i].papel == papelPessoa) paraPessoa(&conexoes[i], texto, tamanhoTexto);
    return;
  }
  TConexao* pessoa = pessoaChamada(linha, nome);
  if (pessoa != nullptr) paraPessoa(pessoa, texto, tamanhoTexto);
}

// O nome da sala também conta como ocupado: uma linha do robô que começa com
// ele iria para a sala inteira, nunca para a pessoa.
bool TServidorLocal::apelidoOcupado(const char* nome, int tamanho) {
  bool daSala = tamanho == static_cast<int>(std::strlen(configuracao.sala)) &&
                std::memcmp(nome, configuracao.sala, static_cast<size_t>(tamanho)) == 0;
  return daSala || pessoaChamada(nome, tamanho) != nullptr;
}

// Visitors are never found. A fallen person still is, so the nickname stays taken until recolhe
// has closed the slot and told the robot of the departure.
TConexao* TServidorLocal::pessoaChamada(const char* nome, int tamanho) {
  for (int i = 0; i < maximoConexoes; ++i) {
    TConexao* c = &conexoes[i];
    if (c->papel == papelPessoa && c->tamanhoApelido == tamanho &&
        std::memcmp(c->apelido, nome, static_cast<size_t>(tamanho)) == 0)
      return c;
  }
  return nullptr;
}

// Each refusal leaves the connection a visitor, so its next line is another attempt.
void TServidorLocal::trataApelido(TConexao* c, const char* apelido, int tamanho) {
  // Brancos em volta do apelido são do terminal, não do apelido.
  while (tamanho > 0 && apelido[0] == ' ') {
    ++apelido;
    --tamanho;
  }
  while (tamanho > 0 && apelido[tamanho - 1] == ' ') --tamanho;
  if (tamanho == 0) {
    avisa(c, "*** Qual \xe9 o seu apelido?");
    return;
  }
  if (!nomeValido(apelido, tamanho)) {
    avisa(c, "*** Apelido inv\xe1lido: de 1 a 16 letras, sem espa\xe7os. Qual \xe9 o seu apelido?");
    return;
  }
  if (apelidoOcupado(apelido, tamanho)) {
    avisa(c, "*** O apelido %.*s j\xe1 est\xe1 em uso. Qual \xe9 o seu apelido?", tamanho, apelido);
    return;
  }
  // The copy relies on nomeValido having limited the length to what the array holds.
  std::memcpy(c->apelido, apelido, static_cast<size_t>(tamanho));
  c->apelido[tamanho] = 0;
  c->tamanhoApelido = tamanho;
  c->papel = papelPessoa;
  avisa(c, "*** Ol\xe1, %s! Voc\xea est\xe1 na sala %s. Comandos: /nick NOVO, /quem, /sair.",
        c->apelido, configuracao.sala);
  avisaOutros(c, "*** %s entrou na sala.", c->apelido);
  // With no robot nothing is sent, and roboEntrou will announce this person later.
  if (ladoRobo.temRobo()) {
    paraRobo("U+%s %s", configuracao.sala, c->apelido);
  } else {
    avisa(c, "*** O rob\xf4 ainda n\xe3o chegou; o jogo come\xe7" "a quando ele entrar.");
  }
}

void TServidorLocal::trataPessoa(TConexao* c, const char* texto, int tamanho) {
  int inicio = 0;
  while (inicio < tamanho && texto[inicio] == ' ') ++inicio;
  if (inicio == tamanho) return;  // linha vazia: um Enter a mais não é resposta
  if (texto[inicio] == '/') {
    const char* comando = texto + inicio;
    int resto = tamanho - inicio;
    // The character after the command must be a space or the end, so "/nickel" gets the help text.
    if (resto >= 5 && std::memcmp(comando, "/nick", 5) == 0 && (resto == 5 || comando[5] == ' ')) {
      // Trims both ends: for "/nick  Ana " with two spaces inside, resto is 11, p stops at 7 and
      // fim at 10, leaving the 3 letters.
      int p = 5;
      while (p < resto && comando[p] == ' ') ++p;
      int fim = resto;
      while (fim > p && comando[fim - 1] == ' ') --fim;
      trocaApelido(c, comando + p, fim - p);
    } else if (resto >= 5 && std::memcmp(comando, "/quem", 5) == 0) {
      listaPessoas(c);
    } else if (resto >= 5 && std::memcmp(comando, "/sair", 5) == 0) {
      avisa(c, "*** At\xe9 logo, %s.", c->apelido);
      // The last chance to deliver the goodbye: once caiu is set, roda no longer writes to this
      // connection and fecha discards what is pending.
      c->saida->descarrega(c->socket);
      c->caiu = true;
    } else {
      avisa(c, "*** Comandos: /nick NOVO (troca o apelido), /quem (quem est\xe1 na sala), "
               "/sair.");
    }
    return;
  }
  if (!ladoRobo.temRobo()) {
    avisa(c, "*** O rob\xf4 n\xe3o est\xe1 na sala agora.");
    return;
  }
  tamanho -= inicio;
  // The text is already Latin-1, one byte per character, so the cut cannot split one. With 450
  // bytes and 3 leading spaces, 447 remain and 400 go.
  if (tamanho > maximoTexto) tamanho = maximoTexto;
  paraRobo("Um%s %s %.*s", configuracao.sala, c->apelido, tamanho, texto + inicio);
}

void TServidorLocal::trocaApelido(TConexao* c, const char* novo, int tamanho) {
  if (!nomeValido(novo, tamanho)) {
    avisa(c, "*** Apelido inv\xe1lido: de 1 a 16 letras, sem espa\xe7os. Use /nick NOVO.");
    return;
  }
  if (apelidoOcupado(novo, tamanho)) {
    avisa(c, "*** O apelido %.*s j\xe1 est\xe1 em uso.", tamanho, novo);
    return;
  }
  char velho[maximoNome + 1];
  // Saved before being overwritten, because the room and the robot are told both names.
  std::memcpy(velho, c->apelido, sizeof velho);
  std::memcpy(c->apelido, novo, static_cast<size_t>(tamanho));
  c->apelido[tamanho] = 0;
  c->tamanhoApelido = tamanho;
  avisa(c, "*** Agora voc\xea \xe9 %s.", c->apelido);
  avisaOutros(c, "*** %s agora \xe9 %s.", velho, c->apelido);
  paraRobo("Ua%s %s %s", configuracao.sala, velho, c->apelido);
}

void TServidorLocal::listaPessoas(TConexao* c) {
  char lista[400];
  int n = 0;
  for (int i = 0; i < maximoConexoes; ++i) {
    if (conexoes[i].papel != papelPessoa) continue;
    int escrito = std::snprintf(lista + n, sizeof lista - static_cast<size_t>(n), "%s%s",
                                n > 0 ? ", " : "", conexoes[i].apelido);
    // snprintf returns the length it wanted, not what it wrote. With n at 395, ", Maria" needs 7,
    // and 402 does not fit in 400: the loop stops and the terminator below, at 395, removes the
    // partial name.
    if (escrito < 0 || n + escrito >= static_cast<int>(sizeof lista)) break;
    n += escrito;
  }
  lista[n] = 0;
  avisa(c, "*** Na sala %s: %s%s.", configuracao.sala, lista,
        ladoRobo.temRobo() ? " e o rob\xf4" : "; o rob\xf4 n\xe3o est\xe1");
}

void TServidorLocal::recolhe() {
  // Fechar uma pessoa avisa as outras, e um aviso pode derrubar outra pessoa
  // lenta: repete até ninguém mais cair.
  bool houve = true;
  // It ends because each repeated pass has closed at least one connection and nothing here fills a
  // slot.
  while (houve) {
    houve = false;
    for (int i = 0; i < maximoConexoes; ++i) {
      TConexao* c = &conexoes[i];
      if (c->papel == papelLivre || !c->caiu) continue;
      houve = true;
      TPapel papel = c->papel;
      char apelido[maximoNome + 1];
      std::memcpy(apelido, c->apelido, sizeof apelido);
      // Closed before the notices, so the one leaving is no longer among the recipients; papel and
      // the nickname were copied because the slot is now free. Visitors go silently, as nobody was
      // told they came.
      fecha(c);
      if (papel == papelPessoa) {
        avisaOutros(nullptr, "*** %s saiu da sala.", apelido);
        paraRobo("U-%s %s", configuracao.sala, apelido);
      }
    }
  }
}

// Unsent output is lost. The queue goes before the buffer it works on, and the slot returns to the
// state novaConexao looks for.
void TServidorLocal::fecha(TConexao* c) {
  fechaSocket(c->socket);
  delete c->saida;
  delete[] c->bytesSaida;
  c->saida = nullptr;
  c->bytesSaida = nullptr;
  c->socket = -1;
  c->papel = papelLivre;
  c->caiu = false;
}

// Does nothing without a robot, so callers such as recolhe and trocaApelido need not ask first.
void TServidorLocal::paraRobo(const char* formato, ...) {
  if (!ladoRobo.temRobo()) return;
  char linha[maximoLinhaRobo];
  va_list argumentos;
  va_start(argumentos, formato);
  int n = formataCortado(linha, sizeof linha, formato, argumentos);
  va_end(argumentos);
  if (n >= 0) ladoRobo.enviaAoRobo(linha, n);
}

void TServidorLocal::paraPessoa(TConexao* c, const char* texto, int tamanho) {
  if (c->caiu) return;
  char utf8[2 * maximoLinhaRobo + 3];
  // A Latin-1 byte becomes at most two in UTF-8, hence the doubled buffer; the 2 held back are for
  // CR and LF. "Olá" is 3 bytes here, 4 converted and 6 sent.
  int n = latin1ParaUtf8(texto, tamanho, utf8, sizeof utf8 - 2);
  utf8[n] = '\r';
  utf8[n + 1] = '\n';
  // Quem não lê o que recebe cai: a sala não espera por ninguém.
  if (!c->saida->acrescenta(utf8, n + 2)) c->caiu = true;
}

void TServidorLocal::avisa(TConexao* c, const char* formato, ...) {
  char texto[600];
  va_list argumentos;
  va_start(argumentos, formato);
  int n = formataCortado(texto, sizeof texto, formato, argumentos);
  va_end(argumentos);
  if (n < 0) return;
  paraPessoa(c, texto, n);
}

// Formats once and sends to people only, not to visitors; a null exceto leaves nobody out. Those
// who have fallen are skipped by paraPessoa.
void TServidorLocal::avisaOutros(const TConexao* exceto, const char* formato, ...) {
  char texto[600];
  va_list argumentos;
  va_start(argumentos, formato);
  int n = formataCortado(texto, sizeof texto, formato, argumentos);
  va_end(argumentos);
  if (n < 0) return;
  for (int i = 0; i < maximoConexoes; ++i)
    if (conexoes[i].papel == papelPessoa && &conexoes[i] != exceto)
      paraPessoa(&conexoes[i], texto, n);
}
