#include "ferramentas/comum/lado_robo.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "ferramentas/comum/regras.h"
#include "ferramentas/comum/registro.h"
#include "plataforma/espera.h"
#include "plataforma/rede.h"
#include "plataforma/relogio.h"

namespace {

// O primeiro erro e o segundo podem ser de quem digitou a configuração; daí
// em diante é alguém tentando senhas.
const int falhasLivres = 2;
const uint32_t intervaloInicialMs = 250;
// Um endereço que passou um minuto sem errar começa de novo.
const uint32_t esquecimentoMs = 60000;

void menor(int* prazo, int candidato) {
  if (*prazo < 0 || candidato < *prazo) *prazo = candidato;
}

// O endereço com pontos, para o registro.
void escreveEndereco(uint32_t endereco, char* texto, size_t capacidade) {
  const unsigned char* e = reinterpret_cast<const unsigned char*>(&endereco);
  std::snprintf(texto, capacidade, "%u.%u.%u.%u", e[0], e[1], e[2], e[3]);
}

}  // namespace

TLadoRobo::TLigacao::TLigacao()
    : socket(-1), papel(ligacaoLivre), par(0), chegada(0), ordem(0), caiu(false), tamanhoLogin(-1),
      indice(-1), entrada(bytesEntrada, sizeof bytesEntrada, maximoLinhaRobo) {}

TLadoRobo::TLadoRobo(const TParametrosRobo& parametros_, TDonoRobo* dono_)
    : parametros(parametros_), dono(dono_), bytesFila(nullptr), fila(nullptr), robo(nullptr),
      atrasoMarcado(false), inicioAtraso(0), derrubada(nullptr), chegadas(0), janelaIniciada(false),
      inicioJanela(0), linhasNaJanela(0), naoContadasGerais(0), folga(folgaGeral), ultimaReposicao(0) {
  std::memset(pares, 0, sizeof pares);
}

TLadoRobo::~TLadoRobo() {
  for (TLigacao& c : ligacoes)
    if (c.papel != ligacaoLivre) fecha(&c);
  delete fila;
  delete[] bytesFila;
}

bool TLadoRobo::cria() {
  bytesFila = new (std::nothrow) char[capacidadeFilaRobo];
  if (bytesFila == nullptr) return false;
  fila = new (std::nothrow) TSaida(bytesFila, capacidadeFilaRobo);
  return fila != nullptr;
}

void TLadoRobo::escuta(int socketEscuta) { escutaRobo.assume(socketEscuta); }

bool TLadoRobo::atrasado() const {
  return temRobo() && fila->livres() < reservaFilaRobo;
}

void TLadoRobo::preparaEspera(TEspera* espera, uint32_t agora) {
  // O que entrou na fila nesta volta sai já, sem esperar a próxima.
  if (temRobo() && fila->pendentes() > 0 && !fila->descarrega(robo->socket)) robo->caiu = true;
  escutaRobo.vigia(espera, agora);
  for (TLigacao& c : ligacoes) {
    c.indice = -1;
    if (c.papel == ligacaoLivre || c.caiu) continue;
    bool escrita = c.papel == ligacaoRobo && fila->pendentes() > 0;
    c.indice = espera->vigia(c.socket, c.entrada.livres() > 0, escrita);
  }
}

int TLadoRobo::prazo(uint32_t agora) const {
  int p = escutaRobo.prazo(agora);
  for (const TLigacao& c : ligacoes) {
    // Quem caiu fora de trataEspera é recolhido na volta seguinte, já.
    if (c.papel != ligacaoLivre && c.caiu) return 0;
    if (c.papel != ligacaoCandidato) continue;
    if (c.tamanhoLogin < 0) menor(&p, msAte(agora, c.chegada + prazoLoginMs));
    else menor(&p, msAte(agora, vez(c, agora)));
  }
  if (atrasoMarcado) menor(&p, msAte(agora, inicioAtraso + prazoAtrasoMs));
  for (const TPar& e : pares)
    if (e.usado && e.naoContadas > 0) menor(&p, msAte(agora, e.ultimoRelato + janelaRelatoMs));
  if (naoContadasGerais > 0) menor(&p, msAte(agora, inicioJanela + janelaRelatoMs));
  return p;
}

void TLadoRobo::trataEspera(const TEspera& espera, uint32_t agora) {
  if (escutaRobo.pronta(espera)) aceita(agora);
  for (TLigacao& c : ligacoes) {
    if (c.papel == ligacaoLivre || c.caiu || c.indice < 0) continue;
    if (c.papel == ligacaoRobo && espera.podeEscrever(c.indice) && !fila->descarrega(c.socket))
      c.caiu = true;
    if (!c.caiu && espera.podeLer(c.indice)) le(&c, agora);
  }
  cuidaPrazos(agora);
  recolhe();
}

TLadoRobo::TLigacao* TLadoRobo::lugarLivre() {
  for (TLigacao& c : ligacoes)
    if (c.papel == ligacaoLivre) return &c;
  return nullptr;
}

void TLadoRobo::aceita(uint32_t agora) {
  for (;;) {
    uint32_t endereco = 0;
    int s = escutaRobo.aceita(agora, &endereco, nullptr);
    if (s < 0) return;
    TLigacao* c = abreLugar(agora);
    if (c == nullptr) {  // o robô e os candidatos ocupam tudo
      relata(endereco, agora, "os lugares de quem faz login est\xe3o ocupados");
      recusaConexao(s, nullptr);
      continue;
    }
    c->socket = s;
    c->papel = ligacaoCandidato;
    c->par = endereco;
    c->chegada = agora;
    c->ordem = chegadas++;
    c->caiu = false;
    c->tamanhoLogin = -1;
    c->entrada.esvazia();
  }
}

// Um lugar para quem chega; com os lugares cheios, alguém cede o seu.
TLadoRobo::TLigacao* TLadoRobo::abreLugar(uint32_t agora) {
  for (;;) {
    recolhe();
    int candidatos = 0;
    TLigacao* calado = nullptr;   // o mais antigo que não mandou nada
    TLigacao* naFila = nullptr;   // o login que seria conferido por último
    for (TLigacao& c : ligacoes) {
      if (c.papel != ligacaoCandidato || c.caiu) continue;
      ++candidatos;
      if (c.tamanhoLogin < 0) {
        if (calado == nullptr || static_cast<int32_t>(c.ordem - calado->ordem) < 0) calado = &c;
      } else if (naFila == nullptr || cedeAntes(c, *naFila)) {
        naFila = &c;
      }
    }
    if (candidatos < maximoCandidatos) return lugarLivre();
    if (calado != nullptr) {
      // Numa rajada o login já pode estar no socket, ainda não lido.
      le(calado, agora);
      if (calado->papel == ligacaoCandidato && !calado->caiu && calado->tamanhoLogin < 0)
        recusa(calado, agora, "cedeu o lugar sem ter mandado o login");
      continue;
    }
    if (naFila == nullptr) return nullptr;
    // Um login que espera a vez não segura o lugar de quem ainda nem foi
    // julgado; sai sem veredito, e quem tenta senhas não aprende nada.
    recusa(naFila, agora, "cedeu o lugar enquanto o login esperava a vez");
  }
}

// a cede o lugar antes de b: a vez do endereço dele vem depois, ou, na mesma
// vez, chegou depois.
bool TLadoRobo::cedeAntes(const TLigacao& a, const TLigacao& b) const {
  const TPar* ea = procura(a.par);
  const TPar* eb = procura(b.par);
  if (ea != nullptr && eb != nullptr && ea->liberado != eb->liberado)
    return !instanteChegou(eb->liberado, ea->liberado);
  return static_cast<int32_t>(a.ordem - b.ordem) > 0;
}

void TLadoRobo::le(TLigacao* c, uint32_t agora) {
  if (c->entrada.le(c->socket)) processa(c, agora);
  else c->caiu = true;
}

void TLadoRobo::processa(TLigacao* c, uint32_t agora) {
  if (c->papel == ligacaoCandidato) {
    if (c->tamanhoLogin < 0) c->tamanhoLogin = c->entrada.tiraLinha(c->login);
    if (c->tamanhoLogin >= 0) confereNaOrdem(agora);
    return;
  }
  entregaLinhas(c);
}

// Os logins que esperam, na ordem em que chegaram: quando a folga geral é
// pouca, o mais antigo usa a que voltar.
void TLadoRobo::confereNaOrdem(uint32_t agora) {
  TLigacao* fila[maximoCandidatos + 1];
  int n = 0;
  for (TLigacao& c : ligacoes) {
    if (c.papel != ligacaoCandidato || c.caiu || c.tamanhoLogin < 0) continue;
    int i = n++;
    while (i > 0 && static_cast<int32_t>(c.ordem - fila[i - 1]->ordem) < 0) {
      fila[i] = fila[i - 1];
      --i;
    }
    fila[i] = &c;
  }
  for (int i = 0; i < n; ++i) {
    TLigacao* c = fila[i];
    if (c->papel != ligacaoCandidato || c->caiu) continue;
    confere(c, agora);
    if (c->papel == ligacaoRobo) entregaLinhas(c);  // o que veio junto com o login
  }
}

void TLadoRobo::entregaLinhas(TLigacao* c) {
  char linha[maximoLinhaRobo];
  int tamanho;
  while (c == robo && !c->caiu && (tamanho = c->entrada.tiraLinha(linha)) >= 0) {
    mostraDoRobo(linha, tamanho);
    // O login repetido, ou algo com a forma dele, pode trazer a senha e não
    // é para ninguém: iria a uma pessoa chamada #bot.
    if (formaDeLogin(linha, tamanho) >= 0 ||
        confereLogin(linha, tamanho, parametros.sala, parametros.senha))
      continue;
    dono->linhaDoRobo(linha, tamanho);
  }
}

void TLadoRobo::repoeFolga(uint32_t agora) {
  if (folga >= folgaGeral) {
    ultimaReposicao = agora;
    return;
  }
  uint32_t voltas = (agora - ultimaReposicao) / intervaloGeralMs;
  if (voltas >= static_cast<uint32_t>(folgaGeral - folga)) {
    folga = folgaGeral;
    ultimaReposicao = agora;
  } else {
    folga += static_cast<int>(voltas);
    ultimaReposicao += voltas * intervaloGeralMs;
  }
}

// Quando o login de c pode ser conferido: na vez do endereço dele e com
// folga geral.
uint32_t TLadoRobo::vez(const TLigacao& c, uint32_t agora) const {
  uint32_t v = agora;
  const TPar* e = procura(c.par);
  if (e != nullptr && !instanteChegou(v, e->liberado)) v = e->liberado;
  if (folga <= 0 && !instanteChegou(v, ultimaReposicao + intervaloGeralMs))
    v = ultimaReposicao + intervaloGeralMs;
  return v;
}

void TLadoRobo::confere(TLigacao* c, uint32_t agora) {
  repoeFolga(agora);
  TPar* e = par(c->par, agora);
  if (!instanteChegou(agora, e->liberado) || folga <= 0) return;  // espera a vez
  if (parametros.mostraProtocolo) {
    // A senha não vai para a tela: quem aprende o protocolo vê só a forma.
    char visivel[100];
    int n = std::snprintf(visivel, sizeof visivel, "#bot %s ***", parametros.sala);
    mostra("do rob\xf4:     ", visivel, n);
  }
  if (!confereLogin(c->login, c->tamanhoLogin, parametros.sala, parametros.senha)) {
    --folga;
    if (e->falhas > 0 && instanteChegou(agora, e->ultimaFalha + esquecimentoMs)) e->falhas = 0;
    ++e->falhas;
    e->ultimaFalha = agora;
    if (e->falhas > falhasLivres) {
      uint32_t intervalo = intervaloInicialMs;
      for (int i = falhasLivres + 1; i < e->falhas && intervalo < intervaloMaximoMs; ++i)
        intervalo *= 2;
      if (intervalo > intervaloMaximoMs) intervalo = intervaloMaximoMs;
      e->liberado = agora + intervalo;
    }
    recusa(c, agora, "sala ou senha erradas");
    return;
  }
  e->falhas = 0;
  e->liberado = agora;
  if (robo != nullptr) {
    recusa(c, agora, "a sala j\xe1 tem um");
    return;
  }
  c->papel = ligacaoRobo;
  robo = c;
  fila->descarta();
  atrasoMarcado = false;
  conta(stdout, "%s: rob\xf4 entrou", parametros.programa);
  dono->roboEntrou();
}

void TLadoRobo::cuidaPrazos(uint32_t agora) {
  confereNaOrdem(agora);
  for (TLigacao& c : ligacoes) {
    if (c.papel == ligacaoCandidato && !c.caiu && c.tamanhoLogin < 0 &&
        instanteChegou(agora, c.chegada + prazoLoginMs))
      recusa(&c, agora, "o login n\xe3o veio a tempo");
  }
  if (temRobo()) {
    bool atrasadoAgora = fila->livres() < reservaFilaRobo;
    if (atrasadoAgora && !atrasoMarcado) {
      atrasoMarcado = true;
      inicioAtraso = agora;
    } else if (!atrasadoAgora) {
      atrasoMarcado = false;
    } else if (instanteChegou(agora, inicioAtraso + prazoAtrasoMs)) {
      derrubada = "n\xe3o leu o que recebeu por 10 s";
      robo->caiu = true;
    }
  }
  // A soma geral primeiro: ela abre a janela seguinte, onde cabem as de
  // cada endereço.
  if (naoContadasGerais > 0 && instanteChegou(agora, inicioJanela + janelaRelatoMs)) {
    conta(stdout, "%s: mais %d recusas na porta do rob\xf4, de v\xe1rios endere\xe7os, nos "
          "\xfaltimos %u s", parametros.programa, naoContadasGerais,
          static_cast<unsigned>((agora - inicioJanela) / 1000));
    naoContadasGerais = 0;
    inicioJanela = agora;
    linhasNaJanela = 1;
  }
  char texto[20];
  for (TPar& e : pares) {
    if (!e.usado || e.naoContadas == 0 || !instanteChegou(agora, e.ultimoRelato + janelaRelatoMs)) continue;
    if (cabeNaJanela(agora)) {
      escreveEndereco(e.endereco, texto, sizeof texto);
      conta(stdout, "%s: mais %d recusas na porta do rob\xf4 de %s nos \xfaltimos %u s",
            parametros.programa, e.naoContadas, texto,
            static_cast<unsigned>((agora - e.ultimoRelato) / 1000));
    } else {
      naoContadasGerais += e.naoContadas;
    }
    e.naoContadas = 0;
    e.ultimoRelato = agora;
  }
}

void TLadoRobo::recolhe() {
  for (TLigacao& c : ligacoes) {
    if (c.papel == ligacaoLivre || !c.caiu) continue;
    bool eraRobo = &c == robo;
    fecha(&c);
    if (!eraRobo) continue;
    TSaidaRobo motivo = derrubada != nullptr ? roboDerrubado : roboFechou;
    if (derrubada != nullptr)
      conta(stdout, "%s: rob\xf4 derrubado: %s", parametros.programa, derrubada);
    else
      conta(stdout, "%s: rob\xf4 saiu", parametros.programa);
    derrubada = nullptr;
    dono->roboSaiu(motivo);
  }
}

void TLadoRobo::fecha(TLigacao* c) {
  if (c == robo) {
    robo = nullptr;
    fila->descarta();
    atrasoMarcado = false;
  }
  fechaSocket(c->socket);
  c->socket = -1;
  c->papel = ligacaoLivre;
  c->caiu = false;
  c->tamanhoLogin = -1;
  c->indice = -1;
  c->entrada.esvazia();
}

bool TLadoRobo::enviaAoRobo(const char* linha, int tamanho) {
  if (!temRobo()) return false;
  if (tamanho > maximoLinhaRobo - 2) tamanho = maximoLinhaRobo - 2;
  if (tamanho < 0) tamanho = 0;
  mostra("para o rob\xf4: ", linha, tamanho);
  char completa[maximoLinhaRobo];
  for (int i = 0; i < tamanho; ++i) {
    char b = linha[i];
    completa[i] = b == '\r' || b == '\n' || b == 0 ? '?' : b;
  }
  completa[tamanho] = '\r';
  completa[tamanho + 1] = '\n';
  if (fila->acrescenta(completa, tamanho + 2)) return true;
  // Uma linha perdida deixaria o robô com uma sala que não é a de verdade:
  // melhor que entre de novo e a receba inteira.
  derrubada = "a fila do que ele n\xe3o leu encheu";
  robo->caiu = true;
  return false;
}

TLadoRobo::TPar* TLadoRobo::par(uint32_t endereco, uint32_t agora) {
  // Endereço novo com a tabela cheia: sai o que errou há mais tempo.
  int escolhido = 0;
  for (int i = 0; i < maximoPares; ++i) {
    TPar& e = pares[i];
    if (e.usado && e.endereco == endereco) return &e;
    const TPar& atual = pares[escolhido];
    if (atual.usado &&
        (!e.usado || static_cast<int32_t>(e.ultimaFalha - atual.ultimaFalha) < 0))
      escolhido = i;
  }
  TPar& e = pares[escolhido];
  naoContadasGerais += e.naoContadas;  // o que ele ainda devia ao registro não se perde
  e = TPar();
  e.usado = true;
  e.endereco = endereco;
  e.ultimaFalha = agora;
  e.liberado = agora;
  return &e;
}

const TLadoRobo::TPar* TLadoRobo::procura(uint32_t endereco) const {
  for (const TPar& e : pares)
    if (e.usado && e.endereco == endereco) return &e;
  return nullptr;
}

void TLadoRobo::recusa(TLigacao* c, uint32_t agora, const char* motivo) {
  relata(c->par, agora, motivo);
  c->caiu = true;
}

void TLadoRobo::relata(uint32_t endereco, uint32_t agora, const char* motivo) {
  TPar* e = par(endereco, agora);
  if (e->relatou && !instanteChegou(agora, e->ultimoRelato + janelaRelatoMs)) {
    ++e->naoContadas;
    return;
  }
  if (!cabeNaJanela(agora)) {
    ++naoContadasGerais;
    return;
  }
  char texto[20];
  escreveEndereco(endereco, texto, sizeof texto);
  conta(stdout, "%s: rob\xf4 recusado (%s), de %s", parametros.programa, motivo, texto);
  e->relatou = true;
  e->ultimoRelato = agora;
}

// Uma linha a mais no registro nesta janela, se ainda cabe.
bool TLadoRobo::cabeNaJanela(uint32_t agora) {
  // A primeira janela começa na primeira recusa. Marcada em 0, ela só
  // fecharia na volta do relógio sempre que ele estivesse na metade de cima
  // (de 24,8 a 49,7 dias de máquina ligada): depois das primeiras linhas, o
  // registro ficaria mudo por semanas.
  if (!janelaIniciada) {
    janelaIniciada = true;
    inicioJanela = agora;
  }
  if (instanteChegou(agora, inicioJanela + janelaRelatoMs) && naoContadasGerais == 0) {
    inicioJanela = agora;
    linhasNaJanela = 0;
  }
  if (linhasNaJanela >= linhasPorJanela) return false;
  ++linhasNaJanela;
  return true;
}

// Na tela a senha vira "***" onde estiver: quem vê o protocolo não a
// aprende, nem de uma pessoa que a digitou nem de um robô que a repete.
void TLadoRobo::mostra(const char* prefixo, const char* linha, int tamanho) {
  if (!parametros.mostraProtocolo) return;
  size_t tamanhoSenha = std::strlen(parametros.senha);
  char visivel[3 * maximoLinhaRobo];
  size_t n = 0;
  const char* p = linha;
  const char* fim = linha + tamanho;
  while (p < fim) {
    // A próxima ocorrência da senha, procurada pelo primeiro byte dela.
    const char* achado = p;
    while (tamanhoSenha > 0 &&
           (achado = static_cast<const char*>(std::memchr(achado, parametros.senha[0],
                                                          static_cast<size_t>(fim - achado)))) !=
               nullptr &&
           (static_cast<size_t>(fim - achado) < tamanhoSenha ||
            std::memcmp(achado, parametros.senha, tamanhoSenha) != 0))
      ++achado;
    const char* corte = tamanhoSenha > 0 && achado != nullptr ? achado : fim;
    size_t pedaco = static_cast<size_t>(corte - p);
    if (n + pedaco + 3 > sizeof visivel) break;
    std::memcpy(visivel + n, p, pedaco);
    n += pedaco;
    if (corte == fim) break;
    std::memcpy(visivel + n, "***", 3);
    n += 3;
    p = corte + tamanhoSenha;
  }
  conta(stdout, "%s%.*s", prefixo, static_cast<int>(n), visivel);
}

void TLadoRobo::mostraDoRobo(const char* linha, int tamanho) {
  int fim = formaDeLogin(linha, tamanho);
  if (fim < 0) {
    mostra("do rob\xf4:     ", linha, tamanho);
    return;
  }
  char visivel[maximoLinhaRobo + 8];
  std::memcpy(visivel, linha, static_cast<size_t>(fim));
  std::memcpy(visivel + fim, " ***", 4);
  mostra("do rob\xf4:     ", visivel, fim + 4);
}

// Uma linha do robô na forma do login ("#bot ...", em qualquer caixa, com
// brancos antes) pode trazer uma senha, a certa ou outra: onde acaba o
// "#bot", ou -1. Uma sala chamada #bot tem as linhas dela.
int TLadoRobo::formaDeLogin(const char* linha, int tamanho) const {
  int i = 0;
  while (i < tamanho && (linha[i] == ' ' || linha[i] == '\t')) ++i;
  if (tamanho - i < 4 || (tamanho - i > 4 && linha[i + 4] != ' ' && linha[i + 4] != '\t'))
    return -1;
  const char forma[] = "#bot";
  for (int k = 0; k < 4; ++k)
    if ((linha[i + k] | 0x20) != forma[k]) return -1;
  if (i == 0 && std::strlen(parametros.sala) == 4 && std::memcmp(linha, parametros.sala, 4) == 0)
    return -1;
  return i + 4;
}
