#ifndef FERRAMENTAS_PONTE_IRC_MODELOS_IRC_H
#define FERRAMENTAS_PONTE_IRC_MODELOS_IRC_H

// Da ponte IRC.
//
// O ritmo de cada família de servidores IRC, e como reconhecer a família
// pelo que o servidor diz de si (a versão na 004, os tokens do 005). Os
// servidores diferem em até dez vezes (o InspIRCd deixa 1 linha por
// segundo depois de 11; o ngIRCd, umas 3), e um orçamento só ou seria
// lento demais num ou derrubaria a ponte noutro.
//
// Invariantes: todo modelo tem rajada >= 1, linhas por segundo > 0 e uma
// janela de pelo menos uma linha inteira; família desconhecida (e a de
// antes da 004) é o modelo cauteloso; o reconhecimento é puro (nenhum
// estado além do que volta) e um 005 só decide quando a 004 não decidiu.
// Os números ficam todos na tabela de modelos_irc.cpp, cada um com a sua
// origem.

#include "ferramentas/ponte-irc/agenda_irc.h"
#include "ferramentas/ponte-irc/mensagem_irc.h"

enum TFamiliaIrc {
  familiaDesconhecida,
  familiaNgircd,
  familiaInspircd,
  familiaHybrid,
  familiaIrcu,
  familiaIrc2,
  familiaSolanum,
  familiaUnreal,
  familiaErgo,
  quantasFamilias
};

struct TModeloIrc {
  const char* nome;          // "ngIRCd"
  int rajada;
  int milesimosLinhas;
  int bytesPorSegundo;       // 0: a família não conta bytes
  bool bytesSomados;         // o tempo dos bytes soma ao da linha (ver TRitmo)
  int janelaBytes;           // o que o servidor deixa esperar sem processar
  int janelaLinhas;          // idem em linhas; 0: ele não conta linhas
  bool pingCobrado;          // um PING do cliente custa como um comando
  int alvosPorLinha;         // alvos numa PRIVMSG só que custam um comando (1: não junta)
  int msLote;                // > 0: ele lê aos lotes de rajada linhas, um a cada msLote ms (ver TRitmo)
};

const TModeloIrc& modeloDaFamilia(TFamiliaIrc familia);
TRitmo ritmoDoModelo(const TModeloIrc& modelo);
TJanelaIrc janelaDoModelo(const TModeloIrc& modelo);

// O que a configuração deu de ritmo: as chaves ritmo-* e sem-ritmo valem
// por cima do modelo, cada uma só quando está no arquivo. Com qualquer das
// ritmo-* o balde volta aos poucos, como as chaves dizem, mesmo num modelo
// de lotes.
enum {
  ritmoDadoRajada = 1,
  ritmoDadoLinhas = 2,
  ritmoDadoBytes = 4,
  ritmoDadoSemRitmo = 8,
};
// O ritmo do modelo com o que o arquivo deu (dado: os bits acima; os
// valores vêm de doArquivo). Bytes dados pelo arquivo são sempre um balde
// à parte, como a chave diz.
TRitmo ritmoComSobreposicao(const TModeloIrc& modelo, const TRitmo& doArquivo, int dado);

// Uma linha 004 ou 005 do servidor. Devolve a família que ela revela
// (familiaDesconhecida se nenhuma) e, em pista, o trecho que decidiu (a
// versão, ou o token do 005).
TFamiliaIrc familiaDaVersao(const TTrecho& versao);
TFamiliaIrc familiaDoIsupport(const TMensagemIrc& m, TTrecho* pista);
// As duas juntas, linha a linha, como a sessão as vê: a 004 decide (mesmo
// que seja por desconhecida; pista é a versão), um 005 só se até ali
// ninguém decidiu; as outras linhas deixam atual e pista como estão.
TFamiliaIrc reconheceFamilia(const TMensagemIrc& m, TFamiliaIrc atual, TTrecho* pista);

// Quantos alvos o servidor deixa numa PRIVMSG ou NOTICE (o menor dos dois
// no TARGMAX, ou o MAXTARGETS), pelo 005; 0 se a linha não diz.
int alvosDoIsupport(const TMensagemIrc& m);

// "rajada 3, 3,3 linhas/s e mais 1 s a cada 4900 bytes, janela de 4096
// bytes" (sem NUL além da capacidade; devolve o tamanho).
int descreveRitmo(const TRitmo& ritmo, const TJanelaIrc& janela, char* saida, int capacidade);
// ", mas ritmo-rajada e ritmo-linhas do arquivo mandam" (os bits de dado),
// ou vazio sem nenhuma.
int descreveSobreposicao(int dado, char* saida, int capacidade);

#endif
