// O cliente TLS sobre o OpenSSL.

#include "plataforma/tls.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "plataforma/rede.h"

// Runs the client side of TLS over a socket owned by the caller, using one OpenSSL context for the
// object's life and one session per connection. The order is prepara, inicia, aperta repeated
// until it returns 1, then recebe and envia. Whenever OpenSSL cannot go on, the call returns at
// once and esperaEscrita records whether it was writing that blocked, which querEscrever passes on
// to the wait loop. Failures end up as text in the object, through guardaErro.
struct TEstadoTls {
  SSL_CTX* contexto = nullptr;
  SSL* sessao = nullptr;
  bool esperaEscrita = false;  // o OpenSSL pediu para escrever
};

namespace {

void guardaErro(TEstadoTls* e, char* texto, int capacidade, const char* onde) {
  unsigned long codigo = ERR_get_error();
  char descricao[160] = "";
  if (codigo != 0) ERR_error_string_n(codigo, descricao, sizeof descricao);
  // The verification result outranks the queued error, so a refused chain or name is reported as
  // such and not as a generic handshake failure.
  long verificacao = e->sessao != nullptr ? SSL_get_verify_result(e->sessao) : X509_V_OK;
  if (verificacao != X509_V_OK) {
    std::snprintf(texto, static_cast<size_t>(capacidade), "%s: certificado recusado: %s", onde,
                  X509_verify_cert_error_string(verificacao));
  } else {
    // An empty queue leaves descricao empty, hence the fixed text for a connection that ended
    // without an OpenSSL error.
    std::snprintf(texto, static_cast<size_t>(capacidade), "%s: %s", onde,
                  descricao[0] ? descricao : "conex\xc3\xa3o fechada");
  }
  ERR_clear_error();
}

}  // namespace

// If the allocation fails, estado stays null and prepara returns false; inicia, aperta, recebe and
// envia do not test for it.
TClienteTls::TClienteTls() : estado(new (std::nothrow) TEstadoTls) { texto[0] = 0; }

TClienteTls::~TClienteTls() {
  encerra();
  if (estado != nullptr && estado->contexto != nullptr) SSL_CTX_free(estado->contexto);
  delete estado;
}

bool TClienteTls::prepara(const char* ca, char* motivo, int capacidadeMotivo) {
  SSL_CTX* contexto = estado != nullptr ? SSL_CTX_new(TLS_client_method()) : nullptr;
  // Stored before the checks, so the destructor frees the context even when prepara fails.
  if (estado != nullptr) estado->contexto = contexto;
  bool ok = contexto != nullptr && SSL_CTX_set_min_proto_version(contexto, TLS1_2_VERSION) == 1;
  if (ok) {
    SSL_CTX_set_verify(contexto, SSL_VERIFY_PEER, nullptr);
    // With a ca file the default paths are never loaded, so only its authorities count.
    ok = ca != nullptr && ca[0] != 0 ? SSL_CTX_load_verify_locations(contexto, ca, nullptr) == 1
                                     : SSL_CTX_set_default_verify_paths(contexto) == 1;
  }
  if (!ok) {
    char descricao[200];
    ERR_error_string_n(ERR_get_error(), descricao, sizeof descricao);
    std::snprintf(motivo, static_cast<size_t>(capacidadeMotivo),
                  "n\xc3\xa3o consigo preparar o TLS: %s", descricao);
    return false;
  }
  // O buffer de saída anda (compacta) entre tentativas de um envio parcial.
  SSL_CTX_set_mode(contexto, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  return true;
}

bool TClienteTls::inicia(int socket, const char* servidor) {
  encerra();
  texto[0] = 0;
  estado->sessao = SSL_new(estado->contexto);
  if (estado->sessao == nullptr || SSL_set_fd(estado->sessao, socket) != 1) {
    guardaErro(estado, texto, sizeof texto, "SSL_new");
    return false;
  }
  // SNI, e o nome que o certificado tem de trazer (DNS, ou IP se for um).
  SSL_set_hostflags(estado->sessao, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  bool numerico = std::strchr(servidor, ':') != nullptr || (servidor[0] >= '0' && servidor[0] <= '9' &&
                  std::strspn(servidor, "0123456789.") == std::strlen(servidor));
  // SNI carries only DNS names, so an address is not sent.
  if (!numerico) SSL_set_tlsext_host_name(estado->sessao, servidor);
  bool nome = numerico ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(estado->sessao), servidor) == 1
                       : SSL_set1_host(estado->sessao, servidor) == 1;
  if (!nome) {
    guardaErro(estado, texto, sizeof texto, "nome do servidor");
    return false;
  }
  SSL_set_connect_state(estado->sessao);
  return true;
}

int TClienteTls::aperta() {
  // SSL_get_error also looks at the thread's error queue, so a stale entry would distort its
  // answer.
  ERR_clear_error();
  int r = SSL_do_handshake(estado->sessao);
  estado->esperaEscrita = false;
  if (r == 1) return 1;
  int e = SSL_get_error(estado->sessao, r);
  estado->esperaEscrita = e == SSL_ERROR_WANT_WRITE;
  if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) return 0;
  guardaErro(estado, texto, sizeof texto, "aperto de m\xc3\xa3o TLS");
  return -1;
}

int TClienteTls::recebe(char* buffer, int tamanho) {
  ERR_clear_error();
  int r = SSL_read(estado->sessao, buffer, tamanho);
  if (r > 0) return r;
  int e = SSL_get_error(estado->sessao, r);
  // esperaEscrita is left alone here, so a write still pending from envia is not forgotten.
  if (e == SSL_ERROR_WANT_READ) return resultadoBloqueio;
  if (e == SSL_ERROR_WANT_WRITE) {
    estado->esperaEscrita = true;
    return resultadoBloqueio;
  }
  if (e == SSL_ERROR_ZERO_RETURN) return 0;
  guardaErro(estado, texto, sizeof texto, "leitura TLS");
  return resultadoErro;
}

int TClienteTls::envia(const char* dados, int tamanho) {
  ERR_clear_error();
  estado->esperaEscrita = false;
  // O OpenSSL não guarda nada cifrado por mandar: só esquece o pedido.
  if (tamanho == 0) return 0;
  int n = SSL_write(estado->sessao, dados, tamanho);
  // May be less than tamanho: with partial writes, 40000 bytes can return 16384, one full record,
  // and the caller sends the rest.
  if (n > 0) return n;
  int e = SSL_get_error(estado->sessao, n);
  if (e == SSL_ERROR_WANT_WRITE || e == SSL_ERROR_WANT_READ) {
    estado->esperaEscrita = e == SSL_ERROR_WANT_WRITE;
    return resultadoBloqueio;
  }
  guardaErro(estado, texto, sizeof texto, "envio TLS");
  return resultadoErro;
}

bool TClienteTls::temDecifrados() const {
  // Reading 400 bytes of a 1000-byte record leaves 600 inside OpenSSL, where poll on the socket
  // cannot see them.
  return estado != nullptr && estado->sessao != nullptr && SSL_pending(estado->sessao) > 0;
}

bool TClienteTls::querEscrever() const { return estado != nullptr && estado->esperaEscrita; }

// Can be repeated, and leaves texto intact, so erro() still answers afterwards.
void TClienteTls::encerra() {
  if (estado == nullptr) return;
  if (estado->sessao != nullptr) SSL_free(estado->sessao);
  estado->sessao = nullptr;
  estado->esperaEscrita = false;
}
