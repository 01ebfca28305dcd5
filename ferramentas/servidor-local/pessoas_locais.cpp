// De TServidorLocal (servidor.h): o que cada pessoa diz e quer, o apelido
// (a escolha, a recusa e a troca), os comandos e a fala que vai ao robô.

#include <cstdio>
#include <cstring>

#include "bot/texto.h"
#include "ferramentas/comum/conversao.h"
#include "ferramentas/comum/protocolo_robo.h"
#include "ferramentas/comum/registro.h"
#include "ferramentas/servidor-local/servidor.h"

namespace {

// Um comando é a palavra inteira, seguida do fim ou de um espaço: "/saira"
// não é "/sair". Vale a mesma regra para todos.
bool ehComando(const char* texto, int tamanho, const char* nome) {
  int n = static_cast<int>(std::strlen(nome));
  return tamanho >= n && std::memcmp(texto, nome, static_cast<size_t>(n)) == 0 &&
         (tamanho == n || texto[n] == ' ');
}

}  // namespace

TConexao* TServidorLocal::pessoaChamada(const char* nome, int tamanho) {
  for (int i = 0; i < maximoConexoes; ++i) {
    TConexao* c = &conexoes[i];
    if (c->papel == papelPessoa && c->tamanhoApelido == tamanho &&
        std::memcmp(c->apelido, nome, static_cast<size_t>(tamanho)) == 0)
      return c;
  }
  return nullptr;
}

// O nome da sala também conta como ocupado: uma linha do robô que começa com
// ele iria para a sala inteira, nunca para a pessoa. Um apelido que só muda
// nas maiúsculas e minúsculas de outro (ou da sala) confunde quem lê e quem
// responde; quem troca só a caixa do próprio apelido pode.
bool TServidorLocal::apelidoRecusado(TConexao* c, const char* apelido, int tamanho,
                                     const char* depois) {
  // Um apelido que começa com / é um comando mal digitado, não um nome.
  if (tamanho > 0 && apelido[0] == '/') {
    avisa(c, "*** Apelido inv\xe1lido: come\xe7" "a com /, que \xe9 o sinal dos comandos.%s",
          depois);
    return true;
  }
  switch (confereNome(apelido, tamanho)) {
    case nomeCerto:
      break;
    case nomeTamanho:
    case nomeBranco:
      avisa(c, "*** Apelido inv\xe1lido: de 1 a 16 letras, sem espa\xe7os.%s", depois);
      return true;
    case nomeInvisivel:
      avisa(c, "*** Apelido inv\xe1lido: tem um caractere invis\xedvel ou de controle (como o "
               "h\xed" "fen oculto).%s", depois);
      return true;
  }
  char nome[maximoNome + 1];
  std::memcpy(nome, apelido, static_cast<size_t>(tamanho));
  nome[tamanho] = 0;
  if (pessoaChamada(nome, tamanho) != nullptr || std::strcmp(nome, configuracao.sala) == 0) {
    avisa(c, "*** O apelido %s j\xe1 est\xe1 em uso.%s", nome, depois);
    return true;
  }
  if (nomesParecidos(nome, configuracao.sala)) {
    avisa(c, "*** O apelido %s s\xf3 difere do nome da sala, %s, nas mai\xfasculas e "
             "min\xfasculas; escolha outro.%s", nome, configuracao.sala, depois);
    return true;
  }
  for (int i = 0; i < maximoConexoes; ++i) {
    TConexao* p = &conexoes[i];
    if (p == c || p->papel != papelPessoa || !nomesParecidos(nome, p->apelido)) continue;
    avisa(c, "*** O apelido %s s\xf3 difere de %s, que j\xe1 est\xe1 na sala, nas mai\xfasculas "
             "e min\xfasculas; escolha outro.%s", nome, p->apelido, depois);
    return true;
  }
  return false;
}

void TServidorLocal::trataApelido(TConexao* c, const char* apelido, int tamanho) {
  // Brancos em volta do apelido são do terminal, não do apelido.
  while (tamanho > 0 && apelido[0] == ' ') {
    ++apelido;
    --tamanho;
  }
  while (tamanho > 0 && apelido[tamanho - 1] == ' ') --tamanho;
  if (tamanho == 0) {
    avisa(c, "*** Qual \xe9 o seu apelido?");
    return;
  }
  // Quem desiste antes de entrar (o Ctrl-D da demonstração manda /sair)
  // sai já, em vez de esperar o prazo do apelido.
  if (ehComando(apelido, tamanho, "/sair")) {
    despede(c, "*** At\xe9 logo.");
    return;
  }
  if (apelidoRecusado(c, apelido, tamanho, " Qual \xe9 o seu apelido?")) return;
  std::memcpy(c->apelido, apelido, static_cast<size_t>(tamanho));
  c->apelido[tamanho] = 0;
  c->tamanhoApelido = tamanho;
  c->papel = papelPessoa;
  --visitantes;
  avisa(c, "*** Ol\xe1, %s! Voc\xea est\xe1 na sala %s. Comandos: /nick NOVO, /quem, /sair.",
        c->apelido, configuracao.sala);
  avisaOutros(c, "*** %s entrou na sala.", c->apelido);
  if (ladoRobo.temRobo()) {
    jogadorEntrou(&ladoRobo, configuracao.sala, c->apelido, c->tamanhoApelido);
  } else {
    avisa(c, "*** O rob\xf4 ainda n\xe3o chegou; o jogo come\xe7" "a quando ele entrar.");
  }
}

void TServidorLocal::trataPessoa(TConexao* c, const char* texto, int tamanho) {
  int inicio = 0;
  while (inicio < tamanho && texto[inicio] == ' ') ++inicio;
  if (inicio == tamanho) return;  // linha vazia: um Enter a mais não é resposta
  if (texto[inicio] == '/') {
    const char* comando = texto + inicio;
    int resto = tamanho - inicio;
    if (ehComando(comando, resto, "/nick")) {
      int p = 5;
      while (p < resto && comando[p] == ' ') ++p;
      int fim = resto;
      while (fim > p && comando[fim - 1] == ' ') --fim;
      trocaApelido(c, comando + p, fim - p);
    } else if (ehComando(comando, resto, "/quem")) {
      listaPessoas(c);
    } else if (ehComando(comando, resto, "/sair")) {
      char adeus[100];
      std::snprintf(adeus, sizeof adeus, "*** At\xe9 logo, %s.", c->apelido);
      despede(c, adeus);
    } else {
      avisa(c, "*** Comandos: /nick NOVO (troca o apelido), /quem (quem est\xe1 na sala), "
               "/sair.");
    }
    return;
  }
  tamanho -= inicio;
  if (tamanho > maximoTextoPessoa) tamanho = maximoTextoPessoa;
  falaAoRobo(c, texto + inicio, tamanho);
}

void TServidorLocal::falaAoRobo(TConexao* c, const char* texto, int tamanho) {
  if (!ladoRobo.temRobo()) {
    avisa(c, "*** O rob\xf4 n\xe3o est\xe1 na sala agora.");
    return;
  }
  if (ladoRobo.atrasado()) {
    std::memcpy(c->segurado, texto, static_cast<size_t>(tamanho));
    c->tamanhoSegurado = tamanho;
    segurando = true;
    return;
  }
  jogadorFalou(&ladoRobo, configuracao.sala, c->apelido, c->tamanhoApelido, texto, tamanho);
}

void TServidorLocal::trocaApelido(TConexao* c, const char* novo, int tamanho) {
  if (apelidoRecusado(c, novo, tamanho, " Use /nick NOVO.")) return;
  char velho[maximoNome + 1];
  std::memcpy(velho, c->apelido, sizeof velho);
  std::memcpy(c->apelido, novo, static_cast<size_t>(tamanho));
  c->apelido[tamanho] = 0;
  c->tamanhoApelido = tamanho;
  avisa(c, "*** Agora voc\xea \xe9 %s.", c->apelido);
  avisaOutros(c, "*** %s agora \xe9 %s.", velho, c->apelido);
  jogadorTrocouNome(&ladoRobo, configuracao.sala, velho, static_cast<int>(std::strlen(velho)), c->apelido,
                    c->tamanhoApelido);
}

// Todos os nomes, em quantas linhas for preciso: uma lista cortada sem aviso
// esconderia quem está na sala.
