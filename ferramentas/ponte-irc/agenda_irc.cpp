#include "ferramentas/ponte-irc/agenda_irc.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "ferramentas/ponte-irc/agenda_comum.h"
#include "ferramentas/ponte-irc/texto_irc.h"

using namespace agendaComum;

namespace {

const int tamanhoSeparador = sizeof separadorJuntos - 1;
// Uma linha inteira tem de caber no balde de bytes, senão nunca sairia.
const int64_t baldeMinimoBytes = tamanhoLinhaIrc;
// Uma linha de controle cobrada além do saldo deixa dívida, até este tanto.
const int64_t dividaMaximaLinhas = 3000;

bool mesmoPrefixo(const TTextoAgendado& a, const TTextoAgendado& b) {
  return a.tamanhoPrefixo > 0 && a.tamanhoPrefixo == b.tamanhoPrefixo &&
         std::memcmp(a.texto, b.texto, static_cast<size_t>(a.tamanhoPrefixo)) == 0;
}

}  // namespace

TAgendaIrc::TAgendaIrc()
    : fila(nullptr), juntosTemporario(nullptr), capacidade(0), inicio(0), ocupados(0), vivos(0),
      bytesNaFila(0), reserva(0), ritmo(), fichasLinhas(0), restoLinhas(0), fichasBytes(0),
      ultimaRecomposicao(0), inicioLote(0), quantosCtcp(0), fichasCtcp(0), restoCtcp(0), janela(), alvosModelo(1), alvosServidor(1), bytesEnviados(0),
      linhasEnviadas(0), bytesConfirmados(0),
      linhasConfirmadas(0), marcaPendente(0), ultimaMarca(0), bytesNaMarca(0), linhasNaMarca(0),
      pingEnviado(0) {}

TAgendaIrc::~TAgendaIrc() {
  delete[] fila;
  delete[] juntosTemporario;
}

bool TAgendaIrc::cria(int capacidade_, const TRitmo& ritmo_, uint32_t agora) {
  fila = new (std::nothrow) TTextoAgendado[capacidade_];
  juntosTemporario = new (std::nothrow) int[capacidade_];
  if (fila == nullptr || juntosTemporario == nullptr) return false;
  capacidade = capacidade_;
  ritmo = ritmo_;
  if (ritmo.rajada < 1) ritmo.rajada = 1;
  fichasLinhas = static_cast<int64_t>(ritmo.rajada) * 1000;
  fichasBytes = ritmo.msLote > 0 && contaBytes() ? tetoBytesLote() : baldeMinimoBytes * 1000;
  ultimaRecomposicao = agora;
  inicioLote = agora;
  fichasCtcp = custoLinha(tamanhoLinhaIrc);
  limpa();
  return true;
}

void TAgendaIrc::limpa() {
  inicio = ocupados = vivos = bytesNaFila = 0;
  recomecaConexao();
}

void TAgendaIrc::recomecaConexao() {
  alvosServidor = 1;  // o próximo servidor ainda não disse
  quantosCtcp = 0;
  // Uma conexão nova começa sem nada esperando no servidor.
  bytesEnviados = linhasEnviadas = bytesConfirmados = linhasConfirmadas = 0;
  bytesNaMarca = linhasNaMarca = 0;
  marcaPendente = ultimaMarca = 0;
}

void TAgendaIrc::defineRitmo(const TRitmo& ritmo_, uint32_t agora) {
  recompoe(agora);  // o que passou até aqui, no ritmo de antes
  ritmo = ritmo_;
  if (ritmo.rajada < 1) ritmo.rajada = 1;
  int64_t teto = static_cast<int64_t>(ritmo.rajada) * 1000;
  if (fichasLinhas > teto) fichasLinhas = teto;
}

void TAgendaIrc::defineAlvos(int doModelo) { alvosModelo = doModelo < 1 ? 1 : doModelo; }

void TAgendaIrc::defineAlvosServidor(int doServidor) { alvosServidor = doServidor < 1 ? 1 : doServidor; }

void TAgendaIrc::defineJanela(const TJanelaIrc& janela_) {
  janela = janela_;
  if (janela.bytes < 0) janela.bytes = 0;
  if (janela.linhas < 0) janela.linhas = 0;
}


// --- o orçamento --------------------------------------------------------------

int64_t TAgendaIrc::custoLinha(int bytes) const {
  if (!ritmo.bytesSomados || ritmo.bytesPorSegundo <= 0) return 1000;
  // 1/linhas + n/bytes segundos, em fichas que voltam a linhas por segundo.
  return 1000 + static_cast<int64_t>(bytes) * ritmo.milesimosLinhas / ritmo.bytesPorSegundo;
}

void TAgendaIrc::defineReserva(int bytes) {
  reserva = bytes < 0 ? 0 : bytes > maximoReserva ? maximoReserva : bytes;
}

int TAgendaIrc::limiteTexto(int tamanhoAlvo) const {
  // PRIVMSG é o comando mais longo dos dois.
  return tamanhoLinhaIrc - 2 - reserva - tamanhoComando(false) - tamanhoAlvo - 2;
}

bool TAgendaIrc::acrescenta(const char* alvo, int tamanhoAlvo, bool aviso, const char* texto,
                            int tamanho) {
  if (ocupados == capacidade || !alvoValido(alvo, tamanhoAlvo) || tamanho > limiteTexto(tamanhoAlvo) ||
      !textoDeUmaLinha(texto, tamanho))
    return false;
  TTextoAgendado* t = &fila[(inicio + ocupados) % capacidade];
  preencheTexto(t, alvo, tamanhoAlvo, aviso, texto, tamanho);
  ++ocupados;
  ++vivos;
  bytesNaFila += tamanho + tamanhoAlvo + 12;
  return true;
}


bool TAgendaIrc::acrescentaCortado(const char* alvo, int tamanhoAlvo, bool aviso,
                                   const char* prefixo, const char* texto, int tamanho) {
  int tamanhoPrefixo = static_cast<int>(std::strlen(prefixo));
  int limite = limiteTexto(tamanhoAlvo) - tamanhoPrefixo;
  if (tamanhoAlvo <= 0 || tamanhoAlvo > maximoAlvoIrc || limite < 4) return false;
  int pos = 0;
  while (pos < tamanho) {
    int seguinte;
    int n = cortaTextoUtf8(texto + pos, tamanho - pos, limite, &seguinte);
    if (n > 0) {
      char pedaco[tamanhoLinhaIrc];
      std::memcpy(pedaco, prefixo, static_cast<size_t>(tamanhoPrefixo));
      std::memcpy(pedaco + tamanhoPrefixo, texto + pos, static_cast<size_t>(n));
      if (!acrescenta(alvo, tamanhoAlvo, aviso, pedaco, tamanhoPrefixo + n)) return false;
      fila[(inicio + ocupados - 1) % capacidade].tamanhoPrefixo = tamanhoPrefixo;
    }
    pos += seguinte;
  }
  return true;
}

int TAgendaIrc::descartaAlvo(TMapaCaixa mapa, const char* alvo, int tamanho) {
  int n = 0;
  for (int k = 0; k < ocupados; ++k) {
    TTextoAgendado* t = &fila[(inicio + k) % capacidade];
    if (!t->vivo || !mesmoNome(mapa, t->alvo, t->tamanhoAlvo, alvo, tamanho)) continue;
    t->vivo = false;
    --vivos;
    bytesNaFila -= t->tamanho + t->tamanhoAlvo + 12;
    ++n;
  }
  avancaInicio();
  for (int i = quantosCtcp - 1; i >= 0; --i)
    if (mesmoNome(mapa, ctcp[i].alvo, ctcp[i].tamanhoAlvo, alvo, tamanho)) tiraCtcp(i);
  return n;
}

int TAgendaIrc::renomeiaAlvo(TMapaCaixa mapa, const char* velho, int tamanhoVelho, const char* novo,
                             int tamanhoNovo) {
  if (!alvoValido(novo, tamanhoNovo)) return 0;
  // A resposta CTCP era a quem perguntou com o nome de antes: não segue.
  for (int i = quantosCtcp - 1; i >= 0; --i)
    if (mesmoNome(mapa, ctcp[i].alvo, ctcp[i].tamanhoAlvo, velho, tamanhoVelho)) tiraCtcp(i);
  int n = 0;
  for (int k = 0; k < ocupados; ++k) {
    TTextoAgendado* t = &fila[(inicio + k) % capacidade];
    if (!t->vivo || !mesmoNome(mapa, t->alvo, t->tamanhoAlvo, velho, tamanhoVelho)) continue;
    // Um nome mais longo tira espaço do texto: o que deixar de caber sai em
    // pedaços, como quando a reserva cresce.
    bytesNaFila += tamanhoNovo - t->tamanhoAlvo;
    std::memcpy(t->alvo, novo, static_cast<size_t>(tamanhoNovo));
    t->tamanhoAlvo = tamanhoNovo;
    ++n;
  }
  return n;
}

void TAgendaIrc::recompoe(uint32_t agora) {
  uint32_t passou = agora - ultimaRecomposicao;
  ultimaRecomposicao = agora;
  // Uma volta longa do relógio (ou um salto) só enche os baldes.
  if (passou > 60000) passou = 60000;
  int64_t tetoLinhas = static_cast<int64_t>(ritmo.rajada) * 1000;
  if (ritmo.msLote > 0) {
    // Um lote inteiro de cada vez, nunca antes de msLote depois do começo
    // do anterior: o servidor que lê aos lotes cobra a leitura, não a
    // linha, e um lote que chegasse em dois pedaços pagaria duas. Os bytes,
    // se contam, são os de um lote (o que cabe numa leitura dele).
    int64_t tetoBytes = tetoBytesLote();
    bool falta = fichasLinhas < tetoLinhas || (contaBytes() && fichasBytes < tetoBytes);
    if (falta && agora - inicioLote >= static_cast<uint32_t>(ritmo.msLote)) {
      fichasLinhas += tetoLinhas;
      fichasBytes += tetoBytes;
      inicioLote = agora;
    }
    if (fichasLinhas > tetoLinhas) fichasLinhas = tetoLinhas;
    if (fichasBytes > tetoBytes) fichasBytes = tetoBytes;
  } else {
    // O que não dá um milésimo de linha fica para a próxima volta: com menos
    // de uma linha por segundo e o laço acordando a cada milissegundo, sem
    // isso o balde nunca encheria.
    int64_t milionesimos = static_cast<int64_t>(passou) * ritmo.milesimosLinhas + restoLinhas;
    fichasLinhas += milionesimos / 1000;
    restoLinhas = milionesimos % 1000;
    if (fichasLinhas > tetoLinhas) fichasLinhas = tetoLinhas;
    fichasBytes += static_cast<int64_t>(passou) * ritmo.bytesPorSegundo;
    if (fichasBytes > baldeMinimoBytes * 1000) fichasBytes = baldeMinimoBytes * 1000;
  }
  // O balde das respostas CTCP guarda uma linha, no máximo: sem rajada.
  int64_t porSegundo = milesimosCtcp();
  int64_t milionesimosCtcp = static_cast<int64_t>(passou) * porSegundo + restoCtcp;
  fichasCtcp += milionesimosCtcp / 1000;
  restoCtcp = milionesimosCtcp % 1000;
  int64_t tetoCtcp = ritmo.semRitmo ? 1000 : custoLinha(tamanhoLinhaIrc);
  if (fichasCtcp > tetoCtcp) fichasCtcp = tetoCtcp;
}

void TAgendaIrc::avancaInicio() {
  while (ocupados > 0 && !fila[inicio].vivo) {
    inicio = (inicio + 1) % capacidade;
    --ocupados;
  }
}

int TAgendaIrc::monta(char* linha, int* juntos, int* quantosJuntos, int* resto) const {
  *quantosJuntos = 0;
  *resto = 0;
  if (vivos == 0) return 0;
  const TTextoAgendado* primeiro = &fila[inicio];
  int n = 0;
  const char* comando = primeiro->aviso ? comandoAviso : comandoMensagem;
  int tamanho = tamanhoComando(primeiro->aviso);
  std::memcpy(linha, comando, static_cast<size_t>(tamanho));
  n += tamanho;
  std::memcpy(linha + n, primeiro->alvo, static_cast<size_t>(primeiro->tamanhoAlvo));
  n += primeiro->tamanhoAlvo;
  linha[n++] = ' ';
  linha[n++] = ':';
  int limite = limiteTexto(primeiro->tamanhoAlvo);
  int texto = primeiro->tamanho;
  if (texto > limite) {
    // O corte é no que vem depois do "ana: ", que fica na frente do pedaço.
    int p = primeiro->tamanhoPrefixo < limite - 4 ? primeiro->tamanhoPrefixo : 0;
    int seguinte = 0;
    texto = p + cortaTextoUtf8(primeiro->texto + p, primeiro->tamanho - p, limite - p, &seguinte);
    *resto = p + seguinte;
  }
  std::memcpy(linha + n, primeiro->texto, static_cast<size_t>(texto));
  n += texto;
  juntos[(*quantosJuntos)++] = inicio;
  const TTextoAgendado* anterior = primeiro;
  for (int k = 1; *resto == 0 && k < ocupados; ++k) {
    int i = (inicio + k) % capacidade;
    const TTextoAgendado* t = &fila[i];
    if (!t->vivo || t->aviso != primeiro->aviso || t->tamanhoAlvo != primeiro->tamanhoAlvo ||
        std::memcmp(t->alvo, primeiro->alvo, static_cast<size_t>(t->tamanhoAlvo)) != 0)
      continue;
    // O primeiro do mesmo alvo que não cabe encerra a mensagem: juntar um
    // posterior passaria na frente dele.
    // Da mesma pessoa que o texto de antes: o prefixo dela já está na linha.
    int pula = mesmoPrefixo(*anterior, *t) ? t->tamanhoPrefixo : 0;
    int parte = t->tamanho - pula;
    if (texto + tamanhoSeparador + parte > limite) break;
    std::memcpy(linha + n, separadorJuntos, tamanhoSeparador);
    n += tamanhoSeparador;
    std::memcpy(linha + n, t->texto + pula, static_cast<size_t>(parte));
    n += parte;
    texto += tamanhoSeparador + parte;
    juntos[(*quantosJuntos)++] = i;
    anterior = t;
  }
  linha[n++] = '\r';
  linha[n++] = '\n';
  // Um texto que saiu em pedaços fica só: o resto dele vem depois.
  return *resto == 0 ? juntaAlvos(linha, n, juntos, quantosJuntos) : n;
}

int TAgendaIrc::juntaAlvos(char* linha, int n, int* juntos, int* quantosJuntos) const {
  int maximo = alvosModelo < alvosServidor ? alvosModelo : alvosServidor;
  const TTextoAgendado* primeiro = &fila[juntos[0]];
  // Só a pessoas: um canal recebe o texto uma vez só de qualquer jeito.
  if (maximo < 2 || std::strchr("#&+!", primeiro->alvo[0]) != nullptr) return n;
  const int janelaBusca = 64;   // a busca olha só o começo da fila
  int k = *quantosJuntos;
  int alvos = 1;
  int tamanhoAlvos = primeiro->tamanhoAlvo;
  int texto = n - 2 - tamanhoComando(primeiro->aviso) - primeiro->tamanhoAlvo - 2;
  char extra[tamanhoLinhaIrc];
  int tamanhoExtra = 0;
  int ultimo = ocupados < janelaBusca ? ocupados : janelaBusca;
  for (int a = 1; a < ultimo && alvos < maximo && alvos < TAlvosFala::maximo; ++a) {
    int i = (inicio + a) % capacidade;
    const TTextoAgendado* t = &fila[i];
    if (!t->vivo || t->aviso != primeiro->aviso || std::strchr("#&+!", t->alvo[0]) != nullptr) continue;
    if (t->tamanhoAlvo == primeiro->tamanhoAlvo &&
        std::memcmp(t->alvo, primeiro->alvo, static_cast<size_t>(t->tamanhoAlvo)) == 0)
      continue;
    // O primeiro texto vivo deste alvo, e os seguintes dele, têm de ser os
    // mesmos da linha, na mesma ordem: senão algum passaria na frente.
    bool primeiroDoAlvo = true;
    for (int b = 0; b < a && primeiroDoAlvo; ++b) {
      const TTextoAgendado* u = &fila[(inicio + b) % capacidade];
      if (u->vivo && u->tamanhoAlvo == t->tamanhoAlvo &&
          std::memcmp(u->alvo, t->alvo, static_cast<size_t>(t->tamanhoAlvo)) == 0)
        primeiroDoAlvo = false;
    }
    if (!primeiroDoAlvo) continue;
    int deste[tamanhoLinhaIrc];
    int quantosDeste = 0;
    for (int b = a; b < ultimo && quantosDeste < *quantosJuntos; ++b) {
      int j = (inicio + b) % capacidade;
      const TTextoAgendado* u = &fila[j];
      if (!u->vivo || u->tamanhoAlvo != t->tamanhoAlvo ||
          std::memcmp(u->alvo, t->alvo, static_cast<size_t>(t->tamanhoAlvo)) != 0)
        continue;
      const TTextoAgendado* igual = &fila[juntos[quantosDeste]];
      if (u->aviso != igual->aviso || u->tamanho != igual->tamanho || u->tamanhoPrefixo != igual->tamanhoPrefixo ||
          std::memcmp(u->texto, igual->texto, static_cast<size_t>(u->tamanho)) != 0)
        break;
      deste[quantosDeste++] = j;
    }
    if (quantosDeste != *quantosJuntos) continue;
    // A linha com todos os alvos tem de caber com o prefixo de repasse,
    // como se a lista fosse um alvo só.
    if (texto > limiteTexto(tamanhoAlvos + 1 + t->tamanhoAlvo)) continue;
    extra[tamanhoExtra++] = ',';
    std::memcpy(extra + tamanhoExtra, t->alvo, static_cast<size_t>(t->tamanhoAlvo));
    tamanhoExtra += t->tamanhoAlvo;
    tamanhoAlvos += 1 + t->tamanhoAlvo;
    for (int q = 0; q < quantosDeste; ++q) juntos[k++] = deste[q];
    ++alvos;
  }
  if (alvos == 1) return n;
  int depois = tamanhoComando(primeiro->aviso) + primeiro->tamanhoAlvo;
  std::memmove(linha + depois + tamanhoExtra, linha + depois, static_cast<size_t>(n - depois));
  std::memcpy(linha + depois, extra, static_cast<size_t>(tamanhoExtra));
  *quantosJuntos = k;
  return n + tamanhoExtra;
}

// Os alvos estão na linha na ordem em que os textos juntos estão em juntos:
// primeiro os do primeiro alvo, depois os de cada alvo que a linha juntou.
void TAgendaIrc::anotaAlvos(const char* linha, int quantosJuntos, TAlvosFala* alvos) const {
  if (alvos == nullptr) return;
  const TTextoAgendado* ultimo = &fila[inicio];
  if (ultimo->aviso) return;
  int p = tamanhoComando(false);
  alvos->alvo[0] = linha + p;
  alvos->tamanho[0] = ultimo->tamanhoAlvo;
  alvos->quantos = 1;
  p += ultimo->tamanhoAlvo + 1;
  for (int k = 0; k < quantosJuntos && alvos->quantos < TAlvosFala::maximo; ++k) {
    const TTextoAgendado* t = &fila[juntosTemporario[k]];
    if (t->tamanhoAlvo == ultimo->tamanhoAlvo &&
        std::memcmp(t->alvo, ultimo->alvo, static_cast<size_t>(t->tamanhoAlvo)) == 0)
      continue;
    alvos->alvo[alvos->quantos] = linha + p;
    alvos->tamanho[alvos->quantos] = t->tamanhoAlvo;
    ++alvos->quantos;
    p += t->tamanhoAlvo + 1;
    ultimo = t;
  }
}

bool TAgendaIrc::loteFechado() const {
  // O que sobrou de um lote só sai no mesmo instante da primeira linha
  // dele (o mesmo envio): uma linha dele depois seria outra leitura no
  // servidor, e a segunda leitura de um segundo dele é a que espera.
  return ritmo.msLote > 0 && fichasLinhas < static_cast<int64_t>(ritmo.rajada) * 1000 &&
         ultimaRecomposicao != inicioLote;
}

bool TAgendaIrc::temFichas(int bytes) const {
  if (ritmo.semRitmo) return true;
  if (loteFechado()) return false;
  // Uma linha que custa mais que a rajada inteira sai com o balde cheio.
  int64_t custo = custoLinha(bytes);
  int64_t teto = static_cast<int64_t>(ritmo.rajada) * 1000;
  if (fichasLinhas < (custo < teto ? custo : teto)) return false;
  return !contaBytes() || fichasBytes >= static_cast<int64_t>(bytes) * 1000;
}

int64_t TAgendaIrc::milesimosCtcp() const {
  if (ritmo.semRitmo) return 1000;
  // Aos lotes, uma resposta CTCP sai sozinha e gasta um lote inteiro: o
  // décimo delas é dos lotes, não das linhas.
  if (ritmo.msLote > 0) return 1000 * 1000 / ritmo.msLote / divisorCtcp;
  return ritmo.milesimosLinhas / divisorCtcp;
}

int64_t TAgendaIrc::tetoBytesLote() const {
  if (!contaBytes()) return 0;
  // Uma linha inteira tem de caber num lote, senão nunca sairia.
  int64_t b = ritmo.bytesPorSegundo < baldeMinimoBytes ? baldeMinimoBytes : ritmo.bytesPorSegundo;
  return b * 1000;
}

void TAgendaIrc::tiraFichas(uint32_t agora, int64_t custo) {
  // A primeira linha que sai do balde cheio começa um lote: o próximo
  // conta dela, não de quando o balde encheu.
  if (ritmo.msLote > 0 && fichasLinhas >= static_cast<int64_t>(ritmo.rajada) * 1000) inicioLote = agora;
  fichasLinhas -= custo;
}

void TAgendaIrc::cobraOrcamento(uint32_t agora, int bytes) {
  recompoe(agora);
  tiraFichas(agora, custoLinha(bytes));
  int64_t divida = -dividaMaximaLinhas - (custoLinha(bytes) - 1000);
  if (fichasLinhas < divida) fichasLinhas = divida;
  if (!contaBytes()) return;
  fichasBytes -= static_cast<int64_t>(bytes) * 1000;
  if (fichasBytes < -baldeMinimoBytes * 1000) fichasBytes = -baldeMinimoBytes * 1000;
}

int TAgendaIrc::proxima(uint32_t agora, char* linha, TAlvosFala* alvos) {
  if (alvos != nullptr) alvos->quantos = 0;
  recompoe(agora);
  avancaInicio();
  int quantos = 0;
  int resto = 0;
  int n = vivos == 0 ? montaCtcp(linha) : monta(linha, juntosTemporario, &quantos, &resto);
  if (precisaPing(n)) {
    // O PING da janela passa na frente: sem ele, a janela não anda.
    if (!ritmo.semRitmo && janela.pingCobrado && !temFichas(maximoLinhaPing)) return 0;
    int p = montaPing(agora, linha);
    if (!ritmo.semRitmo && janela.pingCobrado) cobraOrcamento(agora, p);
    return p;
  }
  if (n == 0 || !cabeNaJanela(n)) return 0;
  if (vivos == 0) {
    // Só com a fila do jogo vazia, e do balde dela.
    if (!ctcpPodeSair(n)) return 0;
    tiraCtcp(0);
    // Sem sobra: a seguinte espera o balde inteiro de novo.
    fichasCtcp = 0;
    contaNaJanela(n);
    if (!ritmo.semRitmo) {
      tiraFichas(agora, custoLinha(n));
      if (contaBytes()) fichasBytes -= static_cast<int64_t>(n) * 1000;
    }
    return n;
  }
  if (!temFichas(n)) return 0;
  anotaAlvos(linha, quantos, alvos);
  if (resto > 0) {
    // Só um pedaço do primeiro saiu: o resto fica no lugar dele, na frente,
    // com o "ana: " de quem é (se o corte passou dele; senão sem, e assim
    // cada volta tira ao menos um byte). Sem texto, morre como os que
    // saíram inteiros.
    TTextoAgendado* t = &fila[inicio];
    int fica = t->tamanhoPrefixo > 0 && resto > t->tamanhoPrefixo ? t->tamanhoPrefixo : 0;
    int sai = resto - fica;
    std::memmove(t->texto + fica, t->texto + resto, static_cast<size_t>(t->tamanho - resto));
    t->tamanho -= sai;
    t->tamanhoPrefixo = fica;
    bytesNaFila -= sai;
    if (t->tamanho > fica) quantos = 0;
  }
  for (int k = 0; k < quantos; ++k) {
    TTextoAgendado* t = &fila[juntosTemporario[k]];
    t->vivo = false;
    --vivos;
    bytesNaFila -= t->tamanho + t->tamanhoAlvo + 12;
  }
  avancaInicio();
  contaNaJanela(n);
  if (!ritmo.semRitmo) {
    tiraFichas(agora, custoLinha(n));
    if (contaBytes()) fichasBytes -= static_cast<int64_t>(n) * 1000;
  }
  return n;
}

int TAgendaIrc::espera(uint32_t agora) {
  recompoe(agora);
  avancaInicio();
  char linha[tamanhoLinhaIrc + 8];
  int quantos = 0;
  int resto = 0;
  int n = vivos == 0 ? montaCtcp(linha) : monta(linha, juntosTemporario, &quantos, &resto);
  if (precisaPing(n)) return ritmo.semRitmo || !janela.pingCobrado ? 0 : esperaFichas(maximoLinhaPing);
  if (n == 0) return -1;
  if (!cabeNaJanela(n)) return -1;  // quem acorda é o PONG
  if (vivos == 0) return esperaCtcp(n);
  if (ritmo.semRitmo) return 0;
  return esperaFichas(n);
}

int TAgendaIrc::esperaControle(uint32_t agora, int bytes) {
  if (ritmo.semRitmo) return 0;
  recompoe(agora);
  return esperaFichas(bytes);
}

int TAgendaIrc::esperaFichas(int n) const {
  int64_t custo = custoLinha(n);
  int64_t teto = static_cast<int64_t>(ritmo.rajada) * 1000;
  int64_t faltaLinhas = (custo < teto ? custo : teto) - fichasLinhas;
  int64_t faltaBytes = static_cast<int64_t>(n) * 1000 - fichasBytes;
  int64_t ms = 0;
  if (ritmo.msLote > 0 && (faltaLinhas > 0 || (contaBytes() && faltaBytes > 0) || loteFechado())) {
    // O lote seguinte vem inteiro msLote depois do começo deste.
    int64_t passou = static_cast<int64_t>(static_cast<uint32_t>(ultimaRecomposicao - inicioLote));
    ms = ritmo.msLote - passou;
    if (ms < 0) ms = 0;
  } else if (faltaLinhas > 0 && ritmo.milesimosLinhas > 0) {
    ms = (faltaLinhas * 1000 + ritmo.milesimosLinhas - 1) / ritmo.milesimosLinhas;
  }
  if (faltaBytes > 0 && contaBytes() && ritmo.msLote <= 0) {
    int64_t b = (faltaBytes + ritmo.bytesPorSegundo - 1) / ritmo.bytesPorSegundo;
    if (b > ms) ms = b;
  }
  return ms > 60000 ? 60000 : static_cast<int>(ms);
}

void TAgendaIrc::cobra(uint32_t agora, int bytes) {
  contaNaJanela(bytes);
  if (!ritmo.semRitmo) cobraOrcamento(agora, bytes);
}

bool TAgendaIrc::atrasada() const {
  if (ritmo.semRitmo) return ocupados > capacidade / 2;
  // Mais de dois segundos de orçamento esperando: o que entra no robô espera.
  // Sem balde de bytes, o que o orçamento escoa por segundo são linhas
  // cheias (uns 400 bytes de texto cada).
  const int64_t textoPorLinha = 400;
  int64_t porSegundo = textoPorLinha * ritmo.milesimosLinhas / 1000;
  if (contaBytes() && ritmo.bytesPorSegundo < porSegundo) porSegundo = ritmo.bytesPorSegundo;
  if (ritmo.bytesSomados && ritmo.bytesPorSegundo > 0)
    porSegundo = textoPorLinha * 1000 / custoLinha(static_cast<int>(textoPorLinha)) * ritmo.milesimosLinhas / 1000;
  int64_t freio = 2 * porSegundo;
  if (freio < tamanhoLinhaIrc) freio = tamanhoLinhaIrc;
  return bytesNaFila > freio || ocupados > capacidade / 2;
}
