// A tabela de recordes: dez casas fixas, envelhecidas a cada oferta, e o
// arquivo <nome>.hi que a guarda entre execuções.

#include "jogo/recordes.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "bot/texto.h"
#include "plataforma/arquivo.h"

TRecordes* recordes = nullptr;

static const uint32_t validade = diasRecordes * 24 * 60;   // em minutos
static const char sufixoTemporario[] = ".tmp";

uint32_t carimboMinuto(int ano, int diaDoAno, int hora, int minuto) {
  uint32_t y = static_cast<uint32_t>(ano - 1601);
  uint32_t dias = 365u * y + y / 4 - y / 100 + y / 400 + static_cast<uint32_t>(diaDoAno);
  return dias * 1440u + static_cast<uint32_t>(hora) * 60u + static_cast<uint32_t>(minuto);
}

uint32_t minutoRelogioLocal() {
  time_t agora = time(nullptr);
  struct tm* local = localtime(&agora);
  if (local == nullptr) return 0;
  return carimboMinuto(local->tm_year + 1900, local->tm_yday, local->tm_hour, local->tm_min);
}

uint32_t (*fonteMinutoAtual)() = minutoRelogioLocal;

uint32_t TRecordes::minutoAtual() { return fonteMinutoAtual(); }

TRecordes::TRecordes(const char* nomeArquivo) : alterado(false), arquivo(nullptr), temporario(nullptr) {
  for (int i = 0; i < casasRecordes; i++) {
    nomes[i][0] = '\0';
    pontos[i] = 0;
    minutos[i] = 0;
  }
  size_t tamanho = strlen(nomeArquivo);
  arquivo = new (std::nothrow) char[tamanho + 1];
  temporario = new (std::nothrow) char[tamanho + sizeof sufixoTemporario];
  if (arquivo != nullptr) memcpy(arquivo, nomeArquivo, tamanho + 1);
  if (temporario != nullptr) {
    memcpy(temporario, nomeArquivo, tamanho);
    memcpy(temporario + tamanho, sufixoTemporario, sizeof sufixoTemporario);
  }

  carrega(nomeArquivo);
}

TRecordes::~TRecordes() {
  delete[] arquivo;
  delete[] temporario;
}

void TRecordes::carrega(const char* nomeArquivo) {
  TArquivoTexto entrada;
  if (!entrada.abreLeitura(nomeArquivo)) return;   // sem arquivo: tabela vazia, calada

  char linha[200];
  int usados = 0;
  bool fim = false;
  while (!fim) {
    int c = entrada.leByte();
    if (c < 0 || c == '\r' || c == '\n') {
      fim = c < 0;
      if (usados > 0) {
        linha[usados] = '\0';
        leLinha(linha);
      }
      usados = 0;
      continue;
    }
    if (c < 0x20 || usados >= 199) continue;
    linha[usados++] = static_cast<char>(c);
  }
  entrada.fecha();
  alterado = false;

  for (int i = 0; i < casasRecordes && pontos[i] != 0; i++) printf("%u %u %s\n", minutos[i], pontos[i], nomes[i]);
  fflush(stdout);
}

// Um número como strtol o lê; fora de 32 bits com sinal a linha não serve.
static bool leNumero(const char*& p, uint32_t& valor) {
  char* fim;
  errno = 0;
  long lido = strtol(p, &fim, 10);
  if (errno == ERANGE || lido < INT32_MIN || lido > INT32_MAX) return false;
  valor = static_cast<uint32_t>(static_cast<int32_t>(lido));
  p = fim;
  return true;
}

static const char* pulaBrancos(const char* p) {
  while (*p == ' ') p++;
  return p;
}

void TRecordes::leLinha(const char* linha) {
  const char* p = pulaBrancos(linha);
  uint32_t carimbo, pontuacao;
  if (!leNumero(p, carimbo)) return;
  p = pulaBrancos(p);
  if (!leNumero(p, pontuacao)) return;
  p = pulaBrancos(p);
  if (*p == '\0') return;
  insere(p, pontuacao, carimbo);
}

bool TRecordes::insere(const char* nome, uint32_t pontuacao, uint32_t minuto) {
  uint32_t agora = minutoAtual();
  if (minuto == 0 || minuto > agora)
    minuto = agora;
  else if (minuto + validade < agora)
    return false;

  // Tira os vencidos, subindo os que ficam sem mudar sua ordem.
  int livre = 0;
  for (int i = 0; i < casasRecordes && pontos[i] != 0; i++) {
    if (minutos[i] + validade < agora) {
      alterado = true;
      continue;
    }
    if (i != livre) {
      memcpy(nomes[livre], nomes[i], sizeof nomes[i]);
      pontos[livre] = pontos[i];
      minutos[livre] = minutos[i];
    }
    livre++;
  }
  for (int i = livre; i < casasRecordes; i++) pontos[i] = 0;

  int casa = 0;
  while (casa < casasRecordes && pontos[casa] >= pontuacao) casa++;
  if (casa == casasRecordes) return false;

  alterado = true;
  for (int i = casasRecordes - 1; i > casa; i--) {
    memcpy(nomes[i], nomes[i - 1], sizeof nomes[i]);
    pontos[i] = pontos[i - 1];
    minutos[i] = minutos[i - 1];
  }
  pontos[casa] = pontuacao;
  minutos[casa] = minuto;
  copiaLimite(nomes[casa], nome, 40);
  return true;
}

void TRecordes::grava() {
  if (arquivo == nullptr || temporario == nullptr) return;

  // Escreve tudo no temporário; o arquivo antigo só é trocado quando o novo
  // está inteiro no disco. Qualquer falha deixa o antigo e alterado ligado,
  // para o próximo jogo pontuado tentar de novo.
  TArquivoTexto saida;
  if (!saida.abreEscrita(temporario)) return;
  bool certo = true;
  for (int i = 0; i < casasRecordes && certo; i++) {
    if (pontos[i] == 0) continue;
    // Bytes de controle não vão para o arquivo: um 0x1A o terminaria na
    // releitura e um CR ou LF partiria a linha; o leitor os descartaria de
    // qualquer forma, então o que se relê é o mesmo nome.
    char nome[40];
    int n = 0;
    for (const char* p = nomes[i]; *p != '\0' && n < 39; p++)
      if (static_cast<unsigned char>(*p) >= 0x20) nome[n++] = *p;
    nome[n] = '\0';
    certo = saida.escreveFormatado("%u %u %s\n", minutos[i], pontos[i], nome);
  }
  if (certo) certo = saida.sincroniza();
  if (!saida.fecha()) certo = false;
  if (!certo || !substituiArquivo(temporario, arquivo)) {
    removeArquivo(temporario);
    return;
  }
  // A troca só vale depois de a pasta chegar ao disco; até lá uma queda de
  // energia pode trazer a tabela antiga de volta. Sem essa confirmação o
  // novo arquivo já está no lugar, mas alterado fica: o próximo jogo
  // pontuado grava de novo.
  if (!sincronizaPasta(arquivo)) return;
  alterado = false;
}
