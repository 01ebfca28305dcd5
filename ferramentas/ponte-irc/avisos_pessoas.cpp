// Os avisos de TPessoasIrc (pessoas_irc.h): o que a ponte diz a cada pessoa,
// uma vez, e as marcas da conversa com ela (quem é rápido demais, o CTCP
// respondido, o PRIVMSG que saiu). Toda escrita num campo de TPessoaIrc é
// da tabela; a cola entre o robô e o IRC só pergunta.

#include <cstdio>
#include <cstring>

#include "ferramentas/comum/registro.h"
#include "ferramentas/ponte-irc/nomes_irc.h"
#include "ferramentas/ponte-irc/pessoas_irc.h"
#include "plataforma/relogio.h"

bool TPessoasIrc::podeJogar(const char* nome, int tamanho, const char** porque) const {
  *porque = nullptr;
  switch (avaliaApelido(nome, tamanho)) {
    case apelidoLongo:
      *porque = "Seu apelido tem mais de 16 letras, e o rob\xc3\xb4 do jogo n\xc3\xa3o guarda "
                "nomes assim. Troque-o (/nick) por um mais curto para jogar.";
      return false;
    case apelidoEstranho:
      *porque = "Seu apelido tem letras fora do ASCII (acentos, por exemplo), e o rob\xc3\xb4 do "
                "jogo o veria diferente. Troque-o (/nick) para jogar.";
      return false;
    case apelidoJogavel:
      break;
  }
  TTrecho t = {nome, tamanho};
  for (int k = 0; k < configuracao.quantosCanais; ++k) {
    const char* sala = configuracao.canais[k].sala;
    if (sessao->mesmoNome(sala, static_cast<int>(std::strlen(sala)), t)) {
      *porque = "Seu apelido \xc3\xa9 igual ao nome de uma sala do jogo, e o rob\xc3\xb4 "
                "confundiria os dois. Troque-o (/nick) para jogar.";
      return false;
    }
  }
  return true;
}

void TPessoasIrc::avisa(const char* nome, int tamanho, const char* texto) {
  dono->avisa(nome, tamanho, texto);
}

void TPessoasIrc::avisaMarcadas(bool TPessoaIrc::*marca, const char* texto) {
  for (int i = 0; i < capacidadeTabela; ++i) {
    TPessoaIrc& p = pessoas[i];
    if (!p.usada || !(p.*marca)) continue;
    p.*marca = false;
    avisa(p.apelido, p.tamanho, texto);
  }
}

void TPessoasIrc::contaOutroRobo(const TPessoaIrc& p, int vezes, unsigned prazoMs, uint32_t agora) {
  if (!relatoOutroRobo.ocorre(agora)) return;
  contaUtf8(stdout,
            "ponte-irc: %.*s respondeu %d vezes seguidas em menos de %u ms: parece outro rob\xc3\xb4; "
            "daqui em diante o jogo fala com %.*s por NOTICE",
            p.tamanho, p.apelido, vezes, prazoMs, p.tamanho, p.apelido);
}

void TPessoasIrc::canaisDeJogo(char* texto, int capacidade) const {
  int n = 0;
  texto[0] = 0;
  for (int k = 0; k < configuracao.quantosCanais; ++k) {
    if (!configuracao.canais[k].jogo || !canais[k].dentro) continue;
    int m = std::snprintf(texto + n, static_cast<size_t>(capacidade - n), "%s%s", n > 0 ? " ou " : "",
                          configuracao.canais[k].nome);
    if (m < 0 || m >= capacidade - n) return;
    n += m;
  }
}

void TPessoasIrc::avisaLotada(const TTrecho& apelido, uint32_t agora) {
  if (apelido.n <= 0 || apelido.n > maximoAlvoIrc || !nomeIrcSemSeparadores(apelido.p, apelido.n)) return;
  if (avisouLotada && !instanteChegou(agora, ultimoAvisoLotada + 1000)) return;
  for (const char* ja : avisadosLotada)
    if (sessao->mesmoNome(ja, static_cast<int>(std::strlen(ja)), apelido)) return;
  avisouLotada = true;
  ultimoAvisoLotada = agora;
  std::memcpy(avisadosLotada[proximoAvisadoLotada], apelido.p, static_cast<size_t>(apelido.n));
  avisadosLotada[proximoAvisadoLotada][apelido.n] = 0;
  proximoAvisadoLotada = (proximoAvisadoLotada + 1) % maximoAvisadosLotada;
  avisa(apelido.p, apelido.n,
        "O canal est\xc3\xa1 com gente demais para o jogo agora, e voc\xc3\xaa ficou de fora. Tente de novo "
        "mais tarde (saia e entre no canal).");
}

// Só avisa quem estava ou podia estar num canal de jogo.
void TPessoasIrc::avisaTrocaSemJogo(TPessoaIrc* p, const char* porque) {
  for (int k = 0; k < configuracao.quantosCanais; ++k) {
    if ((p->canais & (1u << k)) != 0 && configuracao.canais[k].jogo) {
      p->avisadaNome = true;
      avisa(p->apelido, p->tamanho, porque);
      return;
    }
  }
}
void TPessoasIrc::falouCom(const TTrecho& alvo, uint32_t agora) {
  TPessoaIrc* p = pessoaChamada(alvo);
  if (p == nullptr) return;
  p->falouComEla = true;
  p->ultimaFalaEm = agora;
}

bool TPessoasIrc::marcaCtcp(const TPessoaIrc* q, uint32_t intervalo, uint32_t agora) {
  TPessoaIrc* p = escrita(q);
  if (p->respondidaCtcp && agora - p->ctcpEm < intervalo) return false;
  p->respondidaCtcp = true;
  p->ctcpEm = agora;
  return true;
}

// O jogo fala em privado por PRIVMSG, que abre uma janela de conversa em todo
// cliente; mas outro robô que responde a toda mensagem privada responderia a
// ele sem fim, e o robô a esse. Uma pessoa lê a palavra e a digita: ninguém
// responde em menos de meio segundo tantas vezes seguidas. Quem faz isso passa
// a receber o jogo por NOTICE, a que nenhum robô responde. Um robô que espera
// mais que isso para responder não é pego; o ritmo da ponte o segura.
void TPessoasIrc::notaRespostaPrivada(const TPessoaIrc* q, uint32_t agora) {
  TPessoaIrc* p = escrita(q);
  const uint32_t prazoDeDedos = 500;
  const int depressaDeMaquina = 4;
  if (p->soPorAviso) return;
  if (!p->falouComEla || agora - p->ultimaFalaEm >= prazoDeDedos) {
    p->depressaSeguidas = 0;
    return;
  }
  if (++p->depressaSeguidas < depressaDeMaquina) return;
  p->soPorAviso = true;
  contaOutroRobo(*p, depressaDeMaquina, prazoDeDedos, agora);
}

void TPessoasIrc::avisaSemRobo(const TPessoaIrc* q) {
  TPessoaIrc* p = escrita(q);
  if (p->sala < 0 || p->avisadaSemRobo) return;
  p->avisadaSemRobo = true;
  avisa(p->apelido, p->tamanho, "O jogo est\xc3\xa1 fora do ar agora; aviso aqui quando ele voltar.");
}

bool TPessoasIrc::ouveNoCanal(int k, const TPessoaIrc* q) {
  TPessoaIrc* p = escrita(q);
  if (p->sala < 0) {
    const char* porque = nullptr;
    if (!podeJogar(p->apelido, p->tamanho, &porque) && !p->avisadaNome && porque != nullptr) {
      p->avisadaNome = true;
      avisa(p->apelido, p->tamanho, porque);
    }
    return false;
  }
  const TCanalPonte& sala = configuracao.canais[p->sala];
  if (k < 0) return sala.entrada != entradaCanal;
  if (k == p->sala) return sala.entrada != entradaPrivado;
  // Joga em outro canal: aqui só conversa.
  const TCanalPonte& aqui = configuracao.canais[k];
  if (aqui.jogo && aqui.entrada != entradaPrivado && !p->avisadaOutroCanal) {
    p->avisadaOutroCanal = true;
    char aviso[300];
    std::snprintf(aviso, sizeof aviso,
                  "Voc\xc3\xaa j\xc3\xa1 joga em %s: cada pessoa joga num canal s\xc3\xb3. Em %s o "
                  "rob\xc3\xb4 n\xc3\xa3o julga o que voc\xc3\xaa escreve.",
                  sala.nome, aqui.nome);
    avisa(p->apelido, p->tamanho, aviso);
  }
  return false;
}

