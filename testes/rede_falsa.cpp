/*
 * Runs a whole bridge against a scripted server and robot and keeps what it sent and printed for a
 * test to check. roda installs the fake seams; each wait of the bridge then calls passo, which
 * releases the next step through daPasso once the earlier bytes were read. What the bridge sends
 * comes back through mandou, cut into lines. When the script runs out, passo requests the end.
 */
#include "testes/rede_falsa.h"

#include <gtest/gtest.h>

#include <cstring>

#include "ferramentas/ponte-irc/configuracao_ponte.h"
#include "ferramentas/ponte-irc/ponte.h"
#include "plataforma/costura.h"
#include "plataforma/espera.h"
#include "plataforma/rede.h"

namespace {

const int fdDaEscuta = 200000;
const uint32_t localhost = 0x0100007fu;
const int maximoPassosNoFim = 100000;
int passosNoFim = 0;

// A send may stop in the middle of a line, so the unfinished tail stays in pedaco for the next
// call: "PING :a", CR LF, "NI" adds the line "PING :a" and leaves "NI".
void recolhe(std::string* pedaco, std::vector<std::string>* linhas, const char* dados, int n) {
  pedaco->append(dados, static_cast<size_t>(n));
  size_t inicio = 0;
  for (size_t fim; (fim = pedaco->find("\r\n", inicio)) != std::string::npos; inicio = fim + 2)
    linhas->push_back(pedaco->substr(inicio, fim - inicio));
  pedaco->erase(0, inicio);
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
    : TFiosFalsos(fdDaEscuta), proximo(0), login("#bot sala segredo\r\n"), enderecoRobo(localhost), vistasPeloPong(0) {
  // Starts 4096 ms short of the 32-bit wrap, so a run whose clock advances that far passes through
  // zero.
  relogio = 0xFFFFF000u;
}

void TRedeFalsa::daPasso() {
  // proximo advances before the switch, so the nested call for marcaRobo takes the following step,
  // not the same one again.
  const TPassoRede& p = roteiro[proximo++];
  switch (p.tipo) {
    case TPassoRede::servidor: TFiosFalsos::doServidor += p.dados; break;
    case TPassoRede::robo: TFiosFalsos::doRobo += p.dados; break;
    case TPassoRede::relogio: relogio += p.ms; break;
    case TPassoRede::roboLiga:
      roboPendente = true;
      login = p.dados + "\r\n";
      enderecoRobo = p.ms;
      break;
    case TPassoRede::servidorParaDeLer: servidorLe = false; break;
    case TPassoRede::servidorVoltaALer: servidorLe = true; break;
    case TPassoRede::roboParaDeLer: roboLe = false; break;
    case TPassoRede::roboVoltaALer: roboLe = true; break;
    case TPassoRede::servidorFecha: servidorFechou = true; break;
    case TPassoRede::marcaRobo:  // não é um passo da rede: o seguinte vem junto
      marcasRobo.push_back(paraRobo.size());
      if (proximo < roteiro.size()) daPasso();
      break;
    case TPassoRede::servidorDaPongs:
      // vistasPeloPong keeps its place between steps, so no PING is answered twice; "PING :abc"
      // gives ":s PONG s :abc".
      for (; vistasPeloPong < paraIrc.size(); ++vistasPeloPong) {
        const std::string& l = paraIrc[vistasPeloPong];
        if (l.compare(0, 6, "PING :") == 0) TFiosFalsos::doServidor += ":s PONG s :" + l.substr(6) + "\r\n";
      }
      break;
    case TPassoRede::marca: marcas.push_back(paraIrc.size()); break;
  }
}

void TRedeFalsa::passo() {
  // Um passo só depois que a ponte leu o que o anterior trouxe.
  // (O que foi para um lado desligado não conta: a conexão nova o descarta.)
  bool lido = (TFiosFalsos::doServidor.empty() || fdIrc < 0) &&
              (TFiosFalsos::doRobo.empty() || (fdRobo < 0 && !roboPendente));
  if (lido && proximo < roteiro.size()) daPasso();
  else if (lido) fim = true;
  // Counts the waits after the end was requested. Past 100000 the test fails, and both sides read
  // again so that output held back by a blocked send can drain.
  if (fim && ++passosNoFim > maximoPassosNoFim) {
    ADD_FAILURE() << "a ponte não saiu depois do término pedido";
    servidorLe = roboLe = true;
  }
}

void TRedeFalsa::aceitou(uint32_t* par) {
  // The login goes in front of bytes the script has already queued, so the bridge reads it first.
  TFiosFalsos::doRobo = login + TFiosFalsos::doRobo;
  *par = enderecoRobo;
}

void TRedeFalsa::mandou(bool aoIrc, const char* dados, int tamanho) {
  if (aoIrc) recolhe(&pedacoIrc, &paraIrc, dados, tamanho);
  else recolhe(&pedacoRobo, &paraRobo, dados, tamanho);
}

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
  passosNoFim = 0;
  instalaFiosFalsos(this);
  testing::internal::CaptureStdout();
  TPonte* ponte = new TPonte(*configuracao, false);
  int status = ponte->abre(localhost) ? ponte->roda() : -1;
  // Deleted while the fake seams and the stdout capture are still in place, so anything its
  // destructor closes or prints goes to them.
  delete ponte;
  delete configuracao;
  registro = linhasDe(testing::internal::GetCapturedStdout());
  restauraCostura();
  restauraCosturaLigacoes();
  return status;
}
