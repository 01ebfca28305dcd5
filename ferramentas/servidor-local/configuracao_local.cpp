#include "ferramentas/servidor-local/configuracao_local.h"

#include <cstring>

#include "ferramentas/comum/regras.h"

namespace {

// Um campo da configuração, cortado como o robô o corta.
struct TCampo {
  const char* inicio;
  int tamanho;
};

// *linhaAcabou passa a verdadeiro quando o campo termina num LF: o campo
// seguinte, para o robô, já viria da segunda linha.
const char* campoSeguinte(const char* p, TCampo* campo, bool* linhaAcabou) {
  while (*p == ' ') ++p;
  campo->inicio = p;
  while (*p != 0 && *p != ' ' && *p != '\r' && *p != '\n') ++p;
  campo->tamanho = static_cast<int>(p - campo->inicio);
  if (*p == '\n') *linhaAcabou = true;
  if (*p != 0) ++p;
  return p;
}

bool lePortaDecimal(const TCampo& campo, uint16_t* porta) {
  if (campo.tamanho < 1 || campo.tamanho > 5) return false;
  long valor = 0;
  for (int i = 0; i < campo.tamanho; ++i) {
    char c = campo.inicio[i];
    if (c < '0' || c > '9') return false;
    valor = valor * 10 + (c - '0');
  }
  if (valor > 65535) return false;
  *porta = static_cast<uint16_t>(valor);
  return true;
}

}  // namespace

TLeituraConfiguracao leConfiguracao(const char* texto, uint16_t* porta, char* sala, char* senha) {
  const char* p = texto;
  while (*p == ' ') ++p;
  // O endereço não interessa ao servidor, mas um LF dentro dele (o robô só o
  // termina num branco) quer dizer que a primeira linha só tem o endereço.
  bool linhaAcabou = false;
  while (*p != 0 && *p != ' ') {
    if (*p == '\n') linhaAcabou = true;
    ++p;
  }
  if (*p == ' ') ++p;
  TCampo campoPorta, campoSala, campoSenha;
  p = campoSeguinte(p, &campoPorta, &linhaAcabou);
  p = campoSeguinte(p, &campoSala, &linhaAcabou);
  // Um LF antes da senha: a linha não tem os quatro campos, mesmo que o
  // robô fosse achar uma senha na linha de baixo.
  if (linhaAcabou) return configuracaoIncompleta;
  campoSeguinte(p, &campoSenha, &linhaAcabou);
  if (campoSenha.tamanho == 0) return configuracaoIncompleta;

  uint16_t valorPorta = 0;
  if (!lePortaDecimal(campoPorta, &valorPorta)) return configuracaoPortaInvalida;
  if (!nomeValido(campoSala.inicio, campoSala.tamanho)) return configuracaoSalaInvalida;
  if (campoSenha.tamanho > maximoSenha) return configuracaoSenhaLonga;
  *porta = valorPorta;
  std::memcpy(sala, campoSala.inicio, static_cast<size_t>(campoSala.tamanho));
  sala[campoSala.tamanho] = 0;
  std::memcpy(senha, campoSenha.inicio, static_cast<size_t>(campoSenha.tamanho));
  senha[campoSenha.tamanho] = 0;
  return configuracaoCerta;
}
