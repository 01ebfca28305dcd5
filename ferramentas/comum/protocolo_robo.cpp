/*
 * Builds the state lines for the robot and sends them, and cuts the lines that come from it. Each
 * event function chains poe calls on a temporary TLinhaRobo and ends with envia, so no text is
 * kept between calls. Fields are separated by one space, with the spoken text last because it may
 * contain spaces itself.
 */
#include "ferramentas/comum/protocolo_robo.h"

#include <cstring>

#include "ferramentas/comum/lado_robo.h"

namespace {

// A linha que vai ao robô, montada pedaço a pedaço. Passa do limite como
// qualquer linha: o lado do robô corta o resto.
class TLinhaRobo {
 public:
  TLinhaRobo() : tamanho(0) {}
  TLinhaRobo& poe(const char* texto, int n) {
    // Testing i < n first keeps a text without NUL from being read past its length; once the line
    // is full, further bytes are dropped.
    for (int i = 0; i < n && texto[i] != 0 && tamanho < capacidade; ++i) bytes[tamanho++] = texto[i];
    return *this;
  }
  TLinhaRobo& poe(const char* texto) { return poe(texto, static_cast<int>(std::strlen(texto))); }
  void envia(TLadoRobo* robo) {
    if (robo->temRobo()) robo->enviaAoRobo(bytes, tamanho);
  }

 private:
  static const int capacidade = maximoLinhaRobo - 1;
  char bytes[maximoLinhaRobo];
  int tamanho;
};

void estadoDaSala(TLadoRobo* robo, const char* codigo, const char* sala) {
  TLinhaRobo().poe(codigo).poe(sala).envia(robo);
}

}  // namespace

void salaExiste(TLadoRobo* robo, const char* sala) { estadoDaSala(robo, "S+", sala); }
void salaInteira(TLadoRobo* robo, const char* sala) { estadoDaSala(robo, "S=", sala); }
void salaAcabou(TLadoRobo* robo, const char* sala) { estadoDaSala(robo, "S-", sala); }

void jogadorEntrou(TLadoRobo* robo, const char* sala, const char* nome, int tamanho) {
  TLinhaRobo().poe("U+").poe(sala).poe(" ").poe(nome, tamanho).envia(robo);
}

void jogadorSaiu(TLadoRobo* robo, const char* sala, const char* nome, int tamanho) {
  TLinhaRobo().poe("U-").poe(sala).poe(" ").poe(nome, tamanho).envia(robo);
}

void jogadorTrocouNome(TLadoRobo* robo, const char* sala, const char* velho, int tamanhoVelho,
                       const char* novo, int tamanhoNovo) {
  TLinhaRobo().poe("Ua").poe(sala).poe(" ").poe(velho, tamanhoVelho).poe(" ").poe(novo, tamanhoNovo).envia(robo);
}

void jogadorFalou(TLadoRobo* robo, const char* sala, const char* nome, int tamanhoNome, const char* texto,
                  int tamanhoTexto) {
  TLinhaRobo().poe("Um").poe(sala).poe(" ").poe(nome, tamanhoNome).poe(" ").poe(texto, tamanhoTexto).envia(robo);
}

// "Ana oi gente" gives 3 and leaves *texto at "oi gente". Without a space the whole line is the
// name and *texto points at its end, so the text length is linha + tamanho - *texto.
int separaNome(const char* linha, int tamanho, const char** texto) {
  int n = 0;
  while (n < tamanho && linha[n] != ' ') ++n;
  *texto = n < tamanho ? linha + n + 1 : linha + tamanho;
  return n;
}
