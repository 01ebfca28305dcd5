// A fila de envio de TComunica: cEnvia, descarrega e as marcas por segundo.

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "comunica/comunica.h"
#include "comunica/espera.h"
#include "comunica/laco.h"
#include "plataforma/rede.h"

TEsperaEnvio* esperasEmCurso = nullptr;

namespace {

const int tamanhoAnel = tamanhoAnelEnvio;
// Quanto se junta segurado numa passada antes de soltar: a metade do que a
// última passada que mandou algo esvaziou (o que o par tem para fazer), entre
// um anel e 32 KiB. Menos que um anel por segmento não poupa nada; mais que
// 32 KiB deixa o par parado à espera numa passada longa.
const int32_t juntaMinima = tamanhoAnelEnvio;
const int32_t juntaMaxima = 32768;

int32_t limiteJunta(const TComunica* c) {
  const int32_t metade = c->esvaziadosAnterior / 2;
  return metade < juntaMinima ? juntaMinima : metade > juntaMaxima ? juntaMaxima : metade;
}

// O resto não negativo: com o anel numa potência de 2, em complemento de
// dois, é o E dos bits de baixo, sem as correções de sinal do %.
static_assert((tamanhoAnel & (tamanhoAnel - 1)) == 0, "o anel precisa ser uma potência de 2");
int modulo(int x) { return x & (tamanhoAnel - 1); }

int espacoLivre(const TComunica* c) { return modulo(c->inicioFila - c->fimFila - 1); }

// Liga o registro ao entrar na espera e o desliga ao sair, por qualquer
// caminho de retorno.
class TGuardaEspera {
public:
  explicit TGuardaEspera(TComunica* c) {
    registro.conexao = c;
    registro.externa = esperasEmCurso;
    esperasEmCurso = &registro;
  }
  ~TGuardaEspera() { esperasEmCurso = registro.externa; }
  bool destruida() const { return registro.conexao == nullptr; }

private:
  TEsperaEnvio registro;
};

}  // namespace

// Os passos de cEnvia antes da cópia: a regra do nível, o espaço (enviando
// ou esperando, conforme o modo) e as marcas. true quando tamanho bytes
// cabem agora; false deixa a fila e as marcas como estavam.
//
// O caso de quase toda linha vem primeiro e sozinho: modo não bloqueante,
// espaço no anel, o mesmo segundo das marcas e nenhuma marca viva. Nada
// muda nele, e sem o resto por perto a chamada não salva nem restaura os
// registros de que a espera e o esvaziamento precisam.
bool TComunica::abreEspaco(int tamanho) {
  uint64_t quatro;
  static_assert(sizeof quatro == sizeof marcas, "quatro marcas de 16 bits");
  std::memcpy(&quatro, marcas, sizeof quatro);
  if (modo >= 4 && espacoLivre(this) > tamanho && segundoAtual == segundoMarcas && quatro == ~0ull) return true;
  return abreEspacoDevagar(tamanho);
}

bool TComunica::abreEspacoDevagar(int tamanho) {
  if (modo <= 3 && modo > nivelAtual) {
    std::fputs("[TComunica] Erro: cEnvia() foi chamado de cEvento() de menor n\xedvel\n", stdout);
    std::fflush(stdout);
    return false;
  }

  if (espacoLivre(this) <= tamanho) {
    if (socketEscrita < 0) return false;
    if (modo >= 4) {
      modo = 4;  // uma conexão retida passa a ser enviada
      // No meio de um evento a drenagem do fim da volta ainda vem e solta:
      // até lá os esvaziamentos se juntam em segmentos cheios.
      if (!segurado && nivelAtual != nivelForaDeEvento) {
        segurado = seguraEnvio(socketEscrita, true);
        // Com Nagle, soltar deixaria o fim esperando a confirmação do
        // segmento anterior, que o par atrasa.
        if (segurado && !semNagle) semNagle = semAtraso(socketEscrita);
        juntados = 0;
      }
      const int antes = modulo(fimFila - inicioFila);
      descarrega();
      // O par não espera o fim de uma passada longa: a cada limiteJunta
      // bytes juntados, o que está segurado sai.
      if (segurado) {
        juntados += antes - modulo(fimFila - inicioFila);
        if (juntados >= limiteJunta(this)) solta();
      }
      if (espacoLivre(this) <= tamanho) return false;
    } else {
      // O modo pode mudar por um evento servido durante a espera; os níveis
      // servidos continuam os de quando ela começou.
      const int niveisAbaixo = modo;
      // Quem espera o par ler não segura o que já mandou.
      solta();
      TGuardaEspera espera(this);
      for (;;) {
        if (descarrega()) break;
        if (socketEscrita < 0) return false;

        TConjuntoSockets escrita;
        TConjuntoSockets leitura;
        limpaConjunto(&escrita);
        limpaConjunto(&leitura);
        incluiConjunto(&escrita, socketEscrita);
        for (int n = 0; n < niveisAbaixo; ++n)
          for (TComunica* c = primeiros[n]; c != nullptr; c = c->proximo)
            if (c->socketLeitura >= 0) incluiConjunto(&leitura, c->socketLeitura);

        esperaSockets(&leitura, &escrita, -1, 0);
        if (estaNoConjunto(&escrita, socketEscrita)) continue;

        despachaLeituras(&leitura, static_cast<int8_t>(niveisAbaixo));
        // Daqui em diante, nada de this antes de saber que ainda existe.
        if (espera.destruida()) return false;
        // Fechada por um evento durante a espera: a fila vazia não quer
        // dizer que os bytes sairão.
        if (socketEscrita < 0) return false;
      }
    }
  }

  // Marcas: desloca para o segundo atual e marca o começo dos novos bytes.
  const int32_t d = static_cast<int32_t>(segundoAtual - segundoMarcas);
  if (d != 0) {
    int16_t novas[4] = {fimFila, -1, -1, -1};
    if (d >= 1 && d <= 3)
      for (int k = 1; k < 4; ++k)
        if (k - d >= 0) novas[k] = marcas[k - d];
    for (int k = 0; k < 4; ++k) marcas[k] = novas[k];
  }
  segundoMarcas = segundoAtual;
  // Os bytes novos alcançam as marcas mais antigas primeiro. Com o anel
  // dando a volta várias vezes por segundo, em geral já não há marca viva:
  // as quatro (-1) se conferem numa comparação só.
  uint64_t quatro;
  std::memcpy(&quatro, marcas, sizeof quatro);
  if (quatro == ~0ull) return true;
  for (int k = 3; k >= 0; --k) {
    if (marcas[k] < 0) continue;
    if (modulo(marcas[k] - fimFila - 1) > tamanho) break;
    marcas[k] = -1;
  }
  return true;
}

// Copia para o fim da fila, em dois pedaços quando dá a volta no anel. Só
// depois de abreEspaco.
void TComunica::copiaNaFila(const char* dados, int tamanho) {
  int primeiro = tamanhoAnel - fimFila;
  if (primeiro > tamanho) primeiro = tamanho;
  std::memcpy(fila + fimFila, dados, static_cast<size_t>(primeiro));
  fimFila = static_cast<int16_t>(modulo(fimFila + primeiro));
  if (primeiro < tamanho) {
    std::memcpy(fila, dados + primeiro, static_cast<size_t>(tamanho - primeiro));
    fimFila = static_cast<int16_t>(tamanho - primeiro);
  }
}

bool TComunica::cEnvia(const char* dados, int tamanho) {
  if (tamanho < 0) tamanho = static_cast<int>(std::strlen(dados));
  if (tamanho == 0) return true;
  if (tamanho > tamanhoAnel - 1) return false;
  if (!abreEspaco(tamanho)) return false;
  copiaNaFila(dados, tamanho);
  return true;
}

bool TComunica::cEnviaPedacos(const TPedaco* pedacos, int quantos) {
  int tamanho = 0;
  for (int i = 0; i < quantos; ++i) tamanho += pedacos[i].tamanho;
  if (tamanho == 0) return true;
  if (tamanho > tamanhoAnel - 1) return false;
  if (modo <= 3) {
    // A espera de um modo bloqueante serve eventos, que podem destruir o
    // que os pedaços apontam: junta-os antes numa cópia própria.
    char junta[tamanhoAnel];
    int usado = 0;
    for (int i = 0; i < quantos; ++i) {
      std::memcpy(junta + usado, pedacos[i].dados, static_cast<size_t>(pedacos[i].tamanho));
      usado += pedacos[i].tamanho;
    }
    return cEnvia(junta, usado);
  }
  if (!abreEspaco(tamanho)) return false;
  for (int i = 0; i < quantos; ++i) copiaNaFila(pedacos[i].dados, pedacos[i].tamanho);
  return true;
}

char* TComunica::lugarNaFila(int maximo) {
  if (modo <= 3 || maximo > tamanhoAnel - 1) return nullptr;
  const int livre = espacoLivre(this);
  const int seguidos = tamanhoAnel - fimFila < livre ? tamanhoAnel - fimFila : livre;
  if (livre <= maximo || seguidos < maximo) return nullptr;
  return fila + fimFila;
}

bool TComunica::confirmaNaFila(int tamanho) {
  if (tamanho <= 0) return true;
  if (!abreEspaco(tamanho)) return false;
  fimFila = static_cast<int16_t>(modulo(fimFila + tamanho));
  return true;
}

bool TComunica::descarrega() {
  if (socketEscrita < 0) return inicioFila == fimFila;
  if (inicioFila == fimFila) return true;

  // Um anel que deu a volta sai numa chamada só: em dois send, o segundo
  // pedaço esperaria a confirmação do primeiro quando o par a retarda.
  int pedido;
  int enviados;
  if (fimFila > inicioFila || fimFila == 0) {
    pedido = (fimFila > inicioFila ? fimFila : tamanhoAnel) - inicioFila;
    enviados = enviaSocket(socketEscrita, fila + inicioFila, pedido);
  } else {
    int ate = tamanhoAnel - inicioFila;
    pedido = ate + fimFila;
    enviados = enviaDuasPartes(socketEscrita, fila + inicioFila, ate, fila, fimFila);
  }

  bool erro = enviados == 0 || enviados == resultadoErro ||
              (enviados < 0 && enviados != resultadoBloqueio) || enviados > pedido;
  if (enviados == resultadoBloqueio) enviados = 0;

  if (!erro && enviados > 0) {
    // A conta só precisa chegar ao dobro do teto da junta.
    if (esvaziadosPassada < 2 * juntaMaxima) esvaziadosPassada += enviados;
    inicioFila = static_cast<int16_t>(modulo(inicioFila + enviados));
    if (inicioFila == fimFila) return true;
  }
  if (erro) {
    if (socketEscrita != socketLeitura) fechaSocket(socketEscrita);
    socketEscrita = -1;
    falhou = true;
    return false;
  }
  return inicioFila == fimFila;
}

void TComunica::solta() {
  if (!segurado) return;
  segurado = false;
  if (socketEscrita >= 0) seguraEnvio(socketEscrita, false);
}

void TComunica::fechaPassada() {
  solta();
  // Uma volta sem nada a mandar (um temporizador, uma leitura sem resposta)
  // não diz nada do que o par tem para fazer.
  if (esvaziadosPassada > 0) esvaziadosAnterior = esvaziadosPassada;
  esvaziadosPassada = 0;
}

void TComunica::recuaEnvio() {
  const int32_t d = static_cast<int32_t>(segundoAtual - segundoMarcas);
  if (d >= 0 && d <= 3) {
    // Candidatas da mais antiga à mais nova, dentro dos últimos quatro segundos.
    for (int k = 3 - d; k >= 0; --k) {
      if (marcas[k] >= 0) {
        inicioFila = marcas[k];
        break;
      }
    }
  }
  zeraMarcas();
}

void TComunica::zeraMarcas() {
  for (int k = 0; k < 4; ++k) marcas[k] = -1;
  segundoMarcas = segundoAtual;
}
