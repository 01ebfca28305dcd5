#ifndef COMUNICA_COMUNICA_H
#define COMUNICA_COMUNICA_H

// TComunica: a base de toda conexão do arcabouço.
//
// Cada conexão existente está em exatamente uma das seis listas de nível
// (0 a 5), ligada por anterior/proximo; uma nova entra na frente da lista 4, uma
// movida por mudaModoNivel entra no fim da nova lista. Uma conexão fechada
// (ambos os sockets -1) continua na sua lista até ser destruída.
//
// Fila de envio: anel de 2048 bytes; vazia quando inicioFila == fimFila;
// guarda (fimFila - inicioFila) mod 2048 bytes a partir de inicioFila; uma
// posição fica sempre livre, logo cabe no máximo 2047 bytes.
//
//      0        inicioFila          fimFila               2047
//      [ livre  |=== a enviar ======| livre                  ]
//   ou [== a enviar ==| livre       |===== a enviar ==========]   (deu a volta)
//                  fimFila       inicioFila
//
// marcas[k] é a posição do primeiro byte posto na fila no segundo
// segundoMarcas - k, ou -1.
//
// Modos: 0 a 3 bloqueantes (cEnvia espera a fila esvaziar servindo as
// leituras dos níveis abaixo do modo), 4 não bloqueante, 5 retido (o laço
// não envia; quando cEnvia não acha espaço, vira 4).
//
// A fila (cEnvia, cEnviaPedacos, descarrega, as marcas) mora em fila.cpp; as
// listas de nível e o fechamento, em conexao.cpp; a passada de leitura e a
// drenagem por volta, em laco.cpp.
//
// Segmentos: quando a fila enche no meio de um evento e precisa ser esvaziada
// ali, o socket fica segurado (seguraEnvio) e segurado = true; a drenagem do
// fim da volta manda o resto da fila e solta. Os esvaziamentos de uma passada
// saem então juntos, no máximo no fim da passada que os produziu; os bytes e
// a ordem são os mesmos. A passada solta também quando o que juntou
// (juntados) chega à metade do que a última passada que mandou algo esvaziou
// inteira (esvaziadosAnterior), nunca antes de um anel nem depois de 32 KiB:
// num par que responde ao que recebe, o que a passada anterior mandou é o que
// ele tem para fazer, e com a primeira metade desta ele já trabalha enquanto
// a segunda é feita. Uma conexão que segurou uma vez fica sem o algoritmo de
// Nagle (semAtraso), para que soltar mande na hora, sem esperar a
// confirmação do segmento anterior. Fora de evento, ou num modo bloqueante,
// nada fica segurado.
//
// A espera de um cEnvia bloqueante percebe a destruição de sua conexão por
// um evento servido enquanto espera (qualquer que seja o nível) e então
// devolve false sem tocar o objeto; também devolve false se a conexão foi
// fechada nesse meio-tempo. Ela não mexe em conexaoAtual: a passada que
// envolve o evento chamador continua vendo o seu próprio registro.

#include <cstdint>

// Uma função que o compilador não deve pôr dentro de quem a chama: o caminho
// raro de uma função curta e quente.
#if defined(__GNUC__)
#define ROBO_FORA_DE_LINHA __attribute__((noinline))
#else
#define ROBO_FORA_DE_LINHA
#endif

// O tamanho do anel de envio de cada conexão.
const int tamanhoAnelEnvio = 2048;

// Os níveis vão de 0 a quantidadeNiveis - 1; os modos, de 0 a 5.
const int quantidadeNiveis = 6;

// Um pedaço de uma mensagem para cEnviaPedacos.
struct TPedaco {
  const char* dados;
  int tamanho;
};

class TComunica {
public:
  TComunica();
  virtual ~TComunica();

  // dados != 0: 1 a 2048 bytes recebidos, que valem só durante a chamada e
  // que o evento pode reescrever (o laço não os lê depois); (0, 0): conexão perdida, já
  // fechada; (0, 1): o laço acabou de esvaziar uma fila que tinha bytes.
  virtual void cEvento(char* dados, int tamanho);

  void fecha(bool descarregar);
  void mudaModoNivel(uint8_t modo, uint8_t nivel);
  int leModo() const { return modo; }
  int leNivel() const { return nivel; }
  char* enderecoFila() { return fila; }

  bool cEnvia(const char* dados, int tamanho);
  // O mesmo que cEnvia dos pedaços juntos, um depois do outro (tudo ou
  // nada, as mesmas marcas), sem juntá-los antes numa cópia.
  bool cEnviaPedacos(const TPedaco* pedacos, int quantos);
  // Para quem monta a mensagem no próprio anel, sem cópia: onde ela
  // começaria, se maximo bytes cabem ali em seguida sem esvaziar a fila nem
  // esperar (modos 4 e 5); nulo quando não, e então vale cEnvia. O que se
  // escreve ali só entra na fila com confirmaNaFila, que vale o mesmo que
  // cEnvia desses bytes (as mesmas marcas), e até lá nada mais é posto na fila.
  char* lugarNaFila(int maximo);
  bool confirmaNaFila(int tamanho);
  bool descarrega();
  // Solta o que o socket segura desde o esvaziamento no meio da passada.
  void solta();
  // O fim da passada do laço: solta, e o que ela esvaziou (se esvaziou algo)
  // passa a medir a seguinte.
  void fechaPassada();
  void recuaEnvio();
  void zeraMarcas();

  int16_t socketEscrita;
  int16_t socketLeitura;
  bool falhou;
  uint8_t modo;
  uint8_t nivel;
  bool segurado;
  bool semNagle;  // semAtraso já foi pedido para socketEscrita
  char fila[tamanhoAnelEnvio];
  int16_t inicioFila;
  int16_t fimFila;
  int16_t marcas[4];
  uint32_t segundoMarcas;
  int32_t juntados;  // bytes esvaziados desde que o socket foi segurado
  int32_t esvaziadosPassada;   // bytes esvaziados na passada em curso
  int32_t esvaziadosAnterior;  // na última passada inteira que esvaziou algo
  TComunica* anterior;
  TComunica* proximo;

private:
  bool abreEspaco(int tamanho);
  // O resto de abreEspaco, fora de linha: ver fila.cpp.
  ROBO_FORA_DE_LINHA bool abreEspacoDevagar(int tamanho);
  void copiaNaFila(const char* dados, int tamanho);
  TComunica(const TComunica&) = delete;
  TComunica& operator=(const TComunica&) = delete;
};

// Tabelas por nível (0 a 5).
extern TComunica* primeiros[quantidadeNiveis];
extern TComunica* ultimos[quantidadeNiveis];
extern TComunica* conexaoAtual[quantidadeNiveis];
extern TComunica* conexaoSeguinte[quantidadeNiveis];

#endif
