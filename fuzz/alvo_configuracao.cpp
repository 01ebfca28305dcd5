// Alvo da configuração: os mesmos bytes servem de caminho do executável
// (extraiNomeBase, montaNomesArquivo) e de texto da configuração
// (divideConfiguracao, convertePorta).
//
// O início lê no máximo 299 bytes e põe um NUL atrás; a divisão escreve NULs
// dentro do texto, então ela recebe uma cópia de tamanho exato (bytes + NUL),
// e o ASan vê qualquer passo além dele. Oráculos: cada campo aponta para
// dentro da cópia e termina antes do fim dela; nenhum campo tem branco, e
// porta, sala e senha não têm CR nem LF; a divisão só aceita com senha não
// vazia; os nomes de arquivo cabem em 200 bytes e terminam no sufixo; a porta
// bate com uma conversão feita aqui de novo, para os números que cabem em int.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bot/configuracao.h"
#include "fuzz/apoio.h"

namespace {

bool dentro(const char* p, const std::vector<char>& texto) {
  return p >= texto.data() && p < texto.data() + texto.size();
}

// O campo termina num NUL dentro da cópia, sem os bytes que o terminariam.
void confereCampo(const char* campo, const std::vector<char>& texto, bool aceitaFimDeLinha) {
  CONFERE(dentro(campo, texto));
  size_t resta = static_cast<size_t>(texto.data() + texto.size() - campo);
  const char* fim = static_cast<const char*>(std::memchr(campo, 0, resta));
  CONFERE(fim != nullptr);
  for (const char* p = campo; p < fim; p++) {
    CONFERE(*p != ' ');
    if (!aceitaFimDeLinha) CONFERE(*p != '\r' && *p != '\n');
  }
}

// A conversão de referência: brancos iniciais, sinal e dígitos, só para os
// textos cujo valor cabe folgado em int (os demais não têm um atoi definido).
bool portaEsperada(const char* texto, uint16_t* porta) {
  const char* p = texto;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) p++;
  bool negativo = false;
  if (*p == '+' || *p == '-') negativo = *p++ == '-';
  long long valor = 0;
  int digitos = 0;
  while (*p >= '0' && *p <= '9') {
    valor = valor * 10 + (*p++ - '0');
    if (++digitos > 9) return false;
  }
  if (negativo) valor = -valor;
  *porta = static_cast<uint16_t>(static_cast<uint32_t>(static_cast<int32_t>(valor)) & 0xFFFFu);
  return true;
}

void confereNome(const char* nome, const char* base, const char* sufixo) {
  size_t n = ::strnlen(nome, tamanhoNomeArquivo);
  CONFERE(n < static_cast<size_t>(tamanhoNomeArquivo));
  size_t s = std::strlen(sufixo);
  size_t b = std::strlen(base);
  size_t corte = b < 195 ? b : 195;
  CONFERE(n == corte + s);
  CONFERE(std::memcmp(nome, base, corte) == 0);
  CONFERE(std::memcmp(nome + corte, sufixo, s) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
  // O caminho do executável: a entrada inteira até o primeiro NUL.
  std::string caminho(reinterpret_cast<const char*>(dados), tamanho);
  caminho = caminho.c_str();
  char base[tamanhoBase];
  std::memset(base, 'x', sizeof base);
  extraiNomeBase(base, caminho.c_str());
  size_t nb = ::strnlen(base, sizeof base);
  CONFERE(nb < sizeof base);
  CONFERE(std::memchr(base, '/', nb) == nullptr && std::memchr(base, '\\', nb) == nullptr);
  CONFERE(std::memchr(base, '.', nb) == nullptr);
  TNomesArquivo nomes;
  montaNomesArquivo(&nomes, base);
  confereNome(nomes.log, base, ".log");
  confereNome(nomes.cfg, base, ".cfg");
  confereNome(nomes.txt, base, ".txt");
  confereNome(nomes.hi, base, ".hi");

  // A configuração: no máximo 299 bytes, e um NUL atrás.
  size_t n = tamanho < 299 ? tamanho : 299;
  std::vector<char> texto(dados, dados + n);
  texto.push_back(0);
  TConfiguracao campos;
  std::memset(&campos, 0, sizeof campos);
  bool aceita = divideConfiguracao(texto.data(), &campos);
  CONFERE(campos.endereco != nullptr && campos.porta != nullptr && campos.sala != nullptr && campos.senha != nullptr);
  confereCampo(campos.endereco, texto, true);
  confereCampo(campos.porta, texto, false);
  confereCampo(campos.sala, texto, false);
  confereCampo(campos.senha, texto, false);
  CONFERE(aceita == (campos.senha[0] != 0));
  CONFERE(campos.endereco <= campos.porta && campos.porta <= campos.sala && campos.sala <= campos.senha);

  uint16_t esperada;
  uint16_t porta = convertePorta(campos.porta);
  if (portaEsperada(campos.porta, &esperada)) CONFERE(porta == esperada);
  // O texto cru também, com tudo o que ele tiver depois dos dígitos.
  std::string cru(reinterpret_cast<const char*>(dados), tamanho);
  porta = convertePorta(cru.c_str());
  if (portaEsperada(cru.c_str(), &esperada)) CONFERE(porta == esperada);
  return 0;
}
