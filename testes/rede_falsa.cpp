#include "testes/rede_falsa.h"

#include <gtest/gtest.h>

#include <cstring>

#include "ferramentas/ponte-irc/configuracao_ponte.h"
#include "ferramentas/ponte-irc/ponte.h"
#include "plataforma/costura.h"
#include "plataforma/espera.h"
#include "plataforma/rede.h"

namespace {

const int fdEscuta = 200000;
const uint32_t localhost = 0x0100007fu;
const int maximoPassosNoFim = 100000;
TRedeFalsa* rede = nullptr;
int passosNoFim = 0;

int criaSocketFalso() { return rede->proximoFd++; }
bool naoBloqueanteFalso(int) { return true; }
int resultadoConexaoFalso(int) { return 0; }
bool terminoFalso() { return rede->fim; }
uint32_t relogioFalso() { return rede->relogio; }
int criaServidorFalso(uint32_t, uint16_t) { return fdEscuta; }

bool resolveFalso(const char*, uint32_t* endereco) {
  *endereco = localhost;
  return true;
}

int iniciaConexaoFalsa(int s, uint32_t, uint16_t) {
  rede->fdIrc = s;
  rede->doServidorPendente.clear();
  rede->servidorFechou = false;
  return 1;
}

int aceitaFalso(int, uint32_t* par) {
  if (!rede->roboPendente) return resultadoBloqueio;
  rede->roboPendente = false;
  rede->fdRobo = rede->proximoFd++;
  rede->doRoboPendente = rede->login + rede->doRoboPendente;
  *par = rede->enderecoRobo;
  return rede->fdRobo;
}

int recebeFalso(int s, char* buffer, int tamanho) {
  std::string* origem = s == rede->fdIrc ? &rede->doServidorPendente
                        : s == rede->fdRobo ? &rede->doRoboPendente : nullptr;
  if (origem == nullptr) return resultadoBloqueio;
  if (origem->empty()) return s == rede->fdIrc && rede->servidorFechou ? 0 : resultadoBloqueio;
  int n = static_cast<int>(origem->size()) < tamanho ? static_cast<int>(origem->size()) : tamanho;
  std::memcpy(buffer, origem->data(), static_cast<size_t>(n));
  origem->erase(0, static_cast<size_t>(n));
  return n;
}

void recolhe(std::string* pedaco, std::vector<std::string>* linhas, const char* dados, int n) {
  pedaco->append(dados, static_cast<size_t>(n));
  size_t inicio = 0;
  for (size_t fim; (fim = pedaco->find("\r\n", inicio)) != std::string::npos; inicio = fim + 2)
    linhas->push_back(pedaco->substr(inicio, fim - inicio));
  pedaco->erase(0, inicio);
}

int enviaFalso(int s, const char* dados, int tamanho) {
  if (s == rede->fdIrc) {
    if (!rede->servidorLe) return resultadoBloqueio;
    recolhe(&rede->pedacoIrc, &rede->paraIrc, dados, tamanho);
  } else if (s == rede->fdRobo) {
    if (!rede->roboLe) return resultadoBloqueio;
    recolhe(&rede->pedacoRobo, &rede->paraRobo, dados, tamanho);
  }
  return tamanho;
}

int enviaDuasFalso(int s, const char* a, int na, const char* b, int nb) {
  std::string junto(a, static_cast<size_t>(na));
  junto.append(b, static_cast<size_t>(nb));
  return enviaFalso(s, junto.data(), na + nb);
}

void fechaFalso(int s) {
  if (s == rede->fdIrc) rede->fdIrc = -1;
  if (s == rede->fdRobo) rede->fdRobo = -1;
}

void daPasso() {
  const TPassoRede& p = rede->roteiro[rede->proximo++];
  switch (p.tipo) {
    case TPassoRede::servidor: rede->doServidorPendente += p.dados; break;
    case TPassoRede::robo: rede->doRoboPendente += p.dados; break;
    case TPassoRede::relogio: rede->relogio += p.ms; break;
    case TPassoRede::roboLiga:
      rede->roboPendente = true;
      rede->login = p.dados + "\r\n";
      rede->enderecoRobo = p.ms;
      break;
    case TPassoRede::servidorParaDeLer: rede->servidorLe = false; break;
    case TPassoRede::servidorVoltaALer: rede->servidorLe = true; break;
    case TPassoRede::roboParaDeLer: rede->roboLe = false; break;
    case TPassoRede::roboVoltaALer: rede->roboLe = true; break;
    case TPassoRede::servidorFecha: rede->servidorFechou = true; break;
    case TPassoRede::marcaRobo:  // não é um passo da rede: o seguinte vem junto
      rede->marcasRobo.push_back(rede->paraRobo.size());
      if (rede->proximo < rede->roteiro.size()) daPasso();
      break;
    case TPassoRede::servidorDaPongs:
      for (; rede->vistasPeloPong < rede->paraIrc.size(); ++rede->vistasPeloPong) {
        const std::string& l = rede->paraIrc[rede->vistasPeloPong];
        if (l.compare(0, 6, "PING :") == 0) rede->doServidorPendente += ":s PONG s :" + l.substr(6) + "\r\n";
      }
      break;
    case TPassoRede::marca: rede->marcas.push_back(rede->paraIrc.size()); break;
  }
}

bool pronto(const TVigia& v, unsigned char evento) {
  if ((v.pedido & evento) == 0) return false;
  bool leitura = evento == vigiaLeitura;
  if (v.socket == fdEscuta) return leitura && rede->roboPendente;
  if (v.socket == rede->fdIrc)
    return leitura ? !rede->doServidorPendente.empty() || rede->servidorFechou : rede->servidorLe;
  if (v.socket == rede->fdRobo) return leitura ? !rede->doRoboPendente.empty() : rede->roboLe;
  return false;
}

int esperaFalsa(void*, TVigia* vigias, int quantidade, int milissegundos) {
  // Um passo só depois que a ponte leu o que o anterior trouxe.
  // (O que foi para um lado desligado não conta: a conexão nova o descarta.)
  bool lido = (rede->doServidorPendente.empty() || rede->fdIrc < 0) &&
              (rede->doRoboPendente.empty() || (rede->fdRobo < 0 && !rede->roboPendente));
  if (lido && rede->proximo < rede->roteiro.size()) daPasso();
  else if (lido) rede->fim = true;
  if (rede->fim && ++passosNoFim > maximoPassosNoFim) {
    ADD_FAILURE() << "a ponte não saiu depois do término pedido";
    rede->servidorLe = rede->roboLe = true;
  }
  int prontos = 0;
  for (int i = 0; i < quantidade; ++i) {
    TVigia& v = vigias[i];
    v.pronto = static_cast<unsigned char>((pronto(v, vigiaLeitura) ? vigiaLeitura : 0) |
                                          (pronto(v, vigiaEscrita) ? vigiaEscrita : 0));
    if (v.pronto != 0) ++prontos;
  }
  if (prontos == 0) rede->relogio += milissegundos < 0 ? 1000u : static_cast<uint32_t>(milissegundos);
  return prontos;
}

std::vector<std::string> linhasDe(const std::string& texto) {
  std::vector<std::string> linhas;
  size_t inicio = 0;
  for (size_t fim; (fim = texto.find('\n', inicio)) != std::string::npos; inicio = fim + 1)
    linhas.push_back(texto.substr(inicio, fim - inicio));
  return linhas;
}

}  // namespace

TRedeFalsa::TRedeFalsa()
    : relogio(0xFFFFF000u), proximo(0), fdIrc(-1), fdRobo(-1), proximoFd(200001), roboPendente(true),
      login("#bot sala segredo\r\n"), enderecoRobo(localhost),
      servidorLe(true), roboLe(true), servidorFechou(false), fim(false), vistasPeloPong(0) {}

TRedeFalsa::~TRedeFalsa() {
  restauraCostura();
  restauraCosturaLigacoes();
}

int TRedeFalsa::contam(const std::vector<std::string>& linhas, const std::string& comeco) {
  int n = 0;
  for (const std::string& l : linhas) n += l.compare(0, comeco.size(), comeco) == 0;
  return n;
}

int TRedeFalsa::noRegistro(const std::string& trecho) const {
  int n = 0;
  for (const std::string& l : registro) n += l.find(trecho) != std::string::npos;
  return n;
}

void TRedeFalsa::registraNoCanal(const std::string& maquina) {
  doServidor(":s 001 robo :oi\r\n");
  doServidor(":robo!u@" + maquina + " JOIN #digitacao\r\n");
  doServidor(":s 353 robo = #digitacao :@ana ze robo\r\n:s 366 robo #digitacao :fim\r\n");
}

int TRedeFalsa::roda(const std::string& texto) {
  TConfiguracaoPonte* configuracao = new TConfiguracaoPonte;
  int linha = 0;
  char motivo[300];
  if (!leConfiguracaoPonte(texto.data(), static_cast<int>(texto.size()), configuracao, &linha, motivo,
                           sizeof motivo)) {
    ADD_FAILURE() << "configuração: linha " << linha << ": " << motivo;
    delete configuracao;
    return -1;
  }
  rede = this;
  passosNoFim = 0;
  // A espera dos conjuntos de 64 é do robô: a ponte não a usa.
  // Nada a segurar: os sockets são de mentira.
  costura = {enviaFalso, enviaDuasFalso, recebeFalso, fechaFalso, esperaSocketsSistema, relogioFalso,
             [](int, bool) { return false; }};
  costuraLigacoes = {criaSocketFalso, naoBloqueanteFalso, iniciaConexaoFalsa, resultadoConexaoFalso, resolveFalso,
                     criaServidorFalso, aceitaFalso, esperaFalsa, terminoFalso};
  testing::internal::CaptureStdout();
  TPonte* ponte = new TPonte(*configuracao, false);
  int status = ponte->abre(localhost) ? ponte->roda() : -1;
  delete ponte;
  delete configuracao;
  registro = linhasDe(testing::internal::GetCapturedStdout());
  restauraCostura();
  restauraCosturaLigacoes();
  rede = nullptr;
  return status;
}
