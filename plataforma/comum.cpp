// O que não depende do sistema, igual em todo backend: os conjuntos de
// sockets e a costura, pela qual passam as chamadas de que o laço depende
// (um teste troca um ponteiro; em produção cada um aponta para a versão
// "Sistema" do backend).

#include "plataforma/costura.h"
#include "plataforma/espera.h"
#include "plataforma/memoria.h"
#include "plataforma/processo.h"
#include "plataforma/rede.h"
#include "plataforma/relogio.h"

// Cada costura começa, e volta, no seu valor "Sistema": um só lugar a diz.
static constexpr TCostura costuraSistema = {
  enviaSocketSistema, enviaDuasPartesSistema, recebeSocketSistema,
  fechaSocketSistema, esperaSocketsSistema, relogioSistema, seguraEnvioSistema,
};

// Initialized from a constant, so the table is already filled before any static constructor runs
// and could call through it.
TCostura costura = costuraSistema;

// Copies the whole table back, so one call undoes any number of swapped pointers; the connection,
// memory and file tables keep theirs.
void restauraCostura() { costura = costuraSistema; }

void fechaSocket(int s) { costura.fecha(s); }

int enviaSocket(int s, const char* dados, int tamanho) { return costura.envia(s, dados, tamanho); }

int enviaDuasPartes(int s, const char* a, int tamanhoA, const char* b, int tamanhoB) {
  return costura.enviaDuasPartes(s, a, tamanhoA, b, tamanhoB);
}

int recebeSocket(int s, char* buffer, int tamanho) { return costura.recebe(s, buffer, tamanho); }

bool seguraEnvio(int s, bool segurar) { return costura.segura(s, segurar); }

int esperaSockets(TConjuntoSockets* leitura, TConjuntoSockets* escrita,
                  long segundos, long microssegundos) {
  return costura.espera(leitura, escrita, segundos, microssegundos);
}

uint32_t relogioMilissegundos() { return costura.relogio(); }

static constexpr TCosturaLigacoes ligacoesSistema = {
  criaSocketSistema, socketNaoBloqueanteSistema, iniciaConexaoSistema, resultadoConexaoSistema,
  resolveEnderecoSistema, criaServidorSistema, aceitaConexaoDeSistema, esperaSistema,
  terminoPedidoSistema,
};

// Most entries have a wrapper below; the wide wait does not, because TEspera::espera calls
// esperaLarga through this table itself.
TCosturaLigacoes costuraLigacoes = ligacoesSistema;

void restauraCosturaLigacoes() { costuraLigacoes = ligacoesSistema; }

int criaSocket() { return costuraLigacoes.criaSocket(); }

bool socketNaoBloqueante(int s) { return costuraLigacoes.naoBloqueante(s); }

int iniciaConexao(int s, uint32_t endereco, uint16_t porta) {
  return costuraLigacoes.iniciaConexao(s, endereco, porta);
}

int resultadoConexao(int s) { return costuraLigacoes.resultadoConexao(s); }

bool resolveEndereco(const char* nome, uint32_t* endereco) {
  return costuraLigacoes.resolve(nome, endereco);
}

int criaServidor(uint32_t endereco, uint16_t porta) {
  return costuraLigacoes.criaServidor(endereco, porta);
}

int aceitaConexaoDe(int servidor, uint32_t* par) { return costuraLigacoes.aceitaDe(servidor, par); }

bool terminoPedido() { return costuraLigacoes.terminoPedido(); }

static constexpr TCosturaMemoria memoriaSistema = {alocaPaginasSistema, liberaPaginasSistema};

TCosturaMemoria costuraMemoria = memoriaSistema;

void restauraCosturaMemoria() { costuraMemoria = memoriaSistema; }

void* alocaPaginas(size_t tamanho) { return costuraMemoria.aloca(tamanho); }

void liberaPaginas(void* endereco, size_t tamanho) {
  // Null is dropped before the table is consulted, so a replacement that counts freed blocks sees
  // only real ones.
  if (endereco != nullptr) costuraMemoria.libera(endereco, tamanho);
}

// Resetting the count is enough: old descriptors stay in the array, but lookups stop at quantidade
// and later insertions overwrite them.
void limpaConjunto(TConjuntoSockets* conjunto) { conjunto->quantidade = 0; }

// Keeps the entries unique and packed from index 0, in insertion order. The result says whether s
// is in the set afterwards, not whether it was added.
bool incluiConjunto(TConjuntoSockets* conjunto, int s) {
  if (s < 0) return false;
  // Tested before the capacity, so a full set still answers true for a socket it already holds and
  // false only for a new one. Adding 5, 7, 5 leaves quantidade at 2.
  if (estaNoConjunto(conjunto, s)) return true;
  if (conjunto->quantidade >= maximoConjunto) return false;
  conjunto->sockets[conjunto->quantidade++] = s;
  return true;
}

// Linear scan over the first quantidade entries; an empty set never enters the loop and gives
// false.
bool estaNoConjunto(const TConjuntoSockets* conjunto, int s) {
  for (int i = 0; i < conjunto->quantidade; ++i)
    if (conjunto->sockets[i] == s) return true;
  return false;
}

bool conjuntoVazio(const TConjuntoSockets* conjunto) {
  // A null set counts as empty here, while the other set functions dereference the pointer and
  // need a real one.
  return conjunto == nullptr || conjunto->quantidade == 0;
}
