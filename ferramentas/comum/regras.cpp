#include "ferramentas/comum/regras.h"

#include <cstring>

#include "bot/texto.h"

namespace {

// Brancos, controles, DEL, C1 e o hífen oculto ficam fora dos nomes: todos
// eles enganariam quem lê ou o corte do robô.
bool branco(unsigned char c) { return c == 0x20 || c == 0xA0; }
bool invisivel(unsigned char c) { return c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0xAD; }

int semBrancosFinais(const char* linha, int tamanho) {
  while (tamanho > 0 && (linha[tamanho - 1] == ' ' || linha[tamanho - 1] == '\r')) --tamanho;
  return tamanho;
}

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

TProblemaNome confereNome(const char* nome, int tamanho) {
  if (tamanho < 1 || tamanho > maximoNome) return nomeTamanho;
  for (int i = 0; i < tamanho; ++i) {
    unsigned char c = static_cast<unsigned char>(nome[i]);
    if (branco(c)) return nomeBranco;
    if (invisivel(c)) return nomeInvisivel;
  }
  return nomeCerto;
}

bool nomeValido(const char* nome, int tamanho) { return confereNome(nome, tamanho) == nomeCerto; }

bool nomesParecidos(const char* a, const char* b) { return comparaPalavra(a, b) == 0; }

bool confereLogin(const char* linha, int tamanho, const char* sala, const char* senha) {
  tamanho = semBrancosFinais(linha, tamanho);
  int tamanhoSala = static_cast<int>(std::strlen(sala));
  int tamanhoSenha = static_cast<int>(std::strlen(senha));
  if (tamanho != 5 + tamanhoSala + 1 + tamanhoSenha) return false;
  const char* p = linha;
  if (std::memcmp(p, "#bot ", 5) != 0) return false;
  p += 5;
  if (std::memcmp(p, sala, tamanhoSala) != 0 || p[tamanhoSala] != ' ') return false;
  p += tamanhoSala + 1;
  return std::memcmp(p, senha, tamanhoSenha) == 0;
}

int separaNome(const char* linha, int tamanho, const char** texto) {
  int n = 0;
  while (n < tamanho && linha[n] != ' ') ++n;
  *texto = n < tamanho ? linha + n + 1 : linha + tamanho;
  return n;
}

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
