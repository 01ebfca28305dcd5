// O cliente TLS sobre o Schannel do Windows, pela SSPI.
//
// O Schannel não lê nem escreve no socket: recebe os bytes cifrados que o
// chamador trouxe e devolve os que ele tem de mandar. Daí os três buffers
// fixos: a entrada cifrada que ainda não formou um registro inteiro, os
// dados já decifrados que não couberam no pedido do chamador, e a saída
// cifrada que o socket ainda não levou (um registro por vez).
//
// A conferência é feita aqui, depois do aperto de mão, e não pelo Schannel
// (SCH_CRED_MANUAL_CRED_VALIDATION): assim o repositório do sistema e a
// autoridade própria (ca =) passam pela mesma política SSL do Windows, e a
// mensagem de recusa diz o motivo. Com ca =, a cadeia tem de terminar numa
// das autoridades do arquivo, e nenhuma outra raiz vale.
//
// Só TLS 1.2: o TLS 1.3 do Schannel pede outra estrutura de credenciais
// (SCH_CREDENTIALS), que os Windows antes do 11 não conhecem.

#ifndef SECURITY_WIN32
#define SECURITY_WIN32
#endif
#include <winsock2.h>
#include <windows.h>
#include <wincrypt.h>
#include <schannel.h>
#include <security.h>
#include <sspi.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "plataforma/arquivo.h"
#include "plataforma/erro.h"
#include "plataforma/rede.h"
#include "plataforma/tls.h"

namespace {

// Os valores de wininet.h, que não se inclui junto com o resto.
const DWORD ignoraAutoridadeDesconhecida = 0x00000100;  // SECURITY_FLAG_IGNORE_UNKNOWN_CA
const DWORD ignoraNome = 0x00001000;                    // SECURITY_FLAG_IGNORE_CERT_CN_INVALID

// Um registro TLS: até 16 KiB de dados, mais cabeçalho e fecho.
const int maximoDados = 16384;
const int capacidadeEntrada = 2 * (maximoDados + 2048);
const int capacidadeSaida = maximoDados + 2048;
const int maximoAutoridade = 256 * 1024;

const DWORD pedidosContexto = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT | ISC_REQ_CONFIDENTIALITY |
                              ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM | ISC_REQ_MANUAL_CRED_VALIDATION;

}  // namespace

struct TEstadoTls {
  HCERTSTORE autoridades = nullptr;  // com ca =; nulo: o repositório do sistema
  CredHandle credencial;
  bool temCredencial = false;

  CtxtHandle contexto;
  bool temContexto = false;
  int socket = -1;
  char servidor[256] = "";
  wchar_t servidorLargo[256] = L"";
  bool numerico = false;
  uint32_t ip = 0;
  bool apertado = false;
  bool fechado = false;  // o par mandou o aviso de fim
  SecPkgContext_StreamSizes tamanhos;

  char entrada[capacidadeEntrada];
  int tamanhoEntrada = 0;
  bool entradaIncompleta = false;  // o que está em entrada não forma um registro
  char decifrados[maximoDados];
  int inicioDecifrados = 0;
  int fimDecifrados = 0;
  char saida[capacidadeSaida];
  int inicioSaida = 0;
  int fimSaida = 0;
};

namespace {

void escreve(char* texto, const char* formato, const char* onde, const char* motivo) {
  std::snprintf(texto, 256, formato, onde, motivo);
}

const char* motivoSspi(SECURITY_STATUS s) {
  switch (s) {
    case SEC_E_ALGORITHM_MISMATCH: return "nenhum algoritmo em comum (o servidor fala TLS 1.2?)";
    case SEC_E_ILLEGAL_MESSAGE: return "mensagem inv\xc3\xa1lida do servidor";
    case SEC_E_DECRYPT_FAILURE: return "falha ao decifrar";
    case SEC_E_MESSAGE_ALTERED: return "mensagem adulterada";
    case SEC_E_INVALID_TOKEN: return "o servidor n\xc3\xa3o fala TLS";
    case SEC_E_UNSUPPORTED_FUNCTION: return "o servidor pede uma vers\xc3\xa3o do TLS que n\xc3\xa3o sei falar";
    case SEC_E_INTERNAL_ERROR: return "erro interno do Schannel";
    default: return nullptr;
  }
}

void erroSspi(char* texto, const char* onde, SECURITY_STATUS s) {
  const char* motivo = motivoSspi(s);
  if (motivo != nullptr) {
    escreve(texto, "%s: %s", onde, motivo);
  } else {
    char codigo[32];
    std::snprintf(codigo, sizeof codigo, "0x%08lx", static_cast<unsigned long>(s));
    escreve(texto, "%s: erro do Schannel %s", onde, codigo);
  }
}

const char* motivoPolitica(DWORD codigo) {
  switch (static_cast<HRESULT>(codigo)) {
    case CERT_E_UNTRUSTEDROOT: return "a autoridade n\xc3\xa3o \xc3\xa9 de confian\xc3\xa7" "a";
    case CERT_E_CHAINING: return "a cadeia n\xc3\xa3o chega a uma autoridade";
    case CERT_E_CN_NO_MATCH: return "o nome do servidor n\xc3\xa3o est\xc3\xa1 no certificado";
    case CERT_E_EXPIRED: return "fora da validade";
    case CERT_E_WRONG_USAGE: return "o certificado n\xc3\xa3o \xc3\xa9 de servidor";
    case CERT_E_REVOKED: return "revogado";
    case TRUST_E_CERT_SIGNATURE: return "assinatura inv\xc3\xa1lida";
    case TRUST_E_BASIC_CONSTRAINTS: return "uma autoridade da cadeia n\xc3\xa3o pode assinar";
    default: return "recusado pela pol\xc3\xadtica SSL do Windows";
  }
}

// O que a própria cadeia diz de errado, antes da política: o wine, por
// exemplo, não recusa na política SSL uma cadeia que não chega a raiz
// nenhuma. ignorados: o que não conta (a raiz fora do repositório do
// sistema, quando ela vem do arquivo ca).
const char* motivoCadeia(DWORD situacao, DWORD ignorados) {
  situacao &= ~ignorados;
  if (situacao == CERT_TRUST_NO_ERROR) return nullptr;
  if (situacao & CERT_TRUST_IS_PARTIAL_CHAIN) return "a cadeia n\xc3\xa3o chega a uma autoridade conhecida";
  if (situacao & CERT_TRUST_IS_UNTRUSTED_ROOT) return motivoPolitica(static_cast<DWORD>(CERT_E_UNTRUSTEDROOT));
  if (situacao & CERT_TRUST_IS_NOT_TIME_VALID) return motivoPolitica(static_cast<DWORD>(CERT_E_EXPIRED));
  if (situacao & CERT_TRUST_IS_NOT_SIGNATURE_VALID) return motivoPolitica(static_cast<DWORD>(TRUST_E_CERT_SIGNATURE));
  if (situacao & CERT_TRUST_IS_NOT_VALID_FOR_USAGE) return motivoPolitica(static_cast<DWORD>(CERT_E_WRONG_USAGE));
  if (situacao & CERT_TRUST_IS_REVOKED) return motivoPolitica(static_cast<DWORD>(CERT_E_REVOKED));
  if (situacao & CERT_TRUST_INVALID_BASIC_CONSTRAINTS)
    return motivoPolitica(static_cast<DWORD>(TRUST_E_BASIC_CONSTRAINTS));
  return "a cadeia tem um problema que o Windows aponta";
}

// Todos os certificados PEM do arquivo no repositório em memória.
bool leAutoridades(const char* caminho, HCERTSTORE repositorio, char* motivo, int capacidade) {
  TArquivoTexto arquivo;
  static char texto[maximoAutoridade + 1];
  int lidos = arquivo.abreLeitura(caminho) ? arquivo.le(texto, maximoAutoridade) : -1;
  if (lidos < 0) {
    std::snprintf(motivo, static_cast<size_t>(capacidade), "n\xc3\xa3o consigo preparar o TLS: %s: %s", caminho,
                  textoErro(arquivo.erro()));
    return false;
  }
  texto[lidos] = 0;
  const char inicio[] = "-----BEGIN CERTIFICATE-----";
  const char fim[] = "-----END CERTIFICATE-----";
  int achados = 0;
  for (char* p = std::strstr(texto, inicio); p != nullptr; p = std::strstr(p, inicio)) {
    char* q = std::strstr(p, fim);
    if (q == nullptr) break;
    q += sizeof fim - 1;
    static BYTE der[maximoAutoridade];
    DWORD tamanho = sizeof der;
    if (CryptStringToBinaryA(p, static_cast<DWORD>(q - p), CRYPT_STRING_BASE64HEADER, der, &tamanho, nullptr,
                             nullptr) &&
        CertAddEncodedCertificateToStore(repositorio, X509_ASN_ENCODING, der, tamanho, CERT_STORE_ADD_ALWAYS,
                                         nullptr))
      ++achados;
    p = q;
  }
  if (achados == 0) {
    std::snprintf(motivo, static_cast<size_t>(capacidade),
                  "n\xc3\xa3o consigo preparar o TLS: nenhum certificado PEM em %s", caminho);
    return false;
  }
  return true;
}

// O endereço do servidor entre os IPs do certificado (subjectAltName).
bool ipNoCertificado(PCCERT_CONTEXT certificado, uint32_t ip) {
  PCERT_EXTENSION extensao = CertFindExtension(szOID_SUBJECT_ALT_NAME2, certificado->pCertInfo->cExtension,
                                               certificado->pCertInfo->rgExtension);
  if (extensao == nullptr) return false;
  CERT_ALT_NAME_INFO* nomes = nullptr;
  DWORD tamanho = 0;
  if (!CryptDecodeObjectEx(X509_ASN_ENCODING, X509_ALTERNATE_NAME, extensao->Value.pbData, extensao->Value.cbData,
                           CRYPT_DECODE_ALLOC_FLAG, nullptr, &nomes, &tamanho))
    return false;
  bool achou = false;
  for (DWORD i = 0; i < nomes->cAltEntry && !achou; ++i) {
    const CERT_ALT_NAME_ENTRY& e = nomes->rgAltEntry[i];
    achou = e.dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS && e.IPAddress.cbData == 4 &&
            std::memcmp(e.IPAddress.pbData, &ip, 4) == 0;
  }
  LocalFree(nomes);
  return achou;
}

// A conferência do certificado do servidor, depois do aperto de mão; o
// motivo da recusa, ou nulo se aceito.
const char* confere(TEstadoTls* e) {
  PCCERT_CONTEXT certificado = nullptr;
  if (QueryContextAttributes(&e->contexto, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &certificado) != SEC_E_OK ||
      certificado == nullptr)
    return "o servidor n\xc3\xa3o mandou certificado";

  // Os intermediários que o servidor mandou e, com ca =, as autoridades.
  HCERTSTORE outros = CertOpenStore(CERT_STORE_PROV_COLLECTION, 0, 0, 0, nullptr);
  if (outros != nullptr) {
    CertAddStoreToCollection(outros, certificado->hCertStore, 0, 0);
    if (e->autoridades != nullptr) CertAddStoreToCollection(outros, e->autoridades, 0, 0);
  }
  LPSTR usoServidor = const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH);
  CERT_CHAIN_PARA parametros;
  std::memset(&parametros, 0, sizeof parametros);
  parametros.cbSize = sizeof parametros;
  parametros.RequestedUsage.dwType = USAGE_MATCH_TYPE_OR;
  parametros.RequestedUsage.Usage.cUsageIdentifier = 1;
  parametros.RequestedUsage.Usage.rgpszUsageIdentifier = &usoServidor;
  PCCERT_CHAIN_CONTEXT cadeia = nullptr;
  const char* motivo = nullptr;
  if (!CertGetCertificateChain(nullptr, certificado, nullptr, outros, &parametros, 0, nullptr, &cadeia) ||
      cadeia == nullptr || cadeia->cChain == 0) {
    motivo = "n\xc3\xa3o consigo montar a cadeia";
  }
  DWORD ignora = 0;
  if (motivo == nullptr && e->autoridades != nullptr) {
    // A raiz tem de ser do arquivo; que ela não esteja no repositório do
    // sistema é o esperado.
    const CERT_SIMPLE_CHAIN* simples = cadeia->rgpChain[0];
    PCCERT_CONTEXT raiz = simples->rgpElement[simples->cElement - 1]->pCertContext;
    PCCERT_CONTEXT achada =
        CertFindCertificateInStore(e->autoridades, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, raiz, nullptr);
    if (achada == nullptr) motivo = "a cadeia n\xc3\xa3o termina na autoridade do arquivo ca";
    else CertFreeCertificateContext(achada);
    ignora |= ignoraAutoridadeDesconhecida;
  }
  if (motivo == nullptr)
    motivo = motivoCadeia(cadeia->TrustStatus.dwErrorStatus,
                          e->autoridades != nullptr ? CERT_TRUST_IS_UNTRUSTED_ROOT : 0);
  if (motivo == nullptr && e->numerico) {
    // A política SSL do Windows confere nomes DNS; um endereço se confere
    // aqui, contra os IPs do certificado.
    if (!ipNoCertificado(certificado, e->ip)) motivo = "o endere\xc3\xa7o do servidor n\xc3\xa3o est\xc3\xa1 no certificado";
    ignora |= ignoraNome;
  }
  if (motivo == nullptr) {
    SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl;
    std::memset(&ssl, 0, sizeof ssl);
    ssl.cbSize = sizeof ssl;
    ssl.dwAuthType = AUTHTYPE_SERVER;
    ssl.fdwChecks = ignora;
    ssl.pwszServerName = e->servidorLargo;
    CERT_CHAIN_POLICY_PARA politica;
    std::memset(&politica, 0, sizeof politica);
    politica.cbSize = sizeof politica;
    politica.pvExtraPolicyPara = &ssl;
    CERT_CHAIN_POLICY_STATUS situacao;
    std::memset(&situacao, 0, sizeof situacao);
    situacao.cbSize = sizeof situacao;
    if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, cadeia, &politica, &situacao))
      motivo = "n\xc3\xa3o consigo aplicar a pol\xc3\xadtica SSL";
    else if (situacao.dwError != 0)
      motivo = motivoPolitica(situacao.dwError);
  }
  if (cadeia != nullptr) CertFreeCertificateChain(cadeia);
  if (outros != nullptr) CertCloseStore(outros, 0);
  CertFreeCertificateContext(certificado);
  return motivo;
}

// Manda o que a saída cifrada guarda; false se a conexão falhou.
bool esvazia(TEstadoTls* e) {
  while (e->inicioSaida < e->fimSaida) {
    int n = enviaSocket(e->socket, e->saida + e->inicioSaida, e->fimSaida - e->inicioSaida);
    if (n == resultadoBloqueio) return true;
    if (n <= 0) return false;
    e->inicioSaida += n;
  }
  e->inicioSaida = e->fimSaida = 0;
  return true;
}

bool guardaSaida(TEstadoTls* e, const void* dados, unsigned long tamanho) {
  if (tamanho == 0) return true;
  if (e->fimSaida + static_cast<long>(tamanho) > capacidadeSaida) return false;
  std::memcpy(e->saida + e->fimSaida, dados, tamanho);
  e->fimSaida += static_cast<int>(tamanho);
  return true;
}

// Traz do socket o que couber na entrada: 1 veio algo, 0 nada por ora, -1
// o par fechou, -2 falhou.
int traz(TEstadoTls* e) {
  if (e->tamanhoEntrada >= capacidadeEntrada) return -2;
  int n = recebeSocket(e->socket, e->entrada + e->tamanhoEntrada, capacidadeEntrada - e->tamanhoEntrada);
  if (n == resultadoBloqueio) return 0;
  if (n == 0) return -1;
  if (n < 0) return -2;
  e->tamanhoEntrada += n;
  e->entradaIncompleta = false;
  return 1;
}

// Guarda o que sobrou depois do que o Schannel consumiu.
void guardaExtra(TEstadoTls* e, const SecBuffer& extra) {
  if (extra.BufferType == SECBUFFER_EXTRA && extra.cbBuffer > 0 &&
      static_cast<int>(extra.cbBuffer) <= e->tamanhoEntrada) {
    std::memmove(e->entrada, e->entrada + e->tamanhoEntrada - extra.cbBuffer, extra.cbBuffer);
    e->tamanhoEntrada = static_cast<int>(extra.cbBuffer);
  } else {
    e->tamanhoEntrada = 0;
  }
}

// Um passo de InitializeSecurityContext com a entrada que há (nenhuma, na
// primeira vez). O token de saída vai para a saída cifrada.
SECURITY_STATUS passoContexto(TEstadoTls* e, bool primeiro) {
  SecBuffer entradas[2];
  entradas[0].BufferType = SECBUFFER_TOKEN;
  entradas[0].pvBuffer = e->entrada;
  entradas[0].cbBuffer = static_cast<unsigned long>(e->tamanhoEntrada);
  entradas[1].BufferType = SECBUFFER_EMPTY;
  entradas[1].pvBuffer = nullptr;
  entradas[1].cbBuffer = 0;
  SecBufferDesc descEntrada = {SECBUFFER_VERSION, 2, entradas};
  SecBuffer saidas[1];
  saidas[0].BufferType = SECBUFFER_TOKEN;
  saidas[0].pvBuffer = nullptr;
  saidas[0].cbBuffer = 0;
  SecBufferDesc descSaida = {SECBUFFER_VERSION, 1, saidas};
  DWORD obtidos = 0;
  SECURITY_STATUS s = InitializeSecurityContextA(
      &e->credencial, primeiro ? nullptr : &e->contexto, e->numerico ? nullptr : e->servidor, pedidosContexto, 0,
      0, primeiro ? nullptr : &descEntrada, 0, primeiro ? &e->contexto : nullptr, &descSaida, &obtidos, nullptr);
  if (primeiro && (s == SEC_E_OK || s == SEC_I_CONTINUE_NEEDED)) e->temContexto = true;
  if (saidas[0].pvBuffer != nullptr) {
    bool coube = guardaSaida(e, saidas[0].pvBuffer, saidas[0].cbBuffer);
    FreeContextBuffer(saidas[0].pvBuffer);
    if (!coube) return SEC_E_INTERNAL_ERROR;
  }
  if (s == SEC_E_INCOMPLETE_MESSAGE) {
    e->entradaIncompleta = true;
  } else if (!primeiro && (s == SEC_E_OK || s == SEC_I_CONTINUE_NEEDED || s == SEC_I_INCOMPLETE_CREDENTIALS)) {
    guardaExtra(e, entradas[1]);
  }
  return s;
}

}  // namespace

TClienteTls::TClienteTls() : estado(new (std::nothrow) TEstadoTls) { texto[0] = 0; }

TClienteTls::~TClienteTls() {
  encerra();
  if (estado == nullptr) return;
  if (estado->temCredencial) FreeCredentialsHandle(&estado->credencial);
  if (estado->autoridades != nullptr) CertCloseStore(estado->autoridades, 0);
  delete estado;
}

bool TClienteTls::prepara(const char* ca, char* motivo, int capacidadeMotivo) {
  if (estado == nullptr) {
    std::snprintf(motivo, static_cast<size_t>(capacidadeMotivo), "n\xc3\xa3o consigo preparar o TLS: sem mem\xc3\xb3ria");
    return false;
  }
  if (ca != nullptr && ca[0] != 0) {
    estado->autoridades = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
    if (estado->autoridades == nullptr) {
      std::snprintf(motivo, static_cast<size_t>(capacidadeMotivo), "n\xc3\xa3o consigo preparar o TLS: %s",
                    "sem reposit\xc3\xb3rio de certificados");
      return false;
    }
    if (!leAutoridades(ca, estado->autoridades, motivo, capacidadeMotivo)) return false;
  }
  SCHANNEL_CRED credencial;
  std::memset(&credencial, 0, sizeof credencial);
  credencial.dwVersion = SCHANNEL_CRED_VERSION;
  credencial.grbitEnabledProtocols = SP_PROT_TLS1_2_CLIENT;
  credencial.dwFlags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS | SCH_USE_STRONG_CRYPTO;
  TimeStamp validade;
  SECURITY_STATUS s = AcquireCredentialsHandleA(nullptr, const_cast<char*>(UNISP_NAME_A), SECPKG_CRED_OUTBOUND,
                                                nullptr, &credencial, nullptr, nullptr, &estado->credencial,
                                                &validade);
  if (s != SEC_E_OK) {
    char codigo[32];
    std::snprintf(codigo, sizeof codigo, "0x%08lx", static_cast<unsigned long>(s));
    std::snprintf(motivo, static_cast<size_t>(capacidadeMotivo),
                  "n\xc3\xa3o consigo preparar o TLS: o Schannel recusou as credenciais (%s)", codigo);
    return false;
  }
  estado->temCredencial = true;
  return true;
}

bool TClienteTls::inicia(int socket, const char* servidor) {
  encerra();
  texto[0] = 0;
  TEstadoTls* e = estado;
  e->socket = socket;
  std::snprintf(e->servidor, sizeof e->servidor, "%s", servidor);
  MultiByteToWideChar(CP_UTF8, 0, servidor, -1, e->servidorLargo,
                      static_cast<int>(sizeof e->servidorLargo / sizeof e->servidorLargo[0]));
  unsigned long numerico = inet_addr(servidor);
  e->numerico = numerico != INADDR_NONE && std::strspn(servidor, "0123456789.") == std::strlen(servidor);
  e->ip = static_cast<uint32_t>(numerico);
  SECURITY_STATUS s = passoContexto(e, true);
  if (s != SEC_I_CONTINUE_NEEDED) {
    erroSspi(texto, "aperto de m\xc3\xa3o TLS", s);
    return false;
  }
  return true;
}

int TClienteTls::aperta() {
  TEstadoTls* e = estado;
  for (;;) {
    if (!esvazia(e)) {
      escreve(texto, "%s: %s", "aperto de m\xc3\xa3o TLS", "conex\xc3\xa3o fechada");
      return -1;
    }
    if (e->apertado) return 1;
    if (e->inicioSaida < e->fimSaida) return 0;
    if (e->tamanhoEntrada == 0 || e->entradaIncompleta) {
      int r = traz(e);
      if (r == 0) return 0;
      if (r < 0) {
        escreve(texto, "%s: %s", "aperto de m\xc3\xa3o TLS", "conex\xc3\xa3o fechada");
        return -1;
      }
    }
    SECURITY_STATUS s = passoContexto(e, false);
    if (s == SEC_E_INCOMPLETE_MESSAGE || s == SEC_I_CONTINUE_NEEDED || s == SEC_I_INCOMPLETE_CREDENTIALS) continue;
    if (s != SEC_E_OK) {
      erroSspi(texto, "aperto de m\xc3\xa3o TLS", s);
      return -1;
    }
    const char* recusa = confere(e);
    if (recusa != nullptr) {
      escreve(texto, "%s: certificado recusado: %s", "aperto de m\xc3\xa3o TLS", recusa);
      return -1;
    }
    if (QueryContextAttributes(&e->contexto, SECPKG_ATTR_STREAM_SIZES, &e->tamanhos) != SEC_E_OK) {
      escreve(texto, "%s: %s", "aperto de m\xc3\xa3o TLS", "sem os tamanhos do registro");
      return -1;
    }
    e->apertado = true;
  }
}

int TClienteTls::recebe(char* buffer, int tamanho) {
  TEstadoTls* e = estado;
  if (tamanho <= 0) return resultadoErro;
  for (;;) {
    if (e->inicioDecifrados < e->fimDecifrados) {
      int n = e->fimDecifrados - e->inicioDecifrados;
      if (n > tamanho) n = tamanho;
      std::memcpy(buffer, e->decifrados + e->inicioDecifrados, static_cast<size_t>(n));
      e->inicioDecifrados += n;
      return n;
    }
    if (e->fechado) return 0;
    if (e->tamanhoEntrada == 0 || e->entradaIncompleta) {
      int r = traz(e);
      if (r == 0) return resultadoBloqueio;
      if (r == -1) return 0;
      if (r < 0) {
        escreve(texto, "%s: %s", "leitura TLS", "conex\xc3\xa3o perdida");
        return resultadoErro;
      }
    }
    SecBuffer partes[4];
    partes[0].BufferType = SECBUFFER_DATA;
    partes[0].pvBuffer = e->entrada;
    partes[0].cbBuffer = static_cast<unsigned long>(e->tamanhoEntrada);
    for (int i = 1; i < 4; ++i) {
      partes[i].BufferType = SECBUFFER_EMPTY;
      partes[i].pvBuffer = nullptr;
      partes[i].cbBuffer = 0;
    }
    SecBufferDesc desc = {SECBUFFER_VERSION, 4, partes};
    SECURITY_STATUS s = DecryptMessage(&e->contexto, &desc, 0, nullptr);
    if (s == SEC_E_INCOMPLETE_MESSAGE) {
      e->entradaIncompleta = true;
      continue;
    }
    if (s == SEC_I_CONTEXT_EXPIRED) {
      e->fechado = true;
      return 0;
    }
    if (s != SEC_E_OK && s != SEC_I_RENEGOTIATE) {
      erroSspi(texto, "leitura TLS", s);
      return resultadoErro;
    }
    // Os dados decifrados ficam dentro da própria entrada: vão para os
    // decifrados antes de a entrada andar.
    SecBuffer extra;
    extra.BufferType = SECBUFFER_EMPTY;
    extra.cbBuffer = 0;
    for (int i = 1; i < 4; ++i) {
      if (partes[i].BufferType == SECBUFFER_DATA && partes[i].cbBuffer > 0) {
        unsigned long n = partes[i].cbBuffer;
        if (n > sizeof e->decifrados) n = sizeof e->decifrados;
        std::memcpy(e->decifrados, partes[i].pvBuffer, n);
        e->inicioDecifrados = 0;
        e->fimDecifrados = static_cast<int>(n);
      }
      if (partes[i].BufferType == SECBUFFER_EXTRA) extra = partes[i];
    }
    guardaExtra(e, extra);
    if (s == SEC_I_RENEGOTIATE) {
      // Mensagens de aperto depois do aperto (as do TLS 1.3, ou um pedido
      // de renegociação): voltam ao contexto, e a resposta, se houver, vai
      // para a saída cifrada.
      SECURITY_STATUS r = passoContexto(e, false);
      if (r != SEC_E_OK && r != SEC_I_CONTINUE_NEEDED && r != SEC_E_INCOMPLETE_MESSAGE) {
        erroSspi(texto, "leitura TLS", r);
        return resultadoErro;
      }
      if (!esvazia(e)) {
        escreve(texto, "%s: %s", "leitura TLS", "conex\xc3\xa3o perdida");
        return resultadoErro;
      }
    }
  }
}

int TClienteTls::envia(const char* dados, int tamanho) {
  TEstadoTls* e = estado;
  if (!esvazia(e)) {
    escreve(texto, "%s: %s", "envio TLS", "conex\xc3\xa3o perdida");
    return resultadoErro;
  }
  if (e->inicioSaida < e->fimSaida) return resultadoBloqueio;
  if (tamanho <= 0) return 0;
  int n = tamanho;
  if (n > static_cast<int>(e->tamanhos.cbMaximumMessage)) n = static_cast<int>(e->tamanhos.cbMaximumMessage);
  if (n > maximoDados) n = maximoDados;
  int cabecalho = static_cast<int>(e->tamanhos.cbHeader);
  int fecho = static_cast<int>(e->tamanhos.cbTrailer);
  if (cabecalho + n + fecho > capacidadeSaida) n = capacidadeSaida - cabecalho - fecho;
  std::memcpy(e->saida + cabecalho, dados, static_cast<size_t>(n));
  SecBuffer partes[4];
  partes[0].BufferType = SECBUFFER_STREAM_HEADER;
  partes[0].pvBuffer = e->saida;
  partes[0].cbBuffer = static_cast<unsigned long>(cabecalho);
  partes[1].BufferType = SECBUFFER_DATA;
  partes[1].pvBuffer = e->saida + cabecalho;
  partes[1].cbBuffer = static_cast<unsigned long>(n);
  partes[2].BufferType = SECBUFFER_STREAM_TRAILER;
  partes[2].pvBuffer = e->saida + cabecalho + n;
  partes[2].cbBuffer = static_cast<unsigned long>(fecho);
  partes[3].BufferType = SECBUFFER_EMPTY;
  partes[3].pvBuffer = nullptr;
  partes[3].cbBuffer = 0;
  SecBufferDesc desc = {SECBUFFER_VERSION, 4, partes};
  SECURITY_STATUS s = EncryptMessage(&e->contexto, 0, &desc, 0);
  if (s != SEC_E_OK) {
    erroSspi(texto, "envio TLS", s);
    return resultadoErro;
  }
  e->inicioSaida = 0;
  e->fimSaida = static_cast<int>(partes[0].cbBuffer + partes[1].cbBuffer + partes[2].cbBuffer);
  if (!esvazia(e)) {
    escreve(texto, "%s: %s", "envio TLS", "conex\xc3\xa3o perdida");
    return resultadoErro;
  }
  return n;
}

bool TClienteTls::temDecifrados() const {
  const TEstadoTls* e = estado;
  return e != nullptr && e->temContexto &&
         (e->inicioDecifrados < e->fimDecifrados || (e->apertado && e->tamanhoEntrada > 0 && !e->entradaIncompleta));
}

bool TClienteTls::querEscrever() const { return estado != nullptr && estado->inicioSaida < estado->fimSaida; }

void TClienteTls::encerra() {
  TEstadoTls* e = estado;
  if (e == nullptr) return;
  if (e->temContexto) DeleteSecurityContext(&e->contexto);
  e->temContexto = false;
  e->socket = -1;
  e->apertado = false;
  e->fechado = false;
  e->tamanhoEntrada = 0;
  e->entradaIncompleta = false;
  e->inicioDecifrados = e->fimDecifrados = 0;
  e->inicioSaida = e->fimSaida = 0;
}
