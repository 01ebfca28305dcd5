/*
 * Holds the people and servers a network link has announced, in tables whose size is fixed once
 * cria has allocated them. A person sits in one array slot and is reached through two hash tables,
 * one by nick under the current case map and one by UID compared byte for byte. Free slots are
 * threaded through the same proxima link the nick chains use, so a slot is in one list or the
 * other. Servers form a tree by parent index, with the direct peer in slot 0. When the server
 * table is reset, retemPessoas keeps people but marks them retained, confirma clears that mark
 * person by person, and limpa forgets everybody.
 */
#include "ferramentas/ponte-irc/ligacao_rede.h"

#include <cstring>
#include <new>

// Beyond what byteDeNomeIrc rejects, it refuses the characters that delimit a nick!user@host
// prefix or open a trailing parameter, so a stored name can be put into an IRC line without
// changing how it splits.
bool nomeDeRedeValido(const TTrecho& t, int maximo) {
  if (t.n <= 0 || t.n > maximo) return false;
  for (int i = 0; i < t.n; ++i) {
    unsigned char c = static_cast<unsigned char>(t.p[i]);
    if (!byteDeNomeIrc(c) || c == ':' || c == '!' || c == '@') return false;
  }
  return true;
}

namespace {

// The destination needs maximo + 1 bytes, and it is left untouched when the name is refused.
bool copiaNome(const TTrecho& t, char* destino, int maximo) {
  if (!nomeDeRedeValido(t, maximo)) return false;
  std::memcpy(destino, t.p, static_cast<size_t>(t.n));
  destino[t.n] = 0;
  return true;
}

bool igualExato(const char* a, const TTrecho& b) {
  return static_cast<int>(std::strlen(a)) == b.n && std::memcmp(a, b.p, static_cast<size_t>(b.n)) == 0;
}

}  // namespace

TRedeLigada::TRedeLigada()
    : mapaCaixa(caixaRfc1459), pessoas(nullptr), cadeias(nullptr), cadeiasId(nullptr), capacidade(0),
      tamanhoCadeias(0), livre(-1), ocupadas(0) {
  std::memset(servidores, 0, sizeof servidores);
}

TRedeLigada::~TRedeLigada() {
  delete[] pessoas;
  delete[] cadeias;
  delete[] cadeiasId;
}

bool TRedeLigada::cria(int capacidade_) {
  // The size has to be a power of two because the hashes are reduced with a mask. It is at least
  // twice the capacity, which keeps chains short: 100 people give 256 heads.
  tamanhoCadeias = 1;
  while (tamanhoCadeias < 2 * capacidade_) tamanhoCadeias *= 2;
  pessoas = new (std::nothrow) TPessoaRede[capacidade_];
  cadeias = new (std::nothrow) int[tamanhoCadeias];
  cadeiasId = new (std::nothrow) int[tamanhoCadeias];
  if (pessoas == nullptr || cadeias == nullptr || cadeiasId == nullptr) return false;
  // Set only after all three allocations succeed. While it is 0, pessoa and pessoaDoId return
  // before touching the tables.
  capacidade = capacidade_;
  limpa(caixaRfc1459, "", 0);
  return true;
}

void TRedeLigada::limpa(TMapaCaixa mapa, const char* nomePar, int tamanhoPar) {
  mapaCaixa = mapa;
  for (int i = 0; i < tamanhoCadeias; ++i) cadeias[i] = cadeiasId[i] = -1;
  for (int i = 0; i < capacidade; ++i) {
    // Nobody is alive after this loop, so the retemPessoas call below retains no one and only
    // resets the servers.
    pessoas[i].viva = false;
    pessoas[i].proxima = i + 1 < capacidade ? i + 1 : -1;
  }
  livre = capacidade > 0 ? 0 : -1;
  ocupadas = 0;
  retemPessoas(nomePar, tamanhoPar);
}

// The nick and UID chains stay intact, so retained people can still be found and their nicks still
// count as taken.
void TRedeLigada::retemPessoas(const char* nomePar, int tamanhoPar) {
  for (int i = 0; i < capacidade; ++i) {
    TPessoaRede& p = pessoas[i];
    if (!p.viva) continue;
    p.retida = p.daQueda = true;
    // The server table is wiped below, so an old index would point at an unrelated server later.
    p.servidor = -1;
    p.canaisNoBurst = 0;
  }
  std::memset(servidores, 0, sizeof servidores);
  if (tamanhoPar > 63) tamanhoPar = 63;
  std::memcpy(servidores[0].nome, nomePar, static_cast<size_t>(tamanhoPar));
  servidores[0].nome[tamanhoPar] = 0;
  servidores[0].pai = -1;
  servidores[0].vivo = true;
}

// Nick hashes depend on case folding, so a new map would leave people in the wrong chains. The UID
// chains don't fold case and need no rebuild.
void TRedeLigada::defineMapa(TMapaCaixa mapa) {
  if (mapa == mapaCaixa) return;
  mapaCaixa = mapa;
  refazCadeias();
}

void TRedeLigada::refazCadeias() {
  for (int i = 0; i < tamanhoCadeias; ++i) cadeias[i] = -1;
  for (int i = 0; i < capacidade; ++i) {
    // A dead slot's proxima belongs to the free list and must not be overwritten here.
    if (!pessoas[i].viva) continue;
    uint32_t h = espalha(pessoas[i].apelido, static_cast<int>(std::strlen(pessoas[i].apelido)));
    pessoas[i].proxima = cadeias[h];
    cadeias[h] = i;
  }
}

// --- os servidores ---------------------------------------------------------------

int TRedeLigada::servidorChamado(const TTrecho& nome) const {
  for (int s = 0; s < maximoServidoresLigacao; ++s)
    if (servidores[s].vivo && nomeServidorIgual(servidores[s].nome, nome)) return s;
  return -1;
}

int TRedeLigada::servidorDoToken(const TTrecho& token) const {
  // Servers without a token store an empty string, so an empty search would otherwise match one of
  // them.
  if (token.n == 0) return -1;
  for (int s = 0; s < maximoServidoresLigacao; ++s)
    if (servidores[s].vivo && igualExato(servidores[s].token, token)) return s;
  return -1;
}

void TRedeLigada::defineTokenDoPar(const TTrecho& token) {
  if (!nomeDeRedeValido(token, 11)) return;
  std::memcpy(servidores[0].token, token.p, static_cast<size_t>(token.n));
  servidores[0].token[token.n] = 0;
}

// Every check comes before the first write, so a refusal (-1) changes nothing. The search starts
// at 1 because slot 0 is reserved for the direct peer.
int TRedeLigada::acrescentaServidor(const TTrecho& nome, const TTrecho& token, int pai) {
  if (pai < 0 || pai >= maximoServidoresLigacao || !servidores[pai].vivo) return -1;
  if (!nomeDeRedeValido(nome, 63) || token.n > 11 || servidorChamado(nome) >= 0) return -1;
  if (token.n > 0 && (!nomeDeRedeValido(token, 11) || servidorDoToken(token) >= 0)) return -1;
  for (int s = 1; s < maximoServidoresLigacao; ++s) {
    if (servidores[s].vivo) continue;
    TServidorRede& n = servidores[s];
    copiaNome(nome, n.nome, 63);
    std::memcpy(n.token, token.p, static_cast<size_t>(token.n));
    n.token[token.n] = 0;
    n.pai = pai;
    n.vivo = true;
    return s;
  }
  return -1;
}

// Takes down server s and everything behind it, marking them in caidos, which needs
// maximoServidoresLigacao entries. People are not touched: their servidor still holds the freed
// index, so the caller must deal with them before acrescentaServidor hands that slot out again.
int TRedeLigada::derruba(int s, bool* caidos) {
  for (int i = 0; i < maximoServidoresLigacao; ++i) caidos[i] = false;
  if (s < 0 || s >= maximoServidoresLigacao || !servidores[s].vivo) return 0;
  caidos[s] = true;
  // Os pais vêm antes dos filhos só por acaso: repete até nada mudar (são 64).
  for (bool mudou = true; mudou;) {
    mudou = false;
    for (int i = 0; i < maximoServidoresLigacao; ++i) {
      const TServidorRede& v = servidores[i];
      // If 5 hangs from 2 and 3 hangs from 5, derruba(2) marks 5 in the first pass, 3 in the
      // second, and stops after a third that changes nothing, returning 3.
      if (v.vivo && !caidos[i] && v.pai >= 0 && caidos[v.pai]) caidos[i] = mudou = true;
    }
  }
  int quantos = 0;
  for (int i = 0; i < maximoServidoresLigacao; ++i)
    if (caidos[i]) servidores[i].vivo = false, ++quantos;
  return quantos;
}

// --- as pessoas ------------------------------------------------------------------

uint32_t TRedeLigada::espalha(const char* p, int n) const {
  // FNV-1a over the folded bytes, so nicks that differ only in case share a chain, as mesmoNome
  // requires.
  uint32_t h = 2166136261u;
  for (int i = 0; i < n; ++i) h = (h ^ static_cast<unsigned char>(dobraCaixa(mapaCaixa, p[i]))) * 16777619u;
  return h & static_cast<uint32_t>(tamanhoCadeias - 1);
}

uint32_t TRedeLigada::espalhaId(const char* p, int n) const {
  uint32_t h = 2166136261u;
  for (int i = 0; i < n; ++i) h = (h ^ static_cast<unsigned char>(p[i])) * 16777619u;
  return h & static_cast<uint32_t>(tamanhoCadeias - 1);
}

TPessoaRede* TRedeLigada::pessoa(const TTrecho& apelido) {
  if (capacidade == 0 || apelido.n <= 0 || apelido.n > maximoApelidoRede) return nullptr;
  for (int i = cadeias[espalha(apelido.p, apelido.n)]; i >= 0; i = pessoas[i].proxima)
    if (mesmoNome(mapaCaixa, pessoas[i].apelido, static_cast<int>(std::strlen(pessoas[i].apelido)), apelido.p,
                  apelido.n))
      return &pessoas[i];
  return nullptr;
}

TPessoaRede* TRedeLigada::pessoaDoId(const TTrecho& id) {
  if (capacidade == 0 || id.n <= 0 || id.n > maximoIdRede) return nullptr;
  for (int i = cadeiasId[espalhaId(id.p, id.n)]; i >= 0; i = pessoas[i].proximaId)
    if (igualExato(pessoas[i].id, id)) return &pessoas[i];
  return nullptr;
}

TPessoaRede* TRedeLigada::acrescenta(const TTrecho& apelido, const TTrecho& usuario, const TTrecho& maquina,
                                           const TTrecho& id, int servidor) {
  // A retained person also blocks the nick here; bringing that person back goes through confirma
  // instead.
  if (livre < 0 || pessoa(apelido) != nullptr) return nullptr;
  if (id.n > 0 && (!nomeDeRedeValido(id, maximoIdRede) || pessoaDoId(id) != nullptr)) return nullptr;
  if (!nomeDeRedeValido(apelido, maximoApelidoRede) || !nomeDeRedeValido(usuario, maximoUsuarioRede) ||
      !nomeDeRedeValido(maquina, maximoMaquinaRede))
    return nullptr;
  int i = livre;
  TPessoaRede& p = pessoas[i];
  // The free list must advance before proxima is reused as the nick chain link further down.
  livre = p.proxima;
  copiaNome(apelido, p.apelido, maximoApelidoRede);
  copiaNome(usuario, p.usuario, maximoUsuarioRede);
  copiaNome(maquina, p.maquina, maximoMaquinaRede);
  std::memcpy(p.id, id.p, static_cast<size_t>(id.n));
  p.id[id.n] = 0;
  p.servidor = servidor;
  p.canais = 0;
  p.viva = true;
  p.retida = p.daQueda = false;
  p.canaisNoBurst = 0;
  p.entrada[0] = 0;
  uint32_t h = espalha(apelido.p, apelido.n);
  p.proxima = cadeias[h];
  cadeias[h] = i;
  poeNoId(i);
  ++ocupadas;
  return &p;
}

// Expects the id to be written already and the slot to be in no UID chain. People without a UID
// stay out of the table.
void TRedeLigada::poeNoId(int i) {
  TPessoaRede& p = pessoas[i];
  p.proximaId = -1;
  if (p.id[0] == 0) return;
  uint32_t k = espalhaId(p.id, static_cast<int>(std::strlen(p.id)));
  p.proximaId = cadeiasId[k];
  cadeiasId[k] = i;
}

// Both names are checked first, so returning false leaves the person as they were. An empty id
// keeps the stored one, and nick, canais and daQueda are not changed.
bool TRedeLigada::confirma(TPessoaRede* p, const TTrecho& usuario, const TTrecho& maquina, const TTrecho& id,
                           int servidor) {
  if (!nomeDeRedeValido(usuario, maximoUsuarioRede) || !nomeDeRedeValido(maquina, maximoMaquinaRede)) return false;
  int i = static_cast<int>(p - pessoas);
  if (id.n > 0 && !igualExato(p->id, id)) {
    // Quem voltou por um servidor que reiniciou tem UID novo.
    if (!nomeDeRedeValido(id, maximoIdRede) || pessoaDoId(id) != nullptr) return false;
    // Unlinking hashes the stored id, so it has to happen before the new one is copied over it.
    soltaDoId(i);
    std::memcpy(p->id, id.p, static_cast<size_t>(id.n));
    p->id[id.n] = 0;
    poeNoId(i);
  }
  copiaNome(usuario, p->usuario, maximoUsuarioRede);
  copiaNome(maquina, p->maquina, maximoMaquinaRede);
  p->servidor = servidor;
  p->retida = false;
  return true;
}

// Finds the chain by hashing the stored nick, so it must run before the nick or the case map
// changes. Walking a pointer to the link lets the head and the middle of a chain be handled alike.
void TRedeLigada::soltaDaCadeia(int i) {
  uint32_t h = espalha(pessoas[i].apelido, static_cast<int>(std::strlen(pessoas[i].apelido)));
  for (int* elo = &cadeias[h]; *elo >= 0; elo = &pessoas[*elo].proxima) {
    if (*elo != i) continue;
    *elo = pessoas[i].proxima;
    return;
  }
}

void TRedeLigada::soltaDoId(int i) {
  if (pessoas[i].id[0] == 0) return;
  uint32_t h = espalhaId(pessoas[i].id, static_cast<int>(std::strlen(pessoas[i].id)));
  for (int* elo = &cadeiasId[h]; *elo >= 0; elo = &pessoas[*elo].proximaId) {
    if (*elo != i) continue;
    *elo = pessoas[i].proximaId;
    return;
  }
}

bool TRedeLigada::renomeia(TPessoaRede* p, const TTrecho& novo) {
  if (!nomeDeRedeValido(novo, maximoApelidoRede)) return false;
  TPessoaRede* outro = pessoa(novo);
  // Finding the same person is allowed, so a change of case such as ana to Ana goes through.
  if (outro != nullptr && outro != p) return false;
  int i = static_cast<int>(p - pessoas);
  soltaDaCadeia(i);
  copiaNome(novo, pessoas[i].apelido, maximoApelidoRede);
  uint32_t h = espalha(novo.p, novo.n);
  pessoas[i].proxima = cadeias[h];
  cadeias[h] = i;
  return true;
}

// Stores the time as digit text, leaving room for the terminator. Anything else, such as 12x,
// leaves the field empty rather than keeping the earlier value.
void TRedeLigada::defineEntrada(TPessoaRede* p, const TTrecho& hora) {
  p->entrada[0] = 0;
  if (hora.n <= 0 || hora.n >= static_cast<int>(sizeof p->entrada)) return;
  for (int i = 0; i < hora.n; ++i)
    if (hora.p[i] < '0' || hora.p[i] > '9') return;
  std::memcpy(p->entrada, hora.p, static_cast<size_t>(hora.n));
  p->entrada[hora.n] = 0;
}

void TRedeLigada::esqueceId(TPessoaRede* p) {
  soltaDoId(static_cast<int>(p - pessoas));
  p->id[0] = 0;
}

void TRedeLigada::remove(TPessoaRede* p) {
  int i = static_cast<int>(p - pessoas);
  // Refusing a dead slot matters: freeing it twice would make the free list loop and give one slot
  // to two people.
  if (i < 0 || i >= capacidade || !pessoas[i].viva) return;
  soltaDaCadeia(i);
  soltaDoId(i);
  pessoas[i].viva = false;
  // Freed slots are reused first, so a pointer kept after removal may soon describe somebody else.
  pessoas[i].proxima = livre;
  livre = i;
  --ocupadas;
}
