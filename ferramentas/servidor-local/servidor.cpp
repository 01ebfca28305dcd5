#include "ferramentas/servidor-local/servidor.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "bot/texto.h"
#include "ferramentas/comum/conversao.h"
#include "ferramentas/comum/protocolo_robo.h"
#include "ferramentas/comum/registro.h"
#include "plataforma/erro.h"
#include "plataforma/processo.h"
#include "plataforma/rede.h"
#include "plataforma/relogio.h"

namespace {

const int maximoLinhaPessoa = 1024;

// Uma linha de aviso cabe folgada num terminal e na saída de uma pessoa.
const int larguraAviso = 400;

static_assert(tetoConexoes * (2 * maximoNome + 2) * (larguraAviso + 8) / larguraAviso <
                  capacidadeSaidaPessoa,
              "a resposta de /quem tem de caber na saida de uma pessoa");

// O que o sistema pode guardar a caminho de cada pessoa, além da saída
// dela: sem teto a fila do sistema cresce até megabytes para quem não lê, e
// é ela, não a saída, que segura a memória. Com ela pequena, quem não lê cai
// pela saída cheia depois de uns 48 KiB mais isto.
const int filaSistemaPessoa = 16384;

// Os descritores que não são de pessoas: entrada, saída e erro padrão, as
// duas escutas, a reserva, o robô e os candidatos, e folga para o que o
// processo tenha herdado.
const int descritoresDeFora = 3 + 2 + 1 + 1 + maximoCandidatos + 6;

// Já em UTF-8: vai direto ao socket, sem passar pela saída da conexão.
const char recusaCheio[] = "*** O servidor est\xc3\xa1 cheio; tente mais tarde.\r\n";

// Um pedido de término que chegue entre a conferência e a espera acorda o
// laço no máximo nisto, mesmo sem nada para fazer.
const int esperaMaximaMs = 1000;

}  // namespace

TConexao::TConexao()
    : socket(-1), papel(papelLivre), caiu(false), indice(-1), chegada(0), ordem(0),
      tamanhoApelido(0),
      tamanhoSegurado(-1), entrada(bytesEntrada, sizeof bytesEntrada, maximoLinhaPessoa) {
  apelido[0] = 0;
}

TServidorLocal::TServidorLocal(const TConfiguracaoLocal& configuracao_)
    : configuracao(configuracao_),
      ladoRobo({"servidor-local", configuracao.sala, configuracao.senha, configuracao.mostraProtocolo}, this),
      maximoConexoes(0), maximoVisitantes(0), visitantes(0), chegadas(0), segurando(false),
      aberturasMudas(0), orcamento{tetoSaidasGrandes, 0}, conexoes(nullptr) {
  // Os apelidos se comparam com a dobra de caixa do robô.
  montaTabelaCaixa();
}

TServidorLocal::~TServidorLocal() {
  for (int i = 0; i < maximoConexoes; ++i)
    if (conexoes[i].papel != papelLivre) fecha(&conexoes[i]);
  delete[] conexoes;
}

int TServidorLocal::escutaNaPorta(uint16_t porta, const char* qual) {
  int s = criaServidor(configuracao.endereco, porta);
  if (s < 0)
    conta(stderr, "servidor-local: n\xe3o consigo escutar na porta %s %u: %s", qual, porta, textoErro(errno));
  return s;
}

bool TServidorLocal::abre() {
  // Cada pessoa é um descritor: os lugares cabem no limite do processo.
  int limite = limiteSockets();
  maximoConexoes = limite < 0 || limite - descritoresDeFora > tetoConexoes
                       ? tetoConexoes
                       : limite - descritoresDeFora;
  if (maximoConexoes < 2) maximoConexoes = 2;
  maximoVisitantes = maximoConexoes / 4 > 0 ? maximoConexoes / 4 : 1;
  conexoes = new (std::nothrow) TConexao[maximoConexoes];
  if (conexoes == nullptr || !ladoRobo.cria() ||
      !espera.reserva(socketsDoLadoRobo + 1 + maximoConexoes)) {
    conta(stderr, "servidor-local: sem mem\xf3ria para %d lugares", maximoConexoes);
    return false;
  }
  int robo = escutaNaPorta(configuracao.portaRobo, "do rob\xf4");
  if (robo < 0) return false;
  ladoRobo.escuta(robo);
  int pessoas = escutaNaPorta(configuracao.portaPessoas, "das pessoas");
  if (pessoas < 0) return false;
  escutaPessoas.assume(pessoas);

  const unsigned char* e = reinterpret_cast<const unsigned char*>(&configuracao.endereco);
  conta(stdout,
        "servidor-local: sala %s; rob\xf4 em %u.%u.%u.%u:%u; pessoas em %u.%u.%u.%u:%u; "
        "%d lugares",
        configuracao.sala, e[0], e[1], e[2], e[3], portaLocal(robo), e[0], e[1], e[2], e[3],
        portaLocal(pessoas), maximoConexoes);
  return true;
}

bool TServidorLocal::roda() {
  preparaTermino();
  for (;;) {
    if (terminoPedido()) {
      despedeTodos();
      return true;
    }
    // O texto segurado enquanto o robô estava atrasado anda agora.
    if (segurando && !ladoRobo.atrasado()) {
      segurando = false;
      for (int i = 0; i < maximoConexoes; ++i)
        if (conexoes[i].tamanhoSegurado >= 0 && !conexoes[i].caiu) processaEntrada(&conexoes[i]);
    }
    recolhe();

    uint32_t agora = relogioMilissegundos();
    espera.limpa();
    ladoRobo.preparaEspera(&espera, agora);
    escutaPessoas.vigia(&espera, agora);
    for (int i = 0; i < maximoConexoes; ++i) {
      TConexao* c = &conexoes[i];
      c->indice = -1;
      if (c->papel == papelLivre) continue;
      c->indice = espera.vigia(c->socket, c->entrada.livres() > 0, c->saida.pendentes() > 0);
    }
    int p = prazo(agora);
    if (p < 0 || p > esperaMaximaMs) p = esperaMaximaMs;
    if (espera.espera(p) < 0) continue;

    agora = relogioMilissegundos();
    ladoRobo.trataEspera(espera, agora);
    if (escutaPessoas.pronta(espera)) aceita(agora);
    for (int i = 0; i < maximoConexoes; ++i) {
      TConexao* c = &conexoes[i];
      if (c->papel != papelLivre && !c->caiu && espera.podeLer(c->indice)) le(c);
    }
    for (int i = 0; i < maximoConexoes; ++i) {
      TConexao* c = &conexoes[i];
      if (c->papel != papelLivre && !c->caiu && espera.podeEscrever(c->indice) &&
          !c->saida.descarrega(c->socket, &orcamento))
        c->caiu = true;
    }
    cuidaPrazos(agora);
  }
}

int TServidorLocal::prazo(uint32_t agora) const {
  int p = ladoRobo.prazo(agora);
  int pausa = escutaPessoas.prazo(agora);
  if (pausa >= 0 && (p < 0 || pausa < p)) p = pausa;
  // O laço segura texto só enquanto o robô está atrasado: o lado do robô
  // acorda quando a fila anda.
  for (int i = 0; i < maximoConexoes && visitantes > 0; ++i) {
    if (conexoes[i].papel != papelVisitante) continue;
    int falta = msAte(agora, conexoes[i].chegada + prazoApelidoMs);
    if (p < 0 || falta < p) p = falta;
  }
  return p;
}

void TServidorLocal::cuidaPrazos(uint32_t agora) {
  for (int i = 0; i < maximoConexoes && visitantes > 0; ++i) {
    TConexao* c = &conexoes[i];
    if (c->papel == papelVisitante && !c->caiu && instanteChegou(agora, c->chegada + prazoApelidoMs))
      despede(c, "*** O apelido n\xe3o veio a tempo; at\xe9 a pr\xf3xima.");
  }
}

TConexao* TServidorLocal::lugarPara(uint32_t agora) {
  // Longa de propósito: a procura do lugar livre e a escolha de quem cede o
  // seu são a mesma passada pela tabela, e a regra de quem cede fica inteira
  // à vista.
  TConexao* livre = nullptr;
  for (;;) {
    livre = nullptr;
    TConexao* maisAntigo = nullptr;
    for (int i = 0; i < maximoConexoes; ++i) {
      TConexao* c = &conexoes[i];
      if (c->papel == papelLivre && livre == nullptr) livre = c;
      if (c->papel == papelVisitante && !c->caiu &&
          (maisAntigo == nullptr || static_cast<int32_t>(c->ordem - maisAntigo->ordem) < 0))
        maisAntigo = c;
    }
    if (livre != nullptr && visitantes < maximoVisitantes) break;
    // Os lugares de quem ainda não deu o apelido acabaram: o mais antigo
    // deles cede o seu, e uma multidão parada nunca barra quem chega. Antes,
    // o que ele já mandou é lido: numa turma que chega de uma vez, o apelido
    // está no socket antes de o laço chegar a ele.
    if (maisAntigo == nullptr) return nullptr;
    le(maisAntigo);
    if (maisAntigo->caiu && maisAntigo->papel == papelVisitante) {
      fecha(maisAntigo);
      continue;
    }
    if (maisAntigo->papel != papelVisitante) continue;
    despede(maisAntigo, "*** Muita gente chegando sem apelido; seu lugar foi para quem chegou "
                        "depois. Tente de novo.");
    fecha(maisAntigo);
    if (livre == nullptr) livre = maisAntigo;
    break;
  }
  livre->papel = papelVisitante;
  livre->caiu = false;
  livre->chegada = agora;
  livre->ordem = chegadas++;
  livre->entrada.esvazia();
  livre->tamanhoApelido = 0;
  livre->apelido[0] = 0;
  livre->tamanhoSegurado = -1;
  ++visitantes;
  return livre;
}

void TServidorLocal::aceita(uint32_t agora) {
  for (;;) {
    uint32_t par = 0;
    int s = escutaPessoas.aceita(agora, &par, recusaCheio);
    if (s < 0) return;
    TConexao* c = lugarPara(agora);
    if (c == nullptr) {
      // Sem lugar: uma tentativa de explicar, e adeus.
      recusaConexao(s, recusaCheio);
      continue;
    }
    c->socket = s;
    limitaFilaEnvio(s, filaSistemaPessoa);
    avisa(c, "*** Bem-vindo ao servidor local do jogo de digita\xe7\xe3o, sala %s.",
          configuracao.sala);
    avisa(c, "*** Qual \xe9 o seu apelido? (at\xe9 16 letras, sem espa\xe7os; %u s para responder)",
          static_cast<unsigned>(prazoApelidoMs / 1000));
  }
}

void TServidorLocal::le(TConexao* c) {
  if (c->entrada.le(c->socket)) processaEntrada(c);
  else c->caiu = true;
}

void TServidorLocal::processaEntrada(TConexao* c) {
  if (c->tamanhoSegurado >= 0) {
    if (ladoRobo.atrasado()) return;
    char texto[maximoTextoPessoa];
    int n = c->tamanhoSegurado;
    std::memcpy(texto, c->segurado, static_cast<size_t>(n));
    c->tamanhoSegurado = -1;
    falaAoRobo(c, texto, n);
  }
  // Texto segurado para o robô: as linhas seguintes esperam atrás dele, na
  // ordem; quem insiste enche a entrada e deixa de ser lido.
  char linha[maximoLinhaPessoa];
  int tamanho;
  while (!c->caiu && c->papel != papelLivre && c->tamanhoSegurado < 0 &&
         (tamanho = c->entrada.tiraLinha(linha)) >= 0) {
    char texto[maximoLinhaPessoa];
    int n = utf8ParaLatin1(linha, tamanho, texto, sizeof texto);
    if (c->papel == papelVisitante) trataApelido(c, texto, n);
    else trataPessoa(c, texto, n);
  }
}

// O jogo liga antes de o robô saber de alguém: quem já está e quem chega no
// meio do login recebe o cumprimento de jogador, um só. O cumprimento que o
// robô manda à sala ainda vazia chegaria ao servidor depois de as pessoas
// entrarem e iria a elas de novo; aberturasMudas conta os textos dele, que
// não vão a ninguém. O custo é confiar nessa conta: se o robô não
// cumprimentasse a sala, os primeiros textos dele a ela se perderiam.
void TServidorLocal::roboEntrou() {
  salaExiste(&ladoRobo, configuracao.sala);
  salaInteira(&ladoRobo, configuracao.sala);
  aberturasMudas = textosDoCumprimento;
  for (int i = 0; i < maximoConexoes; ++i)
    if (conexoes[i].papel == papelPessoa && !conexoes[i].caiu)
      jogadorEntrou(&ladoRobo, configuracao.sala, conexoes[i].apelido, conexoes[i].tamanhoApelido);
  avisaOutros(nullptr, "*** O rob\xf4 entrou na sala.");
}

void TServidorLocal::roboSaiu(TSaidaRobo) {
  avisaOutros(nullptr, "*** O rob\xf4 saiu da sala; o jogo volta quando ele entrar de novo.");
}

void TServidorLocal::linhaDoRobo(const char* linha, int tamanho) {
  const char* texto;
  int nome = separaNome(linha, tamanho, &texto);
  int tamanhoTexto = static_cast<int>(linha + tamanho - texto);
  if (nome == static_cast<int>(std::strlen(configuracao.sala)) &&
      std::memcmp(linha, configuracao.sala, static_cast<size_t>(nome)) == 0) {
    if (aberturasMudas > 0) {
      --aberturasMudas;
      return;
    }
    for (int i = 0; i < maximoConexoes; ++i)
      if (conexoes[i].papel == papelPessoa) paraPessoa(&conexoes[i], texto, tamanhoTexto);
    return;
  }
  TConexao* pessoa = pessoaChamada(linha, nome);
  if (pessoa != nullptr) paraPessoa(pessoa, texto, tamanhoTexto);
}

void TServidorLocal::listaPessoas(TConexao* c) {
  char linha[larguraAviso + maximoNome + 40];
  int n = std::snprintf(linha, sizeof linha, "*** Na sala %s: ", configuracao.sala);
  bool primeiro = true;
  for (int i = 0; i < maximoConexoes; ++i) {
    const TConexao* p = &conexoes[i];
    if (p->papel != papelPessoa) continue;
    if (!primeiro && n + 2 + p->tamanhoApelido > larguraAviso) {
      linha[n++] = ',';
      paraPessoa(c, linha, n);
      n = std::snprintf(linha, sizeof linha, "*** ");
      primeiro = true;
    }
    if (!primeiro) {
      linha[n++] = ',';
      linha[n++] = ' ';
    }
    std::memcpy(linha + n, p->apelido, static_cast<size_t>(p->tamanhoApelido));
    n += p->tamanhoApelido;
    primeiro = false;
  }
  const char* fim = ladoRobo.temRobo() ? " e o rob\xf4." : "; o rob\xf4 n\xe3o est\xe1.";
  int tamanhoFim = static_cast<int>(std::strlen(fim));
  std::memcpy(linha + n, fim, static_cast<size_t>(tamanhoFim));
  paraPessoa(c, linha, n + tamanhoFim);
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
      if (papel == papelPessoa) {
        avisaOutros(nullptr, "*** %s saiu da sala.", apelido);
        jogadorSaiu(&ladoRobo, configuracao.sala, apelido, static_cast<int>(std::strlen(apelido)));
      }
    }
  }
}

void TServidorLocal::fecha(TConexao* c) {
  if (c->papel == papelVisitante) --visitantes;
  fechaSocket(c->socket);
  c->saida.esvazia(&orcamento);
  c->socket = -1;
  c->papel = papelLivre;
  c->caiu = false;
  c->tamanhoSegurado = -1;
}

void TServidorLocal::despede(TConexao* c, const char* texto) {
  paraPessoa(c, texto, static_cast<int>(std::strlen(texto)));
  c->saida.descarrega(c->socket, &orcamento);
  c->caiu = true;
}


// Quem está ligado sabe na hora que o servidor acabou, e não só quando
// escrever a próxima linha.
void TServidorLocal::despedeTodos() {
  conta(stdout, "servidor-local: t\xe9rmino pedido; saindo");
  for (int i = 0; i < maximoConexoes; ++i)
    if (conexoes[i].papel != papelLivre && !conexoes[i].caiu)
      despede(&conexoes[i], "*** O servidor local foi encerrado; at\xe9 a pr\xf3xima.");
}

void TServidorLocal::paraPessoa(TConexao* c, const char* texto, int tamanho) {
  if (c->caiu) return;
  char utf8[2 * maximoLinhaRobo + 3];
  int n = latin1ParaUtf8(texto, tamanho, utf8, sizeof utf8 - 2);
  utf8[n] = '\r';
  utf8[n + 1] = '\n';
  // Quem não lê o que recebe cai: a sala não espera por ninguém.
  for (;;) {
    TAcrescimo feito = c->saida.acrescenta(utf8, n + 2, &orcamento);
    if (feito == acrescimoFeito) return;
    if (feito == acrescimoSemLugar || !derrubaMaisAtrasada(c)) {
      c->caiu = true;
      return;
    }
  }
}

// Sem orçamento para a saída de c crescer, cai quem está mais atrás: antes
// quem já ia cair mesmo, depois a pessoa com mais bytes esperando, se tem
// mais que c. Devolve false se quem devia cair é c.
bool TServidorLocal::derrubaMaisAtrasada(const TConexao* c) {
  TConexao* vitima = nullptr;
  for (int i = 0; i < maximoConexoes; ++i) {
    TConexao* p = &conexoes[i];
    if (p == c || p->papel == papelLivre || p->saida.grande() == 0) continue;
    if (p->caiu) {
      vitima = p;
      break;
    }
    if (vitima == nullptr || p->saida.pendentes() > vitima->saida.pendentes()) vitima = p;
  }
  if (vitima == nullptr || (!vitima->caiu && vitima->saida.pendentes() <= c->saida.pendentes()))
    return false;
  vitima->saida.esvazia(&orcamento);
  vitima->caiu = true;
  return true;
}

void TServidorLocal::avisa(TConexao* c, const char* formato, ...) {
  va_list argumentos;
  va_start(argumentos, formato);
  avisaLista(c, nullptr, formato, argumentos);
  va_end(argumentos);
}

void TServidorLocal::avisaOutros(const TConexao* exceto, const char* formato, ...) {
  va_list argumentos;
  va_start(argumentos, formato);
  avisaLista(nullptr, exceto, formato, argumentos);
  va_end(argumentos);
}

void TServidorLocal::avisaLista(TConexao* c, const TConexao* exceto, const char* formato, va_list argumentos) {
  char texto[600];
  int n = formataCortado(texto, sizeof texto, formato, argumentos);
  if (n < 0) return;
  if (c != nullptr) {
    paraPessoa(c, texto, n);
    return;
  }
  for (int i = 0; i < maximoConexoes; ++i)
    if (conexoes[i].papel == papelPessoa && &conexoes[i] != exceto)
      paraPessoa(&conexoes[i], texto, n);
}
