#include "ferramentas/servidor.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "ferramentas/conversao.h"
#include "plataforma/rede.h"

namespace {

// O robô recebe tudo o que as pessoas fazem; a folga dele é maior, e as
// pessoas só são lidas enquanto sobra esta reserva, de modo que os avisos de
// saída ("U-") sempre cabem.
const int capacidadeSaidaRobo = 65536;
const int capacidadeSaidaPessoa = 16384;
const int reservaRobo = 8192;

// O robô guarda 1022 caracteres por linha; o texto de uma pessoa fica bem
// abaixo disso, com o código, a sala e o apelido na frente.
const int maximoTexto = 400;
const int maximoLinhaRobo = 1024;

// vsnprintf cortado ao buffer: devolve quantos caracteres ficaram nele, ou -1.
int formataCortado(char* texto, int capacidade, const char* formato, va_list argumentos) {
  int n = std::vsnprintf(texto, static_cast<size_t>(capacidade), formato, argumentos);
  if (n < 0) return -1;
  return n < capacidade ? n : capacidade - 1;
}

// Uma linha para o terminal de quem roda o servidor: o texto é Latin-1 como
// todo o resto, e o terminal é UTF-8.
void conta(FILE* fluxo, const char* formato, ...) __attribute__((format(printf, 2, 3)));
void conta(FILE* fluxo, const char* formato, ...) {
  char texto[1200];
  va_list argumentos;
  va_start(argumentos, formato);
  int n = formataCortado(texto, sizeof texto, formato, argumentos);
  va_end(argumentos);
  if (n < 0) return;
  char utf8[2 * sizeof texto + 2];
  int m = latin1ParaUtf8(texto, n, utf8, sizeof utf8 - 1);
  utf8[m] = '\n';
  utf8[m + 1] = 0;
  std::fputs(utf8, fluxo);
  std::fflush(fluxo);
}

// Linha da entrada, sem o LF e sem o CR que o precede.
int semCr(const char* linha, int tamanho) {
  if (tamanho > 0 && linha[tamanho - 1] == '\r') --tamanho;
  return tamanho;
}

}  // namespace

TServidorLocal::TServidorLocal(const TConfiguracaoLocal& configuracao_)
    : configuracao(configuracao_), escutaRobo(-1), escutaPessoas(-1), robo(nullptr) {
  for (int i = 0; i < maximoConexoes; ++i) {
    conexoes[i].papel = papelLivre;
    conexoes[i].socket = -1;
    conexoes[i].bytesSaida = nullptr;
    conexoes[i].saida = nullptr;
  }
}

TServidorLocal::~TServidorLocal() {
  for (int i = 0; i < maximoConexoes; ++i)
    if (conexoes[i].papel != papelLivre) fecha(&conexoes[i]);
  fechaSocket(escutaRobo);
  fechaSocket(escutaPessoas);
}

bool TServidorLocal::abre() {
  escutaRobo = criaServidor(configuracao.endereco, configuracao.portaRobo);
  if (escutaRobo < 0) {
    conta(stderr, "servidor-local: n\xe3o consigo escutar na porta do rob\xf4 %u: %s",
          configuracao.portaRobo, std::strerror(errno));
    return false;
  }
  escutaPessoas = criaServidor(configuracao.endereco, configuracao.portaPessoas);
  if (escutaPessoas < 0) {
    conta(stderr, "servidor-local: n\xe3o consigo escutar na porta das pessoas %u: %s",
          configuracao.portaPessoas, std::strerror(errno));
    return false;
  }
  // Escuta não bloqueante: uma conexão que desiste entre a espera e o accept
  // não pode prender o laço.
  socketNaoBloqueante(escutaRobo);
  socketNaoBloqueante(escutaPessoas);

  const unsigned char* e = reinterpret_cast<const unsigned char*>(&configuracao.endereco);
  conta(stdout, "servidor-local: sala %s; rob\xf4 em %u.%u.%u.%u:%u; pessoas em %u.%u.%u.%u:%u",
        configuracao.sala, e[0], e[1], e[2], e[3], portaLocal(escutaRobo), e[0], e[1], e[2],
        e[3], portaLocal(escutaPessoas));
  return true;
}

void TServidorLocal::roda() {
  for (;;) {
    for (int i = 0; i < maximoConexoes; ++i)
      if (conexoes[i].papel != papelLivre && !conexoes[i].caiu) processaEntrada(&conexoes[i]);
    recolhe();

    TConjuntoSockets leitura;
    TConjuntoSockets escrita;
    limpaConjunto(&leitura);
    limpaConjunto(&escrita);
    incluiConjunto(&leitura, escutaRobo);
    incluiConjunto(&leitura, escutaPessoas);
    for (int i = 0; i < maximoConexoes; ++i) {
      TConexao* c = &conexoes[i];
      if (c->papel == papelLivre) continue;
      if (c->tamanhoEntrada < capacidadeEntrada) incluiConjunto(&leitura, c->socket);
      if (c->saida->pendentes() > 0) incluiConjunto(&escrita, c->socket);
    }
    if (esperaSockets(&leitura, &escrita, -1, 0) < 0) continue;

    if (estaNoConjunto(&leitura, escutaRobo)) aceita(escutaRobo, true);
    if (estaNoConjunto(&leitura, escutaPessoas)) aceita(escutaPessoas, false);
    for (int i = 0; i < maximoConexoes; ++i) {
      TConexao* c = &conexoes[i];
      if (c->papel != papelLivre && !c->caiu && estaNoConjunto(&leitura, c->socket)) le(c);
    }
    for (int i = 0; i < maximoConexoes; ++i) {
      TConexao* c = &conexoes[i];
      if (c->papel != papelLivre && !c->caiu && estaNoConjunto(&escrita, c->socket) &&
          !c->saida->descarrega(c->socket))
        c->caiu = true;
    }
  }
}

TConexao* TServidorLocal::novaConexao(int socket, TPapel papel) {
  int candidatos = 0;
  TConexao* livre = nullptr;
  for (int i = 0; i < maximoConexoes; ++i) {
    if (conexoes[i].papel == papelCandidato) ++candidatos;
    if (conexoes[i].papel == papelLivre && livre == nullptr) livre = &conexoes[i];
  }
  if (livre == nullptr || (papel == papelCandidato && candidatos >= maximoCandidatos))
    return nullptr;
  int capacidade = papel == papelCandidato ? capacidadeSaidaRobo : capacidadeSaidaPessoa;
  livre->bytesSaida = new (std::nothrow) char[capacidade];
  if (livre->bytesSaida == nullptr) return nullptr;
  livre->saida = new (std::nothrow) TSaida(livre->bytesSaida, capacidade);
  if (livre->saida == nullptr) {
    delete[] livre->bytesSaida;
    livre->bytesSaida = nullptr;
    return nullptr;
  }
  livre->socket = socket;
  livre->papel = papel;
  livre->caiu = false;
  livre->descartando = false;
  livre->tamanhoEntrada = 0;
  livre->tamanhoApelido = 0;
  livre->apelido[0] = 0;
  return livre;
}

void TServidorLocal::aceita(int escuta, bool ehRobo) {
  for (;;) {
    int s = aceitaConexao(escuta);
    if (s < 0) return;  // nada mais à espera (ou falha passageira)
    if (!socketNaoBloqueante(s)) {
      fechaSocket(s);
      continue;
    }
    TConexao* c = novaConexao(s, ehRobo ? papelCandidato : papelVisitante);
    if (c == nullptr) {
      // Sem lugar: uma tentativa de explicar, e adeus.
      if (!ehRobo) {
        // Já em UTF-8: vai direto ao socket, sem passar pela saída da conexão.
        const char recusa[] = "*** O servidor est\xc3\xa1 cheio; tente mais tarde.\r\n";
        enviaSocket(s, recusa, static_cast<int>(sizeof recusa - 1));
      }
      fechaSocket(s);
      continue;
    }
    if (!ehRobo) {
      avisa(c, "*** Bem-vindo ao servidor local do jogo de digita\xe7\xe3o, sala %s.",
            configuracao.sala);
      avisa(c, "*** Qual \xe9 o seu apelido? (at\xe9 16 letras, sem espa\xe7os)");
    }
  }
}

void TServidorLocal::le(TConexao* c) {
  int n = recebeSocket(c->socket, c->entrada + c->tamanhoEntrada,
                       capacidadeEntrada - c->tamanhoEntrada);
  if (n == resultadoBloqueio) return;
  if (n <= 0) {
    c->caiu = true;
    return;
  }
  if (c->descartando) {
    // Ainda o resto de uma linha longa demais: só o que vem depois do LF conta.
    char* lf = static_cast<char*>(std::memchr(c->entrada + c->tamanhoEntrada, '\n', n));
    if (lf == nullptr) return;
    int resto = n - static_cast<int>(lf + 1 - (c->entrada + c->tamanhoEntrada));
    std::memmove(c->entrada + c->tamanhoEntrada, lf + 1, static_cast<size_t>(resto));
    n = resto;
    c->descartando = false;
  }
  c->tamanhoEntrada += n;
  processaEntrada(c);
}

bool TServidorLocal::podeProcessar(const TConexao* c) const {
  if (c->papel == papelRobo || c->papel == papelCandidato) return true;
  return robo == nullptr || robo->saida->livres() >= reservaRobo;
}

void TServidorLocal::processaEntrada(TConexao* c) {
  // O robô tem linhas mais longas que as pessoas; um candidato, só a de entrada.
  int maximo = c->papel == papelRobo || c->papel == papelCandidato ? maximoLinhaRobo
                                                                    : capacidadeEntrada;
  while (!c->caiu && c->papel != papelLivre && c->tamanhoEntrada > 0 && podeProcessar(c)) {
    char* lf = static_cast<char*>(std::memchr(c->entrada, '\n', c->tamanhoEntrada));
    int tamanho;
    int consumidos;
    if (lf != nullptr) {
      consumidos = static_cast<int>(lf - c->entrada) + 1;
      tamanho = consumidos - 1 < maximo ? consumidos - 1 : maximo;
    } else if (c->tamanhoEntrada >= maximo) {
      // Longa demais e ainda sem fim: vale o começo, o resto até o LF some.
      tamanho = maximo;
      consumidos = c->tamanhoEntrada;
      c->descartando = true;
    } else {
      return;  // linha incompleta: espera o resto
    }
    // Copia a linha antes de tirá-la do buffer: tratar a linha pode fechar c.
    char linha[capacidadeEntrada];
    std::memcpy(linha, c->entrada, static_cast<size_t>(tamanho));
    std::memmove(c->entrada, c->entrada + consumidos,
                 static_cast<size_t>(c->tamanhoEntrada - consumidos));
    c->tamanhoEntrada -= consumidos;
    trataLinha(c, linha, semCr(linha, tamanho));
  }
}

void TServidorLocal::trataLinha(TConexao* c, const char* bruta, int tamanho) {
  switch (c->papel) {
    case papelCandidato:
      trataLogin(c, bruta, tamanho);
      return;
    case papelRobo:
      trataLinhaRobo(bruta, tamanho);
      return;
    case papelVisitante:
    case papelPessoa: {
      char texto[capacidadeEntrada];
      int n = utf8ParaLatin1(bruta, tamanho, texto, sizeof texto);
      if (c->papel == papelVisitante) trataApelido(c, texto, n);
      else trataPessoa(c, texto, n);
      return;
    }
    case papelLivre:
      return;
  }
}

void TServidorLocal::trataLogin(TConexao* c, const char* linha, int tamanho) {
  if (configuracao.mostraProtocolo) {
    // A senha não vai para a tela: quem aprende o protocolo vê só a forma.
    char visivel[100];
    std::snprintf(visivel, sizeof visivel, "#bot %s ***", configuracao.sala);
    mostra("do rob\xf4:     ", visivel, static_cast<int>(std::strlen(visivel)));
  }
  if (!confereLogin(linha, tamanho, configuracao.sala, configuracao.senha)) {
    conta(stdout, "servidor-local: rob\xf4 recusado (sala ou senha erradas)");
    c->caiu = true;
    return;
  }
  if (robo != nullptr) {
    conta(stdout, "servidor-local: rob\xf4 recusado (a sala j\xe1 tem um)");
    c->caiu = true;
    return;
  }
  c->papel = papelRobo;
  robo = c;
  conta(stdout, "servidor-local: rob\xf4 entrou");
  anunciaSalaAoRobo();
  avisaOutros(nullptr, "*** O rob\xf4 entrou na sala.");
}

void TServidorLocal::anunciaSalaAoRobo() {
  char linha[100];
  int n = std::snprintf(linha, sizeof linha, "S+%s", configuracao.sala);
  paraRobo(linha, n);
  for (int i = 0; i < maximoConexoes; ++i) {
    if (conexoes[i].papel != papelPessoa || conexoes[i].caiu) continue;
    n = std::snprintf(linha, sizeof linha, "U+%s %s", configuracao.sala, conexoes[i].apelido);
    paraRobo(linha, n);
  }
  n = std::snprintf(linha, sizeof linha, "S=%s", configuracao.sala);
  paraRobo(linha, n);
}

void TServidorLocal::trataLinhaRobo(const char* linha, int tamanho) {
  mostra("do rob\xf4:     ", linha, tamanho);
  const char* texto;
  int nome = separaNome(linha, tamanho, &texto);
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

TConexao* TServidorLocal::pessoaChamada(const char* nome, int tamanho) {
  for (int i = 0; i < maximoConexoes; ++i) {
    TConexao* c = &conexoes[i];
    if (c->papel == papelPessoa && c->tamanhoApelido == tamanho &&
        std::memcmp(c->apelido, nome, static_cast<size_t>(tamanho)) == 0)
      return c;
  }
  return nullptr;
}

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
  std::memcpy(c->apelido, apelido, static_cast<size_t>(tamanho));
  c->apelido[tamanho] = 0;
  c->tamanhoApelido = tamanho;
  c->papel = papelPessoa;
  avisa(c, "*** Ol\xe1, %s! Voc\xea est\xe1 na sala %s. Comandos: /nick NOVO, /quem, /sair.",
        c->apelido, configuracao.sala);
  avisaOutros(c, "*** %s entrou na sala.", c->apelido);
  if (robo != nullptr) {
    char linha[100];
    int n = std::snprintf(linha, sizeof linha, "U+%s %s", configuracao.sala, c->apelido);
    paraRobo(linha, n);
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
    if (resto >= 5 && std::memcmp(comando, "/nick", 5) == 0 && (resto == 5 || comando[5] == ' ')) {
      int p = 5;
      while (p < resto && comando[p] == ' ') ++p;
      int fim = resto;
      while (fim > p && comando[fim - 1] == ' ') --fim;
      trocaApelido(c, comando + p, fim - p);
    } else if (resto >= 5 && std::memcmp(comando, "/quem", 5) == 0) {
      listaPessoas(c);
    } else if (resto >= 5 && std::memcmp(comando, "/sair", 5) == 0) {
      avisa(c, "*** At\xe9 logo, %s.", c->apelido);
      c->saida->descarrega(c->socket);
      c->caiu = true;
    } else {
      avisa(c, "*** Comandos: /nick NOVO (troca o apelido), /quem (quem est\xe1 na sala), "
               "/sair.");
    }
    return;
  }
  if (robo == nullptr) {
    avisa(c, "*** O rob\xf4 n\xe3o est\xe1 na sala agora.");
    return;
  }
  tamanho -= inicio;
  if (tamanho > maximoTexto) tamanho = maximoTexto;
  char linha[maximoTexto + 100];
  int n = std::snprintf(linha, sizeof linha, "Um%s %s %.*s", configuracao.sala, c->apelido,
                        tamanho, texto + inicio);
  paraRobo(linha, n);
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
  std::memcpy(velho, c->apelido, sizeof velho);
  std::memcpy(c->apelido, novo, static_cast<size_t>(tamanho));
  c->apelido[tamanho] = 0;
  c->tamanhoApelido = tamanho;
  avisa(c, "*** Agora voc\xea \xe9 %s.", c->apelido);
  avisaOutros(c, "*** %s agora \xe9 %s.", velho, c->apelido);
  if (robo != nullptr) {
    char linha[100];
    int n = std::snprintf(linha, sizeof linha, "Ua%s %s %s", configuracao.sala, velho,
                          c->apelido);
    paraRobo(linha, n);
  }
}

void TServidorLocal::listaPessoas(TConexao* c) {
  char lista[400];
  int n = 0;
  for (int i = 0; i < maximoConexoes; ++i) {
    if (conexoes[i].papel != papelPessoa) continue;
    int escrito = std::snprintf(lista + n, sizeof lista - static_cast<size_t>(n), "%s%s",
                                n > 0 ? ", " : "", conexoes[i].apelido);
    if (escrito < 0 || n + escrito >= static_cast<int>(sizeof lista)) break;
    n += escrito;
  }
  lista[n] = 0;
  avisa(c, "*** Na sala %s: %s%s.", configuracao.sala, lista,
        robo != nullptr ? " e o rob\xf4" : "; o rob\xf4 n\xe3o est\xe1");
}

void TServidorLocal::recolhe() {
  // Fechar uma pessoa avisa as outras, e um aviso pode derrubar outra pessoa
  // lenta: repete até ninguém mais cair.
  bool houve = true;
  while (houve) {
    houve = false;
    for (int i = 0; i < maximoConexoes; ++i) {
      TConexao* c = &conexoes[i];
      if (c->papel == papelLivre || !c->caiu) continue;
      houve = true;
      TPapel papel = c->papel;
      char apelido[maximoNome + 1];
      std::memcpy(apelido, c->apelido, sizeof apelido);
      fecha(c);
      if (papel == papelRobo) {
        conta(stdout, "servidor-local: rob\xf4 saiu");
        avisaOutros(nullptr, "*** O rob\xf4 saiu da sala; o jogo volta quando ele entrar de novo.");
      } else if (papel == papelPessoa) {
        avisaOutros(nullptr, "*** %s saiu da sala.", apelido);
        if (robo != nullptr) {
          char linha[100];
          int n = std::snprintf(linha, sizeof linha, "U-%s %s", configuracao.sala, apelido);
          paraRobo(linha, n);
        }
      }
    }
  }
}

void TServidorLocal::fecha(TConexao* c) {
  if (c == robo) robo = nullptr;
  fechaSocket(c->socket);
  delete c->saida;
  delete[] c->bytesSaida;
  c->saida = nullptr;
  c->bytesSaida = nullptr;
  c->socket = -1;
  c->papel = papelLivre;
  c->caiu = false;
}

void TServidorLocal::paraRobo(const char* linha, int tamanho) {
  if (robo == nullptr || robo->caiu) return;
  if (tamanho > maximoLinhaRobo - 2) tamanho = maximoLinhaRobo - 2;
  mostra("para o rob\xf4: ", linha, tamanho);
  char completa[maximoLinhaRobo];
  std::memcpy(completa, linha, static_cast<size_t>(tamanho));
  completa[tamanho] = '\r';
  completa[tamanho + 1] = '\n';
  // Um robô que deixou 64 KiB sem ler não acompanha mais a sala: melhor que
  // entre de novo e receba a sala inteira outra vez.
  if (!robo->saida->acrescenta(completa, tamanho + 2)) robo->caiu = true;
}

void TServidorLocal::paraPessoa(TConexao* c, const char* texto, int tamanho) {
  if (c->caiu) return;
  char utf8[2 * maximoLinhaRobo + 3];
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

void TServidorLocal::mostra(const char* prefixo, const char* linha, int tamanho) {
  if (configuracao.mostraProtocolo) conta(stdout, "%s%.*s", prefixo, tamanho, linha);
}
