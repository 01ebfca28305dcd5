/*
 * Turns the text of the bridge's configuration into a TConfiguracaoPonte, stopping at the first
 * error with a line number and a message. padroes fills the structure first; then
 * leConfiguracaoPonte walks the lines and hands each value either to leCanal, which appends a
 * channel, or to the reader that chavesSimples holds for that key. Rules that join several keys,
 * and defaults that come from other keys, wait for confereNoFim, so the keys may come in any
 * order. After a failure the structure stays partly filled.
 */
#include "ferramentas/ponte-irc/configuracao_ponte.h"

#include <cstdio>
#include <cstring>

#include "ferramentas/comum/conversao.h"
#include "ferramentas/ponte-irc/mensagem_irc.h"
#include "ferramentas/ponte-irc/modelos_irc.h"
#include "ferramentas/ponte-irc/nomes_irc.h"

namespace {

// Carried through the channel reader and the final check so that any depth can leave its message
// in the caller's buffer.
struct TLeitura {
  TConfiguracaoPonte* c;
  char* motivo;
  int capacidadeMotivo;
};

// Returns false in every case, so a caller can write the message and fail in one statement.
// formato takes at most one %s, filled by a; a message that doesn't fit is cut by snprintf.
bool erro(TLeitura* l, const char* formato, const char* a = "") {
  std::snprintf(l->motivo, static_cast<size_t>(l->capacidadeMotivo), formato, a);
  return false;
}

// The CR counts as a blank so that a file with CRLF line ends loses it when the line is trimmed.
bool branco(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Copia um valor de texto; false se não couber.
bool copia(const char* v, int n, char* destino, int capacidade) {
  // The equal case fails too, because the terminator needs a byte: a field of 24 takes 23. Text
  // that is too long is refused, not cut, and destino stays as it was.
  if (n >= capacidade) return false;
  std::memcpy(destino, v, static_cast<size_t>(n));
  destino[n] = 0;
  return true;
}

bool leNumero(const char* v, int n, int minimo, int maximo, int* valor) {
  // Nine digits reach at most 999999999, which fits a 32-bit long, so the sum can't overflow
  // before the range test. There is no sign: "-1" and "+1" both fail.
  if (n < 1 || n > 9) return false;
  long total = 0;
  for (int i = 0; i < n; ++i) {
    if (v[i] < '0' || v[i] > '9') return false;
    total = total * 10 + (v[i] - '0');
  }
  // valor is written only after this test, so a refused number leaves the field as it was.
  if (total < minimo || total > maximo) return false;
  *valor = static_cast<int>(total);
  return true;
}

// "2", "1.5" ou "0,5": milésimos.
bool leMilesimos(const char* v, int n, int* valor) {
  long inteiro = 0;
  long fracao = 0;
  int casas = 0;
  bool depois = false;
  if (n < 1 || n > 12) return false;
  for (int i = 0; i < n; ++i) {
    char c = v[i];
    // The separator needs something on both sides and may come once: "0,5" passes, while ".5",
    // "5." and "1.2.3" fail.
    if ((c == '.' || c == ',') && !depois && i > 0 && i + 1 < n) {
      depois = true;
    } else if (c >= '0' && c <= '9') {
      // Digits past the third decimal place are still checked but dropped: "0.1239" becomes 123.
      // For "1.5", inteiro is 1 and fracao 5 with one place, padded below to 500, which gives
      // 1500.
      if (!depois) inteiro = inteiro * 10 + (c - '0');
      else if (casas < 3) fracao = fracao * 10 + (c - '0'), ++casas;
    } else {
      return false;
    }
    // Tested at each character, so inteiro never grows past 10009 and the product by 1000 stays
    // small. The largest result is 1000999.
    if (inteiro > 1000) return false;
  }
  while (casas < 3) fracao *= 10, ++casas;
  *valor = static_cast<int>(inteiro * 1000 + fracao);
  // Zero is refused, and so is a value that drops to zero, as "0.0004" does.
  return *valor > 0;
}

// Um valor que é uma das palavras da tabela.
template <typename T>
struct TPalavraValor {
  const char* palavra;
  T valor;
};

// The array goes by reference so that N comes from the table itself and a new word needs no count.
// When no word matches, valor isn't touched.
template <typename T, int N>
bool lePalavra(const char* v, int n, const TPalavraValor<T> (&tabela)[N], T* valor) {
  TTrecho t = {v, n};
  for (const TPalavraValor<T>& p : tabela) {
    if (!trechoIgual(t, p.palavra)) continue;
    *valor = p.valor;
    return true;
  }
  return false;
}

bool leSimNao(const char* v, int n, bool* valor) {
  // The word for no is accepted with and without its accent; the accented form is compared as
  // UTF-8 bytes.
  static const TPalavraValor<bool> tabela[] = {{"sim", true}, {"nao", false}, {"n\xc3\xa3o", false}};
  return lePalavra(v, n, tabela, valor);
}

bool leRespostas(const char* v, int n, TRespostas* r) {
  static const TPalavraValor<TRespostas> tabela[] = {
      {"notice", respostasAviso}, {"privado", respostasPrivado}, {"canal", respostasCanal}};
  return lePalavra(v, n, tabela, r);
}

bool leEntrada(const char* v, int n, TEntrada* e) {
  static const TPalavraValor<TEntrada> tabela[] = {
      {"privado", entradaPrivado}, {"canal", entradaCanal}, {"ambos", entradaAmbos}};
  return lePalavra(v, n, tabela, e);
}

// Texto livre que vai numa linha (IRC ou do robô): um CR no meio a partiria.
bool semControles(const char* v, int n) {
  for (int i = 0; i < n; ++i) {
    // Where char is signed, an accented byte would be negative and pass for a control without this
    // conversion.
    unsigned char c = static_cast<unsigned char>(v[i]);
    if (c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

// Um texto que vai ao robô: UTF-8 do arquivo para Latin-1, sem perder nada.
bool paraLatin1(const char* v, int n, char* destino, int capacidade) {
  if (!utf8Valido(v, n)) return false;
  char convertido[2 * maximoTextoConfiguracao + 2];
  // Has to come before the conversion, since convertido is sized from this limit.
  if (n > maximoTextoConfiguracao) return false;
  int m = utf8ParaLatin1(v, n, convertido, sizeof convertido);
  // Algo sem forma Latin-1 virou '?', ou um controle sumiu: não é o texto dado.
  int antes = 0, depois = 0;
  // A '?' typed by the user is legitimate, so the counts are compared instead of searching for
  // one: "a?b" has one on each side and passes, while a euro sign gives none before and one after,
  // and fails.
  for (int i = 0; i < n; ++i) antes += v[i] == '?';
  for (int i = 0; i < m; ++i) depois += convertido[i] == '?';
  if (antes != depois) return false;
  // A control that vanished adds no '?', so the counts can't show it; the source text is scanned
  // for that.
  if (!semControles(v, n)) return false;
  return copia(convertido, m, destino, capacidade);
}

bool apelidoIrcValido(const char* v, int n) {
  if (n < 1 || n > maximoApelidoIrc) return false;
  // A digit or '-' is legal inside a nickname but not at its start: "bot-2" passes and "2bot"
  // doesn't.
  if ((v[0] >= '0' && v[0] <= '9') || v[0] == '-') return false;
  for (int i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(v[i]);
    // Narrower than byteDeNomeIrc on purpose of syntax: these signs have a meaning in masks,
    // prefixes, channel names or server names, and bytes from 0x80 up are kept out of the bridge's
    // own nickname.
    if (!byteDeNomeIrc(c) || c >= 0x80 || std::strchr("*?!@#:.", c) != nullptr) return false;
  }
  return true;
}

// Sem branco, vírgula, BEL ou controle: o que o JOIN aceita num nome ou chave.
bool semSeparadores(const char* v, int n) { return nomeIrcSemSeparadores(v, n); }

// Um nome de servidor IRC: letras, algarismos, '-' e '.', com um ponto ao
// menos (é o que separa um servidor de um apelido nas linhas da rede).
bool nomeServidorValido(const char* v, int n) {
  // The shortest name that passes is like "a.b": something, a dot and something more.
  if (n < 3 || n > maximoNomeServidor || v[0] == '.' || v[0] == '-' || v[n - 1] == '.') return false;
  bool ponto = false;
  for (int i = 0; i < n; ++i) {
    char c = v[i];
    if (c == '.') ponto = true;
    else if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-')) return false;
  }
  return ponto;
}

bool leModo(const char* v, int n, TModoPonte* m) {
  static const TPalavraValor<TModoPonte> tabela[] = {
      {"cliente", modoCliente}, {"servico", modoServico}, {"servi\xc3\xa7o", modoServico}};
  return lePalavra(v, n, tabela, m);
}

bool leProtocolo(const char* v, int n, TProtocoloLigacao* p) {
  static const TPalavraValor<TProtocoloLigacao> tabela[] = {{"rfc2813", protocoloRfc2813},
                                                            {"inspircd", protocoloInspircd}};
  return lePalavra(v, n, tabela, p);
}

// O SID do InspIRCd: um algarismo e duas letras maiúsculas ou algarismos.
bool sidValido(const char* v, int n) {
  // "0JG" passes; "JG0" fails for its first letter and "0jg" for its lower case.
  if (n != 3 || v[0] < '0' || v[0] > '9') return false;
  for (int i = 1; i < 3; ++i)
    if (!((v[i] >= '0' && v[i] <= '9') || (v[i] >= 'A' && v[i] <= 'Z'))) return false;
  return true;
}

// O servidor na mesma máquina: ninguém no caminho lê a senha da ligação.
bool enderecoLocal(const char* servidor) {
  return std::strcmp(servidor, "localhost") == 0 || std::strncmp(servidor, "127.", 4) == 0 ||
         std::strcmp(servidor, "::1") == 0;
}

// Uma opção "nome=valor" depois do nome do canal.
bool leOpcaoDeCanal(TLeitura* l, TCanalPonte* canal, const char* p, int m, bool* temSala) {
  // Splits at the first '=', so any later one belongs to the value: chave=a=b gives the key "a=b".
  const char* igual = static_cast<const char*>(std::memchr(p, '=', static_cast<size_t>(m)));
  if (igual == nullptr)
    return erro(l, "depois do canal, s\xc3\xb3 op\xc3\xa7\xc3\xb5" "es nome=valor");
  TTrecho chave = {p, static_cast<int>(igual - p)};
  const char* valor = igual + 1;
  int tamanhoValor = static_cast<int>(p + m - valor);
  if (trechoIgual(chave, "chave")) {
    if (tamanhoValor < 1 || tamanhoValor > 23 || !semSeparadores(valor, tamanhoValor))
      return erro(l, "chave do canal inv\xc3\xa1lida (at\xc3\xa9 23 bytes, sem v\xc3\xadrgulas)");
    copia(valor, tamanhoValor, canal->chave, sizeof canal->chave);
  } else if (trechoIgual(chave, "sala")) {
    // The name is judged after the conversion, so an accented letter counts as one byte here and
    // not as the two it takes in the file.
    if (!paraLatin1(valor, tamanhoValor, canal->sala, sizeof canal->sala) ||
        !nomeValido(canal->sala, static_cast<int>(std::strlen(canal->sala))))
      return erro(l, "sala inv\xc3\xa1lida: de 1 a 16 caracteres Latin-1, sem brancos");
    *temSala = true;
  } else if (trechoIgual(chave, "jogo")) {
    if (!leSimNao(valor, tamanhoValor, &canal->jogo)) return erro(l, "jogo= pede sim ou nao");
  } else if (trechoIgual(chave, "entrada")) {
    if (!leEntrada(valor, tamanhoValor, &canal->entrada))
      return erro(l, "entrada= pede privado, canal ou ambos");
  } else if (trechoIgual(chave, "respostas")) {
    if (!leRespostas(valor, tamanhoValor, &canal->respostas))
      return erro(l, "respostas= pede notice, privado ou canal");
    // Tells confereNoFim to leave this channel's choice alone; without it the general respostas
    // would overwrite the value just read.
    canal->respostasProprias = true;
  } else {
    char nome[40];
    // Cuts a long name to 39 bytes and the terminator, so that copia can't refuse it and the
    // message has something to show.
    copia(chave.p, chave.n < 39 ? chave.n : 39, nome, sizeof nome);
    return erro(l, "op\xc3\xa7\xc3\xa3o de canal desconhecida: %s", nome);
  }
  return true;
}

bool leCanal(TLeitura* l, const char* v, int n) {
  TConfiguracaoPonte* c = l->c;
  // The index of a channel is also its bit in the masks that TPessoasIrc tests with 1u << k, so a
  // higher limit must still fit those masks.
  if (c->quantosCanais == maximoCanais) return erro(l, "no m\xc3\xa1ximo 16 canais");
  // Works in the first free slot without claiming it: quantosCanais grows only after the last
  // check, so a refused channel is never counted.
  TCanalPonte* canal = &c->canais[c->quantosCanais];
  std::memset(canal, 0, sizeof *canal);
  canal->jogo = true;
  canal->entrada = entradaPrivado;
  canal->respostas = respostasAviso;  // o padrão geral entra no fim, se não vier respostas=
  int i = 0;
  bool temSala = false;
  while (i < n) {
    while (i < n && branco(v[i])) ++i;
    int inicio = i;
    while (i < n && !branco(v[i])) ++i;
    const char* p = v + inicio;
    int m = i - inicio;
    if (m == 0) break;
    // The name is the word at offset 0, which relies on the caller having trimmed the blanks
    // before v. Words after it are options.
    if (inicio == 0) {
      if (std::strchr("#&+!", p[0]) == nullptr || m < 2 || m >= maximoAlvoIrc ||
          !semSeparadores(p, m) || !utf8Valido(p, m))
        return erro(l, "nome de canal inv\xc3\xa1lido (comece com #, sem brancos nem v\xc3\xadrgulas, "
                       "at\xc3\xa9 63 bytes)");
      copia(p, m, canal->nome, sizeof canal->nome);
      continue;
    }
    if (!leOpcaoDeCanal(l, canal, p, m, &temSala)) return false;
  }
  // An empty value ends here: the loop doesn't run and the name is still zeroed, since
  // leConfiguracaoPonte calls this before its own test for a missing value.
  if (canal->nome[0] == 0) return erro(l, "canal sem nome");
  if (!temSala) {
    // A sala padrão é o nome do canal sem o prefixo.
    const char* semPrefixo = canal->nome + 1;
    if (!paraLatin1(semPrefixo, static_cast<int>(std::strlen(semPrefixo)), canal->sala,
                    sizeof canal->sala) ||
        !nomeValido(canal->sala, static_cast<int>(std::strlen(canal->sala))))
      return erro(l, "o nome do canal sem o prefixo n\xc3\xa3o serve de sala (at\xc3\xa9 16 "
                     "caracteres Latin-1): d\xc3\xaa sala=NOME");
  }
  // Rooms must differ because each one stands for a single channel. "#abc" and "&abc" both fall
  // back to the room "abc", so one of them needs sala=. The same channel given twice without sala=
  // is also reported as a shared room, as that test comes first.
  for (int k = 0; k < c->quantosCanais; ++k) {
    if (std::strcmp(c->canais[k].sala, canal->sala) == 0)
      return erro(l, "dois canais com a mesma sala");
    if (std::strcmp(c->canais[k].nome, canal->nome) == 0) return erro(l, "canal repetido");
  }
  ++c->quantosCanais;
  return true;
}


bool leReservas(TConfiguracaoPonte* c, const char* v, int n) {
  int i = 0;
  while (i < n) {
    while (i < n && branco(v[i])) ++i;
    int inicio = i;
    while (i < n && !branco(v[i])) ++i;
    if (i == inicio) break;
    // Too many reserves is an error, not a silent cut. The order kept here is the order in which
    // TTrocaApelido::proximo tries them.
    if (c->quantasReservas == maximoReservas) return false;
    if (!apelidoIrcValido(v + inicio, i - inicio)) return false;
    copia(v + inicio, i - inicio, c->reservas[c->quantasReservas++], maximoApelidoIrc + 1);
  }
  return true;
}

// Cada chave simples uma vez só, com o seu leitor e o seu padrão, escrito
// como no arquivo e lido pelo mesmo leitor (nulo: sem padrão; a porta
// depende de tls e sai no fim). A chave só pode aparecer uma vez: a segunda
// quase sempre é um engano de quem editou, e valer a última esconderia o
// engano.
struct TChaveSimples {
  const char* nome;
  const char* padrao;
  // A plain function pointer is enough because the lambdas capture nothing. linha is the line the
  // value came from, or 0 when padroes supplies the default.
  bool (*le)(TConfiguracaoPonte* c, const char* v, int n, int linha);
};

// The position in this table is the key's index in vistas, nomeChavePonte and padraoChavePonte. A
// new key needs just an entry here and its field.
const TChaveSimples chavesSimples[] = {
    {"servidor", nullptr,
     [](TConfiguracaoPonte* c, const char* v, int n, int) {
       // The test comes before the copy, so an invalid value never reaches the field; a copy that
       // doesn't fit makes the key invalid as well.
       return semSeparadores(v, n) && copia(v, n, c->servidor, sizeof c->servidor);
     }},
    {"porta", nullptr,
     [](TConfiguracaoPonte* c, const char* v, int n, int) { return leNumero(v, n, 1, 65535, &c->porta); }},
    {"tls", "sim", [](TConfiguracaoPonte* c, const char* v, int n, int) { return leSimNao(v, n, &c->tls); }},
    {"ca", nullptr,
     [](TConfiguracaoPonte* c, const char* v, int n, int linha) {
       // The path isn't opened here; its line is recorded next to it.
       c->linhaCa = linha;
       return copia(v, n, c->ca, sizeof c->ca);
     }},
    {"apelido", nullptr,
     [](TConfiguracaoPonte* c, const char* v, int n, int) {
       return apelidoIrcValido(v, n) && copia(v, n, c->apelido, sizeof c->apelido);
     }},
    {"apelidos-reserva", nullptr,
     [](TConfiguracaoPonte* c, const char* v, int n, int) { return leReservas(c, v, n); }},
    {"usuario", nullptr,
     [](TConfiguracaoPonte* c, const char* v, int n, int) {
       return apelidoIrcValido(v, n) && copia(v, n, c->usuario, sizeof c->usuario);
     }},
    {"nome-real", "Jogo de digita\xc3\xa7\xc3\xa3o",
     [](TConfiguracaoPonte* c, const char* v, int n, int) {
       // Blanks are allowed, as this is free text, but a control could break the line it is sent
       // in.
       return utf8Valido(v, n) && semControles(v, n) && copia(v, n, c->nomeReal, sizeof c->nomeReal);
     }},
    {"sasl-conta", nullptr,
     [](TConfiguracaoPonte* c, const char* v, int n, int) {
       return semSeparadores(v, n) && copia(v, n, c->saslConta, sizeof c->saslConta);
     }},
    {"sasl-senha", nullptr,
     [](TConfiguracaoPonte* c, const char* v, int n, int) { return copia(v, n, c->saslSenha, sizeof c->saslSenha); }},
    {"senha-servidor", nullptr,
     [](TConfiguracaoPonte* c, const char* v, int n, int) {
       return semSeparadores(v, n) && copia(v, n, c->senhaServidor, sizeof c->senhaServidor);
     }},
    // A isenção que o servidor dá a um operador (o modo +F do ngIRCd):
    // depois do registro, OPER com estas e, aceito, MODE com oper-modos.
    {"oper-nome", nullptr,
     [](TConfiguracaoPonte* c, const char* v, int n, int) {
       return semSeparadores(v, n) && copia(v, n, c->operNome, sizeof c->operNome);
     }},
    {"oper-senha", nullptr,
     [](TConfiguracaoPonte* c, const char* v, int n, int) {
       return semSeparadores(v, n) && copia(v, n, c->operSenha, sizeof c->operSenha);
     }},
    {"oper-modos", nullptr,
     [](TConfiguracaoPonte* c, const char* v, int n, int) {
       // Asks for at least one mode after the sign: "+F" passes and "+" alone doesn't.
       return n > 1 && (v[0] == '+' || v[0] == '-') && semSeparadores(v, n) &&
              copia(v, n, c->operModos, sizeof c->operModos);
     }},
    {"modo", "cliente", [](TConfiguracaoPonte* c, const char* v, int n, int) { return leModo(v, n, &c->modo); }},
    {"ligacao-nome", nullptr,
     [](TConfiguracaoPonte* c, const char* v, int n, int) {
       return nomeServidorValido(v, n) && copia(v, n, c->ligacaoNome, sizeof c->ligacaoNome);
     }},
    {"ligacao-par", nullptr,
     [](TConfiguracaoPonte* c, const char* v, int n, int) {
       return nomeServidorValido(v, n) && copia(v, n, c->ligacaoPar, sizeof c->ligacaoPar);
     }},
    {"ligacao-senha-envio", nullptr,
     [](TConfiguracaoPonte* c, const char* v, int n, int) {
       // In IRC a leading ':' marks the last parameter and isn't part of it, so a password
       // starting with one would not arrive whole. Reading v[0] needs a value that isn't empty,
       // which the main loop ensures.
       return semSeparadores(v, n) && v[0] != ':' && copia(v, n, c->ligacaoSenhaEnvio, sizeof c->ligacaoSenhaEnvio);
     }},
    {"ligacao-senha-recebimento", nullptr,
     [](TConfiguracaoPonte* c, const char* v, int n, int) {
       return semSeparadores(v, n) && v[0] != ':' &&
              copia(v, n, c->ligacaoSenhaRecebimento, sizeof c->ligacaoSenhaRecebimento);
     }},
    {"ligacao-protocolo", "rfc2813",
     [](TConfiguracaoPonte* c, const char* v, int n, int) { return leProtocolo(v, n, &c->ligacaoProtocolo); }},
    {"ligacao-sid", nullptr,
     [](TConfiguracaoPonte* c, const char* v, int n, int) {
       return sidValido(v, n) && copia(v, n, c->ligacaoSid, sizeof c->ligacaoSid);
     }},
    {"respostas", "privado",
     [](TConfiguracaoPonte* c, const char* v, int n, int) { return leRespostas(v, n, &c->respostasPadrao); }},
    {"robo-endereco", "127.0.0.1",
     [](TConfiguracaoPonte* c, const char* v, int n, int) {
       return semSeparadores(v, n) && copia(v, n, c->roboEndereco, sizeof c->roboEndereco);
     }},
    {"robo-porta", "4000",
     [](TConfiguracaoPonte* c, const char* v, int n, int) { return leNumero(v, n, 0, 65535, &c->roboPorta); }},
    {"robo-sala", nullptr,
     [](TConfiguracaoPonte* c, const char* v, int n, int) {
       return paraLatin1(v, n, c->roboSala, sizeof c->roboSala) &&
              nomeValido(c->roboSala, static_cast<int>(std::strlen(c->roboSala)));
     }},
    {"robo-senha", nullptr,
     [](TConfiguracaoPonte* c, const char* v, int n, int) {
       return paraLatin1(v, n, c->roboSenha, sizeof c->roboSenha) &&
              semSeparadores(c->roboSenha, static_cast<int>(std::strlen(c->roboSenha)));
     }},
    // Sem padrão: sem elas vale o modelo do servidor (modelos_irc.cpp).
    {"ritmo-rajada", nullptr,
     [](TConfiguracaoPonte* c, const char* v, int n, int) {
       // The bit separates a value given in the file from the zero left by padroes. It is set
       // before the number is checked, which changes nothing, since a bad value ends the whole
       // reading.
       c->ritmoDado |= ritmoDadoRajada;
       return leNumero(v, n, 1, 100, &c->ritmo.rajada);
     }},
    {"ritmo-linhas", nullptr,
     [](TConfiguracaoPonte* c, const char* v, int n, int) {
       c->ritmoDado |= ritmoDadoLinhas;
       // Kept in thousandths, so "0,5" lines per second is stored as 500 without floating point.
       return leMilesimos(v, n, &c->ritmo.milesimosLinhas);
     }},
    {"ritmo-bytes", nullptr,
     [](TConfiguracaoPonte* c, const char* v, int n, int) {
       c->ritmoDado |= ritmoDadoBytes;
       return leNumero(v, n, 64, 1000000, &c->ritmo.bytesPorSegundo);
     }},
    {"sem-ritmo", nullptr,
     [](TConfiguracaoPonte* c, const char* v, int n, int) {
       // Set for "nao" too: an explicit no differs from an absent key.
       c->ritmoDado |= ritmoDadoSemRitmo;
       return leSimNao(v, n, &c->ritmo.semRitmo);
     }},
    {"ping", "120",
     [](TConfiguracaoPonte* c, const char* v, int n, int) {
       return leNumero(v, n, 5, 3600, &c->segundosPing);
     }},
    {"volta-kick", "30",
     [](TConfiguracaoPonte* c, const char* v, int n, int) { return leNumero(v, n, 1, 3600, &c->segundosVoltaKick); }},
    {"reconexao-minima", "2",
     [](TConfiguracaoPonte* c, const char* v, int n, int) { return leNumero(v, n, 1, 3600, &c->reconexaoMinima); }},
    {"reconexao-maxima", "300",
     [](TConfiguracaoPonte* c, const char* v, int n, int) { return leNumero(v, n, 1, 86400, &c->reconexaoMaxima); }},
    // Uns 100 bytes por pessoa: 8192 são menos de 1 MiB, e cabem os maiores
    // canais das redes grandes; o teto de 200 mil, uns 20 MiB.
    {"maximo-pessoas", "8192",
     [](TConfiguracaoPonte* c, const char* v, int n, int) { return leNumero(v, n, 16, 200000, &c->maximoPessoas); }},
};
const int quantasChaves = sizeof chavesSimples / sizeof chavesSimples[0];

void padroes(TConfiguracaoPonte* c) {
  // The rest of the file counts on these zeros: an empty string or a zero port means not given,
  // and the counters of channels and reserves start from here. The structure must therefore stay
  // plain data.
  std::memset(c, 0, sizeof *c);
  // The reader's result isn't looked at, so a default has to be a text that its own reader
  // accepts.
  for (const TChaveSimples& chave : chavesSimples)
    if (chave.padrao != nullptr) chave.le(c, chave.padrao, static_cast<int>(std::strlen(chave.padrao)), 0);
}

// O que a configuração inteira tem de ter, e os padrões que dependem de
// outras chaves.
bool confereNoFim(TLeitura* l) {
  TConfiguracaoPonte* c = l->c;
  if (c->servidor[0] == 0) return erro(l, "falta servidor");
  if (c->apelido[0] == 0) return erro(l, "falta apelido");
  if (c->quantosCanais == 0) return erro(l, "falta ao menos um canal");
  if (c->roboSala[0] == 0) return erro(l, "falta robo-sala (a sala do login do rob\xc3\xb4)");
  if (c->roboSenha[0] == 0) return erro(l, "falta robo-senha (a senha do login do rob\xc3\xb4)");
  // The two sides differ when exactly one of the pair is empty; both or neither pass.
  if ((c->saslConta[0] == 0) != (c->saslSenha[0] == 0))
    return erro(l, "sasl-conta e sasl-senha v\xc3\xa3o juntas");
  if ((c->operNome[0] == 0) != (c->operSenha[0] == 0))
    return erro(l, "oper-nome e oper-senha v\xc3\xa3o juntas");
  // Testing the name is enough, since the check above has already tied it to the password.
  if (c->operModos[0] != 0 && c->operNome[0] == 0) return erro(l, "oper-modos pede oper-nome e oper-senha");
  if (c->saslConta[0] != 0 && !c->tls)
    return erro(l, "SASL s\xc3\xb3 com tls = sim: a senha n\xc3\xa3o passa em texto aberto");
  // A senha do OPER � um segredo como a do SASL: em texto aberto, qualquer um
  // no caminho a leria e seria operador da rede.
  if (c->operNome[0] != 0 && !c->tls)
    return erro(l, "OPER s\xc3\xb3 com tls = sim: a senha n\xc3\xa3o passa em texto aberto");
  // tls is on by default, so this fires only when the file turns it off.
  if (c->ca[0] != 0 && !c->tls) return erro(l, "ca s\xc3\xb3 vale com tls = sim");
  if (c->modo == modoServico) {
    if (c->ligacaoNome[0] == 0) return erro(l, "modo = servico pede ligacao-nome (o nome da ponte na rede)");
    if (c->ligacaoPar[0] == 0)
      return erro(l, "modo = servico pede ligacao-par (o nome do servidor a que a ponte se liga)");
    if (c->ligacaoSenhaEnvio[0] == 0 || c->ligacaoSenhaRecebimento[0] == 0)
      return erro(l, "modo = servico pede ligacao-senha-envio e ligacao-senha-recebimento");
    // Only this protocol needs the SID; with the default, rfc2813, it may stay empty.
    if (c->ligacaoProtocolo == protocoloInspircd && c->ligacaoSid[0] == 0)
      return erro(l, "ligacao-protocolo = inspircd pede ligacao-sid (o SID da ponte, como 0JG)");
    if (std::strcmp(c->ligacaoNome, c->ligacaoPar) == 0) return erro(l, "ligacao-nome e ligacao-par s\xc3\xa3o o mesmo");
    // Quem liga um servidor à rede pode falar por qualquer um nela: a senha
    // não passa em texto aberto fora desta máquina.
    if (!c->tls && !enderecoLocal(c->servidor))
      return erro(l, "modo = servico s\xc3\xb3 com tls = sim fora desta m\xc3\xa1quina: a senha da liga\xc3\xa7\xc3\xa3o "
                     "n\xc3\xa3o passa em texto aberto");
    // Um servidor não se registra como cliente: nada disso existe na ligação.
    if (c->saslConta[0] != 0 || c->operNome[0] != 0 || c->senhaServidor[0] != 0)
      return erro(l, "modo = servico n\xc3\xa3o usa sasl-*, oper-* nem senha-servidor: a liga\xc3\xa7\xc3\xa3o tem as "
                     "senhas dela");
  } else if (c->ligacaoNome[0] != 0 || c->ligacaoPar[0] != 0 || c->ligacaoSenhaEnvio[0] != 0 ||
             c->ligacaoSenhaRecebimento[0] != 0 || c->ligacaoSid[0] != 0) {
    // ligacao-protocolo isn't among the keys tested, because its default fills it in client mode
    // too and it can't tell whether the file gave one.
    return erro(l, "as chaves ligacao-* s\xc3\xb3 valem com modo = servico");
  }
  // Compares the values with defaults already in place: reconexao-minima = 400 alone fails against
  // the default maximum of 300. Equal values pass.
  if (c->reconexaoMinima > c->reconexaoMaxima)
    return erro(l, "reconexao-minima passa de reconexao-maxima");
  // The reader refuses 0, so 0 here can only mean that the key is absent. The choice waits until
  // now because tls may come after it in the file.
  if (c->porta == 0) c->porta = c->tls ? 6697 : 6667;
  // The nickname has already passed apelidoIrcValido, the same test that usuario goes through.
  if (c->usuario[0] == 0) std::strcpy(c->usuario, c->apelido);
  for (int k = 0; k < c->quantosCanais; ++k) {
    // Done after the last line, so a general respostas written below the channels still reaches
    // them.
    if (!c->canais[k].respostasProprias) c->canais[k].respostas = c->respostasPadrao;
  }
  return true;
}

}  // namespace

// One more than the table, for canal, which can be repeated and so lives outside it.
int quantasChavesPonte() { return quantasChaves + 1; }

// The last index stands for canal. i must lie between 0 and quantasChavesPonte() - 1, as nothing
// checks it here.
const char* nomeChavePonte(int i) { return i == quantasChaves ? "canal" : chavesSimples[i].nome; }

// Null covers canal, the keys without a default and also porta, whose default depends on tls; the
// caller has to expect it.
const char* padraoChavePonte(int i) { return i == quantasChaves ? nullptr : chavesSimples[i].padrao; }

// texto needs no terminator, as each access is bounded by tamanho. On failure linhaErro has the
// line, counted from 1, or 0 when the problem belongs to the whole file.
bool leConfiguracaoPonte(const char* texto, int tamanho, TConfiguracaoPonte* c, int* linhaErro,
                         char* motivo, int capacidadeMotivo) {
  padroes(c);
  TLeitura l = {c, motivo, capacidadeMotivo};
  // One flag per entry of the table; canal has none, which is what lets it repeat.
  bool vistas[quantasChaves] = {};
  *linhaErro = 0;
  int linha = 0;
  int i = 0;
  while (i < tamanho) {
    ++linha;
    int inicio = i;
    while (i < tamanho && texto[i] != '\n') ++i;
    int fim = i;
    // Steps over the line break, if there is one: the last line may end without it.
    if (i < tamanho) ++i;
    *linhaErro = linha;
    // The fields are later read as C strings, and a NUL inside a value would hide whatever follows
    // it.
    if (std::memchr(texto + inicio, 0, static_cast<size_t>(fim - inicio)) != nullptr)
      return erro(&l, "byte NUL na linha");
    while (inicio < fim && branco(texto[inicio])) ++inicio;
    while (fim > inicio && branco(texto[fim - 1])) --fim;
    // '#' opens a comment only as the first visible character, so "canal = #abc" keeps its
    // channel. Nothing after a value is taken as a comment.
    if (inicio == fim || texto[inicio] == '#') continue;
    const char* igual =
        static_cast<const char*>(std::memchr(texto + inicio, '=', static_cast<size_t>(fim - inicio)));
    // The first '=' divides the line and the blanks around it are dropped: "robo-senha = a=b"
    // gives the key "robo-senha" and the value "a=b".
    if (igual == nullptr) return erro(&l, "esperava chave = valor");
    int fimChave = static_cast<int>(igual - texto);
    while (fimChave > inicio && branco(texto[fimChave - 1])) --fimChave;
    TTrecho chave = {texto + inicio, fimChave - inicio};
    int v = static_cast<int>(igual - texto) + 1;
    while (v < fim && branco(texto[v])) ++v;
    char nome[40];
    copia(chave.p, chave.n < 39 ? chave.n : 39, nome, sizeof nome);
    if (chave.n == 0) return erro(&l, "linha sem chave antes do =");
    if (trechoIgual(chave, "canal")) {
      // leCanal has already written its own message, more precise than the general one below.
      if (!leCanal(&l, texto + v, fim - v)) return false;
      continue;
    }
    int k = 0;
    while (k < quantasChaves && !trechoIgual(chave, chavesSimples[k].nome)) ++k;
    if (k == quantasChaves) return erro(&l, "chave desconhecida: %s", nome);
    if (vistas[k]) return erro(&l, "chave repetida: %s", nome);
    vistas[k] = true;
    // Stops an empty value before any reader in the table runs, so those readers may look at v[0]
    // directly.
    if (v == fim) return erro(&l, "%s sem valor", nome);
    if (!chavesSimples[k].le(c, texto + v, fim - v, linha))
      return erro(&l, "valor inv\xc3\xa1lido para %s", nome);
  }

  // O que falta só se sabe no fim: o erro é do arquivo inteiro.
  *linhaErro = 0;
  return confereNoFim(&l);
}
