#include "ferramentas/ponte-irc/modelos_irc.h"

#include <cstdio>
#include <cstring>

namespace {

// A tabela: um modelo por família, na ordem de TFamiliaIrc. Cada número diz
// de onde veio. Os servidores cobram por comando, não por byte (o
// InspIRCd e o Ergo exatamente, o ngIRCd quase); os que cobram pelo tamanho
// somam o tempo dele ao da linha (bytesSomados). A janela é o que o
// servidor deixa esperar antes de derrubar; a agenda usa três quartos dela.
const TModeloIrc modelos[quantasFamilias] = {
    // Servidor desconhecido, e qualquer um antes da 004: o mais lento das
    // famílias abaixo (o ircu, 2 s por mensagem) seria lento demais para
    // jogar; este fica em 1 linha por segundo mais 1 s a cada 100 bytes
    // (uma resposta de 100 bytes a cada 2 s), com a janela menor de todas
    // (a do ircu) para que o PONG segure o que o ritmo errar.
    {"cauteloso",
     3,      // rajada: a do ngIRCd, a menor medida aqui
     1000,   // 1 linha/s: a do InspIRCd, a menor medida aqui
     100,    // somados: 1 s a cada 100 bytes, como o irc2 cobra
     true,
     1024,   // bytes: a janela do ircu (CLIENT_FLOOD)
     10,     // linhas: metade do que o Solanum deixa
     true,
     1,  // juntar alvos só onde se mediu que não custa mais
     0},
    // As cinco famílias do Debian foram medidas aqui com bancada/ritmo_servidores.py
    // (os pacotes do Debian 12, cada um com a configuração de fábrica, só em
    // 127.0.0.1), pela hora de chegada no outro cliente; as faixas são de
    // três rodadas (bancada/README-servidores.md). Onde a medida e o código
    // do servidor diferem, vale o mais lento.
    //
    // ngIRCd 26.1 (conn.c, irc.c): cada leitura do socket processa até 3
    // comandos (MAX_COMMANDS) de um buffer de 2048 bytes (READBUFFER_LEN);
    // sobrando linha inteira, ou passando de 256 bytes (COMMAND_LEN / 2)
    // lidos num mesmo segundo de relógio depois da primeira leitura, ele
    // não lê mais até o segundo seguinte. PRIVMSG e NOTICE, a canal ou a
    // pessoa, não custam nada por linha nem por byte, e 1 s por alvo a
    // mais. Medido aqui com um cliente cru (bancada/multidao_ngircd.py):
    // linha a linha, espaçadas por igual, 2,9 a 3 linhas/s de qualquer
    // tamanho; em lotes de 3 num envio só, um a cada meio segundo, 6 linhas/s
    // de 128 e de 250 bytes, mas só 2,3 de 476 (dois lotes esperando já não
    // cabem na leitura dele); lotes de 2 linhas de 476 bytes, 4 por segundo.
    // Daí o lote de até 3 linhas e 1024 bytes. Ele não derruba: para de ler.
    {"ngIRCd",
     3,      // linhas por lote: MAX_COMMANDS 3 no conn.c (com 4, sobra linha e ele para)
     6000,   // a média: dois lotes de 3 por segundo
     1024,   // bytes de um lote: dois esperando cabem nos 2048 da leitura dele
     false,
     16384,  // escolha da ponte: ele não derruba; o PING perto dos três quartos
             // (12 KB) sai a cada uns 20 linhas cheias, 5 % dos comandos
     0,
     true,   // medido aqui: com PINGs no meio, 7 a 8 linhas/s em vez de 13 a 14
     1,      // irc.c: cada alvo a mais numa PRIVMSG ou NOTICE custa 1 s (medido: 10 alvos, uma linha a cada 9 s)
     500},   // um lote a cada meio segundo: duas leituras por segundo de relógio dele
    // InspIRCd 3.15: <connect threshold="10" recvq="8192"> do inspircd.conf
    // de fábrica; commandrate e fakelag nos padrões (1 comando por segundo).
    {"InspIRCd",
     10,     // rajada: medido aqui, 10 a 11 (o threshold de fábrica)
     1000,   // medido aqui: 0,94 a 1,00 linha/s de qualquer tamanho
     0,      // não conta bytes: medido aqui
     false,
     7168,   // medido aqui: "RecvQ exceeded" com 7,2 a 8,2 KB esperando (o recvq de fábrica, 8192)
     0,
     true,   // medido aqui: com PINGs no meio, 0,5 linha/s
     20,  // medido aqui: 10 alvos numa PRIVMSG custam um comando; MAXTARGETS=20 no 005
     0},
    // ircd-hybrid 8.2.43 (a família do EFnet): MAX_FLOOD 5 no packet.h, e a
    // classe "users" do ircd.conf de fábrica com recvq = 2560 bytes.
    {"Hybrid",
     5,      // medido aqui: 5 a 6 ("the amount of lines in a 'burst' we allow")
     1000,   // medido aqui: 0,98 a 1,00 linha/s de qualquer tamanho
     0,      // conta linhas, não bytes: medido aqui
     false,
     2400,   // medido aqui: "Excess Flood" com 2,4 a 2,6 KB esperando
     0,
     true,   // medido aqui: com PINGs no meio, 0,5 linha/s
     1,  // não medido aqui
     0},
    // ircu 2.10.12.10 (Undernet): cada mensagem soma 2 s mais len/120 (o
    // parse.c), e o servidor processa enquanto a soma está a menos de 10 s
    // à frente. Medido aqui: 0,47 a 0,50 linha/s até 100 bytes, 0,33 com
    // 200 e 0,25 com 400, um pouco mais depressa que a fórmula, que fica.
    {"ircu",
     5,      // medido aqui: 5 de até 100 bytes, 4 de 200, 1 de 400
     500,    // 2 s por mensagem
     120,    // somados: mais 1 s a cada 120 bytes
     true,
     900,    // medido aqui: "Excess Flood" com 0,9 a 1,2 KB esperando (CLIENT_FLOOD 1024)
     0,
     true,   // medido aqui: com PINGs no meio, 0,25 linha/s
     1,  // não medido aqui
     0},
    // ircd-irc2 2.11.2p3 (IRCnet): 1 s mais 1 s a cada 100 bytes por
    // comando, mais a penalidade da PRIVMSG, até 10 s à frente. Medido aqui:
    // 0,45 a 0,53 linha/s de 20 bytes, 0,46 a 0,49 de 100, 0,31 a 0,34 de
    // 200 e 0,20 a 0,27 de 400: a conta abaixo é um pouco mais lenta.
    {"ircd-irc2",
     4,      // medido aqui: 6 de até 100 bytes, 4 de 200, 1 a 3 de 400
     500,    // 1 s de base mais 1 da PRIVMSG
     100,    // somados: mais 1 s a cada 100 bytes
     true,
     5700,   // medido aqui: "Excess Flood" com 5,7 a 9,6 KB esperando
     0,
     true,   // medido aqui: com PINGs no meio, 0,24 a 0,26 linha/s
     1,  // não medido aqui
     0},
    // Solanum e charybdis (Libera.Chat, OFTC antes): padrão publicado (as
    // chaves client_flood_* do ircd.conf de exemplo), não medido aqui.
    {"Solanum",
     5,      // client_flood_burst_max
     2000,   // client_flood_message_num 2 a cada client_flood_message_time 1 s
     0,      // conta linhas, não bytes
     false,
     8192,   // escolha da ponte: ele conta linhas (a de baixo)
     20,     // client_flood_max_lines: "Excess Flood" com mais que isso esperando
     true,   // toda linha conta; não medido aqui
     1,  // não medido aqui
     0},
    // UnrealIRCd 6: padrão publicado (set::anti-flood para unknown-users,
    // lag-penalty 1000 ms e lag-penalty-bytes 90), não medido aqui.
    {"UnrealIRCd",
     5,      // metade dos 10 s de atraso falso que ele deixa acumular
     1000,   // lag-penalty: 1 s por comando
     90,     // somados: lag-penalty-bytes, mais 1 s a cada 90 bytes
     true,
     8000,   // recvq da classe clients do exemplo, não medido aqui
     0,
     true,   // não medido aqui: todo comando paga o lag-penalty
     1,  // não medido aqui
     0},
    // Ergo 2.11: padrão publicado (fakelag: window 1s, burst-limit 5,
    // messages-per-window 2), que é também o que se mediu aqui com o Ergo
    // 2.11.
    {"Ergo",
     5,      // burst-limit (medido aqui: 5)
     2000,   // messages-per-window 2 em window 1 s (medido aqui: 2,0)
     0,      // não conta bytes
     false,
     8192,   // escolha da ponte: o Ergo atrasa a leitura, não derruba
     0,
     true,   // publicado no código: o fakelag conta toda linha depois do registro
     1,  // não medido aqui
     0},
};

char minuscula(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// O trecho começa com o texto, sem caixa.
bool comeca(const TTrecho& t, const char* texto) {
  int n = static_cast<int>(std::strlen(texto));
  if (t.n < n) return false;
  for (int i = 0; i < n; ++i)
    if (minuscula(t.p[i]) != texto[i]) return false;
  return true;
}

bool igual(const TTrecho& t, const char* texto) {
  return t.n == static_cast<int>(std::strlen(texto)) && comeca(t, texto);
}

// "x=" é um começo; "x=y", o token inteiro; "x", o token com ou sem valor.
bool tokenBate(const TTrecho& p, const char* token) {
  int n = static_cast<int>(std::strlen(token));
  if (token[n - 1] == '=') return comeca(p, token);
  if (std::strchr(token, '=') != nullptr) return igual(p, token);
  return igual(p, token) || (comeca(p, token) && p.n > n && p.p[n] == '=');
}

// Os milésimos como se escrevem: "3,3", "1", "0,5".
void milesimos(int valor, char* saida, int capacidade) {
  int inteiro = valor / 1000;
  int fracao = valor % 1000;
  if (fracao == 0) {
    std::snprintf(saida, static_cast<size_t>(capacidade), "%d", inteiro);
    return;
  }
  while (fracao % 10 == 0) fracao /= 10;
  int casas = valor % 100 == 0 ? 1 : valor % 10 == 0 ? 2 : 3;
  std::snprintf(saida, static_cast<size_t>(capacidade), "%d,%0*d", inteiro, casas, fracao);
}

}  // namespace

const TModeloIrc& modeloDaFamilia(TFamiliaIrc familia) {
  if (familia < 0 || familia >= quantasFamilias) familia = familiaDesconhecida;
  return modelos[familia];
}

TRitmo ritmoDoModelo(const TModeloIrc& modelo) {
  TRitmo r;
  r.rajada = modelo.rajada;
  r.milesimosLinhas = modelo.milesimosLinhas;
  r.bytesPorSegundo = modelo.bytesPorSegundo;
  r.semRitmo = false;
  r.bytesSomados = modelo.bytesSomados;
  r.msLote = modelo.msLote;
  return r;
}

TJanelaIrc janelaDoModelo(const TModeloIrc& modelo) {
  TJanelaIrc j;
  j.bytes = modelo.janelaBytes;
  j.linhas = modelo.janelaLinhas;
  j.pingCobrado = modelo.pingCobrado;
  return j;
}

TRitmo ritmoComSobreposicao(const TModeloIrc& modelo, const TRitmo& doArquivo, int dado) {
  TRitmo r = ritmoDoModelo(modelo);
  if (dado & ritmoDadoRajada) r.rajada = doArquivo.rajada;
  if (dado & ritmoDadoLinhas) r.milesimosLinhas = doArquivo.milesimosLinhas;
  // As chaves falam de um balde que volta aos poucos: com qualquer uma, sem lotes.
  if (dado & (ritmoDadoRajada | ritmoDadoLinhas | ritmoDadoBytes)) r.msLote = 0;
  if (dado & ritmoDadoBytes) {
    r.bytesPorSegundo = doArquivo.bytesPorSegundo;
    r.bytesSomados = false;
  }
  if (dado & ritmoDadoSemRitmo) r.semRitmo = doArquivo.semRitmo;
  return r;
}

TFamiliaIrc familiaDaVersao(const TTrecho& v) {
  // Como cada família escreve a versão no segundo parâmetro da 004.
  static const struct {
    const char* comeco;
    TFamiliaIrc familia;
  } prefixos[] = {
      {"ngircd-", familiaNgircd},         // ngircd-26.1
      {"inspircd-", familiaInspircd},     // InspIRCd-3
      {"ircd-hybrid-", familiaHybrid},    // ircd-hybrid-8.2.43
      {"hybrid-", familiaHybrid},         // hybrid-8.2.x
      {"u2.", familiaIrcu},               // u2.10.12.19, e o u2.10.12.10+snircd do QuakeNet
      {"solanum-", familiaSolanum},       // solanum-1.0-dev
      {"charybdis-", familiaSolanum},     // charybdis-4.1.2
      {"unrealircd-", familiaUnreal},     // UnrealIRCd-6.1.8.1
      {"ergo-", familiaErgo},             // ergo-v2.11.1
      {"oragono-", familiaErgo},          // o nome antigo do Ergo
  };
  for (const auto& p : prefixos)
    if (comeca(v, p.comeco)) return p.familia;
  // O irc2 escreve só os números: 2.11.2p3, 2.10.3p7.
  if (v.n >= 4 && v.p[0] == '2' && v.p[1] == '.' && v.p[2] == '1' && v.p[3] >= '0' && v.p[3] <= '1')
    return familiaIrc2;
  return familiaDesconhecida;
}

TFamiliaIrc familiaDoIsupport(const TMensagemIrc& m, TTrecho* pista) {
  // Do mais certo ao menos: o nome que o servidor dá a si, a rede, e por
  // fim os tokens que só uma família manda.
  static const struct {
    const char* token;   // igual (sem '=') ou começo (com '=')
    TFamiliaIrc familia;
  } tokens[] = {
      {"ircd=ngircd", familiaNgircd},
      {"network=efnet", familiaHybrid},
      {"network=undernet", familiaIrcu},
      {"network=ircnet", familiaIrc2},
      {"network=libera.chat", familiaSolanum},
      {"usermodes=", familiaInspircd},    // o InspIRCd 3 diz os modos de usuário no 005
      {"watchopts", familiaUnreal},       // só o UnrealIRCd tem WATCH com opções
      {"etrace", familiaSolanum},         // do charybdis e do Solanum
      {"wallchops", familiaIrcu},         // do ircu
      {"idchan", familiaIrc2},            // os canais "!" do irc2
      {"utf8only", familiaErgo},
  };
  for (const auto& t : tokens) {
    // O primeiro parâmetro é o apelido, o último o texto "are supported".
    for (int i = 1; i + 1 < m.quantidade; ++i) {
      const TTrecho& p = m.parametros[i];
      if (!tokenBate(p, t.token)) continue;
      *pista = p;
      return t.familia;
    }
  }
  return familiaDesconhecida;
}

TFamiliaIrc reconheceFamilia(const TMensagemIrc& m, TFamiliaIrc atual, TTrecho* pista) {
  if (trechoIgual(m.comando, "004") && m.quantidade >= 3) {
    // ":servidor 004 apelido servidor versao modos...".
    *pista = m.parametros[2];
    return familiaDaVersao(m.parametros[2]);
  }
  if (trechoIgual(m.comando, "005") && atual == familiaDesconhecida) {
    TTrecho p = {nullptr, 0};
    TFamiliaIrc f = familiaDoIsupport(m, &p);
    if (f != familiaDesconhecida) *pista = p;
    return f;
  }
  return atual;
}

int alvosDoIsupport(const TMensagemIrc& m) {
  if (!trechoIgual(m.comando, "005")) return 0;
  int alvos = 0;
  for (int i = 1; i + 1 < m.quantidade; ++i) {
    const TTrecho& p = m.parametros[i];
    if (comeca(p, "maxtargets=")) {
      int n = 0;
      for (int k = 11; k < p.n && p.p[k] >= '0' && p.p[k] <= '9' && n < 100000; ++k) n = n * 10 + (p.p[k] - '0');
      if (n > 0 && (alvos == 0 || n < alvos)) alvos = n;
    } else if (comeca(p, "targmax=")) {
      // "TARGMAX=PRIVMSG:4,NOTICE:4,JOIN:": vazio é sem limite.
      for (int k = 8; k < p.n;) {
        int fim = k;
        while (fim < p.n && p.p[fim] != ',') ++fim;
        TTrecho par = {p.p + k, fim - k};
        bool fala = comeca(par, "privmsg:") || comeca(par, "notice:");
        if (fala) {
          int dois = comeca(par, "privmsg:") ? 8 : 7;
          int n = 0;
          for (int j = dois; j < par.n && par.p[j] >= '0' && par.p[j] <= '9' && n < 100000; ++j)
            n = n * 10 + (par.p[j] - '0');
          if (par.n == dois) n = 512;
          if (n > 0 && (alvos == 0 || n < alvos)) alvos = n;
        }
        k = fim + 1;
      }
    }
  }
  return alvos;
}

int descreveRitmo(const TRitmo& r, const TJanelaIrc& janela, char* saida, int capacidade) {
  char linhas[16];
  milesimos(r.milesimosLinhas, linhas, sizeof linhas);
  char bytes[64] = "";
  if (r.bytesPorSegundo > 0 && r.msLote > 0 && !r.bytesSomados)
    std::snprintf(bytes, sizeof bytes, " e %d bytes", r.bytesPorSegundo);
  else if (r.bytesPorSegundo > 0 && r.bytesSomados)
    std::snprintf(bytes, sizeof bytes, " e mais 1 s a cada %d bytes", r.bytesPorSegundo);
  else if (r.bytesPorSegundo > 0)
    std::snprintf(bytes, sizeof bytes, ", %d bytes/s", r.bytesPorSegundo);
  char jl[32] = "";
  if (janela.linhas > 0) std::snprintf(jl, sizeof jl, " ou %d linhas", janela.linhas);
  char lote[96] = "";
  if (r.msLote > 0) {
    std::snprintf(lote, sizeof lote, " em lotes de %d linha%s%s a cada %d ms", r.rajada, r.rajada > 1 ? "s" : "",
                  bytes, r.msLote);
    bytes[0] = 0;
  }
  int n;
  if (r.semRitmo)
    n = std::snprintf(saida, static_cast<size_t>(capacidade), "sem or\xc3\xa7" "amento, janela de %d bytes%s",
                      janela.bytes, jl);
  else
    n = std::snprintf(saida, static_cast<size_t>(capacidade), "rajada %d, %s linha%s/s%s%s, janela de %d bytes%s",
                      r.rajada, linhas, r.milesimosLinhas >= 2000 ? "s" : "", lote, bytes, janela.bytes, jl);
  if (n < 0) n = 0;
  if (n >= capacidade) n = capacidade - 1;
  return n;
}

int descreveSobreposicao(int dado, char* saida, int capacidade) {
  static const struct {
    int bit;
    const char* chave;
  } chaves[] = {{ritmoDadoRajada, "ritmo-rajada"},
                {ritmoDadoLinhas, "ritmo-linhas"},
                {ritmoDadoBytes, "ritmo-bytes"},
                {ritmoDadoSemRitmo, "sem-ritmo"}};
  int total = 0;
  for (const auto& c : chaves) total += (dado & c.bit) != 0;
  int n = 0;
  int quantas = 0;
  saida[0] = 0;
  for (const auto& c : chaves) {
    if ((dado & c.bit) == 0) continue;
    const char* antes = quantas == 0 ? ", mas " : quantas + 1 == total ? " e " : ", ";
    int r = std::snprintf(saida + n, static_cast<size_t>(capacidade - n), "%s%s", antes, c.chave);
    if (r < 0 || r >= capacidade - n) return n;
    n += r;
    ++quantas;
  }
  if (quantas == 0) return 0;
  int r = std::snprintf(saida + n, static_cast<size_t>(capacidade - n), " do arquivo %s",
                        quantas > 1 ? "mandam" : "manda");
  if (r < 0 || r >= capacidade - n) return n;
  return n + r;
}
