#ifndef PLATAFORMA_COSTURA_H
#define PLATAFORMA_COSTURA_H

// Costura para testes: as chamadas ao sistema de que o laço de eventos
// depende passam por esta tabela. Em produção ela aponta para as versões
// "Sistema" abaixo; um teste troca um ponteiro para encenar um envio parcial,
// uma falha, um salto do relógio ou uma espera, sem dormir e sem outro laço.
// restauraCostura() devolve a tabela inteira ao sistema.

#include <cstddef>
#include <cstdint>
#include "plataforma/rede.h"

struct TCostura {
  int (*envia)(int s, const char* dados, int tamanho);
  int (*enviaDuasPartes)(int s, const char* a, int tamanhoA, const char* b, int tamanhoB);
  int (*recebe)(int s, char* buffer, int tamanho);
  void (*fecha)(int s);
  int (*espera)(TConjuntoSockets* leitura, TConjuntoSockets* escrita,
                long segundos, long microssegundos);
  uint32_t (*relogio)();
  bool (*segura)(int s, bool segurar);
};

extern TCostura costura;

void restauraCostura();

// As versões que falam de fato com o sistema (um teste pode delegar a elas).
int enviaSocketSistema(int s, const char* dados, int tamanho);
int enviaDuasPartesSistema(int s, const char* a, int tamanhoA, const char* b, int tamanhoB);
int recebeSocketSistema(int s, char* buffer, int tamanho);
void fechaSocketSistema(int s);
int esperaSocketsSistema(TConjuntoSockets* leitura, TConjuntoSockets* escrita,
                         long segundos, long microssegundos);
uint32_t relogioSistema();
bool seguraEnvioSistema(int s, bool segurar);

// A memória das reservas passa por uma tabela à parte, do mesmo jeito: um
// teste encena a falta de um bloco, ou conta os blocos que vão e voltam ao
// sistema. restauraCosturaMemoria() a devolve ao sistema.
struct TCosturaMemoria {
  void* (*aloca)(size_t tamanho);
  void (*libera)(void* endereco, size_t tamanho);
};

extern TCosturaMemoria costuraMemoria;

void restauraCosturaMemoria();

void* alocaPaginasSistema(size_t tamanho);
void liberaPaginasSistema(void* endereco, size_t tamanho);

// Os passos da gravação de arquivos passam por uma tabela à parte, do mesmo
// jeito: um teste encena um disco cheio, uma sincronização, um fechamento ou
// uma troca de arquivo que falha, o que um disco de verdade raramente dá.
// fluxo é o FILE* de TArquivoTexto; a versão de teste que falha deixa errno
// como o sistema deixaria. restauraCosturaArquivo() devolve a tabela ao sistema.
struct TCosturaArquivo {
  size_t (*escreve)(void* fluxo, const char* dados, size_t tamanho);   // como fwrite
  int (*descarrega)(void* fluxo);                                      // como fflush
  int (*sincroniza)(void* fluxo);   // 0, ou -1 quando o disco não confirmou
  int (*fecha)(void* fluxo);                                           // como fclose
  bool (*substitui)(const char* origem, const char* destino);
  bool (*sincronizaPasta)(const char* arquivo);
};

extern TCosturaArquivo costuraArquivo;

void restauraCosturaArquivo();

size_t escreveFluxoSistema(void* fluxo, const char* dados, size_t tamanho);
int descarregaFluxoSistema(void* fluxo);
int sincronizaFluxoSistema(void* fluxo);
int fechaFluxoSistema(void* fluxo);
bool substituiArquivoSistema(const char* origem, const char* destino);
bool sincronizaPastaSistema(const char* arquivo);

// As ligações dos companheiros (ferramentas/) passam por uma tabela à parte,
// do mesmo jeito: com ela um alvo de fuzzing ou um teste faz o papel da rede
// inteira (o servidor IRC do outro lado, o robô que se liga à porta, a espera
// larga que diz quem está pronto) e do pedido de término, sem socket nenhum
// e sem dormir; o código da ponte e do lado do robô roda como em produção.
// restauraCosturaLigacoes() devolve a tabela ao sistema.
struct TVigia;

struct TCosturaLigacoes {
  int (*criaSocket)();
  bool (*naoBloqueante)(int s);
  int (*iniciaConexao)(int s, uint32_t endereco, uint16_t porta);
  int (*resultadoConexao)(int s);
  bool (*resolve)(const char* nome, uint32_t* endereco);
  int (*criaServidor)(uint32_t endereco, uint16_t porta);
  int (*aceitaDe)(int servidor, uint32_t* par);
  // A de TEspera: lista é a do sistema, que uma versão de teste ignora.
  int (*esperaLarga)(void* lista, TVigia* vigias, int quantidade, int milissegundos);
  bool (*terminoPedido)();
};

extern TCosturaLigacoes costuraLigacoes;

void restauraCosturaLigacoes();

int criaSocketSistema();
bool socketNaoBloqueanteSistema(int s);
int iniciaConexaoSistema(int s, uint32_t endereco, uint16_t porta);
int resultadoConexaoSistema(int s);
bool resolveEnderecoSistema(const char* nome, uint32_t* endereco);
int criaServidorSistema(uint32_t endereco, uint16_t porta);
int aceitaConexaoDeSistema(int servidor, uint32_t* par);
bool terminoPedidoSistema();

#endif
