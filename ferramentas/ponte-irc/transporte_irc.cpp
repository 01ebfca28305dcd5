#include "ferramentas/ponte-irc/transporte_irc.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstring>

#include "plataforma/rede.h"

TTransporteIrc::TTransporteIrc()
    : contexto(nullptr), sessao(nullptr), tls(false), descritor(-1), apertado(false),
      esperaLeitura(false), esperaEscrita(false), tamanhoSaida(0) {
  erro[0] = 0;
}

TTransporteIrc::~TTransporteIrc() {
  fecha();
  if (contexto != nullptr) SSL_CTX_free(contexto);
}

bool TTransporteIrc::prepara(bool tls_, const char* ca, char* motivo, int capacidadeMotivo) {
  tls = tls_;
  if (!tls) return true;
  contexto = SSL_CTX_new(TLS_client_method());
  bool ok = contexto != nullptr && SSL_CTX_set_min_proto_version(contexto, TLS1_2_VERSION) == 1;
  if (ok) {
    SSL_CTX_set_verify(contexto, SSL_VERIFY_PEER, nullptr);
    ok = ca != nullptr && ca[0] != 0 ? SSL_CTX_load_verify_locations(contexto, ca, nullptr) == 1
                                     : SSL_CTX_set_default_verify_paths(contexto) == 1;
  }
  if (!ok) {
    char texto[200];
    ERR_error_string_n(ERR_get_error(), texto, sizeof texto);
    std::snprintf(motivo, static_cast<size_t>(capacidadeMotivo),
                  "n\xc3\xa3o consigo preparar o TLS: %s", texto);
    return false;
  }
  // O buffer de saída anda (compacta) entre tentativas de um envio parcial.
  SSL_CTX_set_mode(contexto, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  return true;
}

bool TTransporteIrc::inicia(int socket, const char* servidor) {
  fecha();
  descritor = socket;
  tamanhoSaida = 0;
  apertado = !tls;
  esperaLeitura = esperaEscrita = false;
  erro[0] = 0;
  if (!tls) return true;
  sessao = SSL_new(contexto);
  if (sessao == nullptr || SSL_set_fd(sessao, socket) != 1) {
    guardaErroTls("SSL_new");
    return false;
  }
  // SNI, e o nome que o certificado tem de trazer (DNS, ou IP se for um).
  SSL_set_hostflags(sessao, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  bool numerico = std::strchr(servidor, ':') != nullptr || (servidor[0] >= '0' && servidor[0] <= '9' &&
                  std::strspn(servidor, "0123456789.") == std::strlen(servidor));
  if (!numerico) SSL_set_tlsext_host_name(sessao, servidor);
  bool nome = numerico ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(sessao), servidor) == 1
                       : SSL_set1_host(sessao, servidor) == 1;
  if (!nome) {
    guardaErroTls("nome do servidor");
    return false;
  }
  SSL_set_connect_state(sessao);
  return true;
}

void TTransporteIrc::guardaErroTls(const char* onde) {
  unsigned long codigo = ERR_get_error();
  char texto[160] = "";
  if (codigo != 0) ERR_error_string_n(codigo, texto, sizeof texto);
  long verificacao = sessao != nullptr ? SSL_get_verify_result(sessao) : X509_V_OK;
  if (verificacao != X509_V_OK) {
    std::snprintf(erro, sizeof erro, "%s: certificado recusado: %s", onde,
                  X509_verify_cert_error_string(verificacao));
  } else {
    std::snprintf(erro, sizeof erro, "%s: %s", onde, texto[0] ? texto : "conex\xc3\xa3o fechada");
  }
  ERR_clear_error();
}

int TTransporteIrc::aperta() {
  if (apertado) return 1;
  ERR_clear_error();
  int r = SSL_do_handshake(sessao);
  if (r == 1) {
    apertado = true;
    esperaLeitura = esperaEscrita = false;
    return 1;
  }
  int e = SSL_get_error(sessao, r);
  esperaLeitura = e == SSL_ERROR_WANT_READ;
  esperaEscrita = e == SSL_ERROR_WANT_WRITE;
  if (esperaLeitura || esperaEscrita) return 0;
  guardaErroTls("aperto de m\xc3\xa3o TLS");
  return -1;
}

int TTransporteIrc::recebe(char* buffer, int tamanho) {
  if (!tls) return recebeSocket(descritor, buffer, tamanho);
  ERR_clear_error();
  int r = SSL_read(sessao, buffer, tamanho);
  if (r > 0) return r;
  int e = SSL_get_error(sessao, r);
  if (e == SSL_ERROR_WANT_READ) return resultadoBloqueio;
  if (e == SSL_ERROR_WANT_WRITE) {
    esperaEscrita = true;
    return resultadoBloqueio;
  }
  if (e == SSL_ERROR_ZERO_RETURN) return 0;
  guardaErroTls("leitura TLS");
  return resultadoErro;
}

bool TTransporteIrc::temDecifrados() const { return tls && sessao != nullptr && SSL_pending(sessao) > 0; }

bool TTransporteIrc::poe(const char* dados, int tamanho) {
  if (tamanho < 0 || tamanho > livres()) return false;
  std::memcpy(saida + tamanhoSaida, dados, static_cast<size_t>(tamanho));
  tamanhoSaida += tamanho;
  return true;
}

bool TTransporteIrc::descarrega() {
  if (!apertado) return true;
  int enviados = 0;
  esperaEscrita = false;
  while (enviados < tamanhoSaida) {
    int n;
    if (tls) {
      ERR_clear_error();
      n = SSL_write(sessao, saida + enviados, tamanhoSaida - enviados);
      if (n <= 0) {
        int e = SSL_get_error(sessao, n);
        if (e == SSL_ERROR_WANT_WRITE || e == SSL_ERROR_WANT_READ) {
          esperaEscrita = e == SSL_ERROR_WANT_WRITE;
          break;
        }
        guardaErroTls("envio TLS");
        return false;
      }
    } else {
      n = enviaSocket(descritor, saida + enviados, tamanhoSaida - enviados);
      if (n == resultadoBloqueio) break;
      if (n <= 0) {
        std::snprintf(erro, sizeof erro, "envio: conex\xc3\xa3o perdida");
        return false;
      }
    }
    enviados += n;
  }
  std::memmove(saida, saida + enviados, static_cast<size_t>(tamanhoSaida - enviados));
  tamanhoSaida -= enviados;
  return true;
}

bool TTransporteIrc::querLer() const { return ativo(); }

bool TTransporteIrc::querEscrever() const {
  if (!ativo()) return false;
  if (!apertado) return esperaEscrita;
  return tamanhoSaida > 0 || esperaEscrita;
}

void TTransporteIrc::fecha() {
  if (sessao != nullptr) {
    SSL_free(sessao);
    sessao = nullptr;
  }
  if (descritor >= 0) fechaSocket(descritor);
  descritor = -1;
  apertado = false;
  tamanhoSaida = 0;
}
