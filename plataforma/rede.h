#ifndef PLATAFORMA_REDE_H
#define PLATAFORMA_REDE_H

// Sockets TCP/IPv4 e a espera sobre conjuntos de sockets.
//
// Um socket é um int não negativo; -1 é "nenhum". Envio e recepção devolvem
// o número de bytes, ou um dos dois códigos abaixo: "bloquearia" é o único
// erro que se distingue de todos os outros.
//
// Um TConjuntoSockets guarda no máximo 64 sockets, cada um uma vez só; o 65º
// fica de fora (e, portanto, não é vigiado). esperaSockets sobre conjuntos
// vazios volta na hora, sem dormir.

#include <cstdint>

const int resultadoErro = -1;
const int resultadoBloqueio = -2;
const int maximoConjunto = 64;

bool iniciaRede();
void terminaRede();

int criaSocket();                                   // -1 em falha (errno)
bool conectaSocket(int s, uint32_t endereco, uint16_t porta);  // endereço em ordem de rede
// A conexão que não prende o laço, num socket não bloqueante: 1 já
// conectado, 0 em andamento (espere o socket ficar pronto para escrita e
// pergunte resultadoConexao), -1 falhou (errno).
int iniciaConexao(int s, uint32_t endereco, uint16_t porta);
// Depois da espera: 0 conectado; senão o errno da falha.
int resultadoConexao(int s);
bool socketNaoBloqueante(int s);
void fechaSocket(int s);

int enviaSocket(int s, const char* dados, int tamanho);
// Entrega os dois pedaços numa só chamada de envio (writev/WSASend), para que
// o segundo não espere a confirmação do primeiro.
int enviaDuasPartes(int s, const char* a, int tamanhoA, const char* b, int tamanhoB);
int recebeSocket(int s, char* buffer, int tamanho);  // 0: o par fechou
// Segura (true) ou solta (false) os envios seguintes do socket num segmento
// só (TCP_CORK): quem esvazia a sua fila várias vezes seguidas segura antes
// e solta no fim, e o sistema manda o que juntou de uma vez, com os mesmos
// bytes. Soltar manda na hora o que ficou. Onde não há como segurar (o
// Windows, um socket que não é TCP), não faz nada e devolve false: os envios
// saem como sempre.
bool seguraEnvio(int s, bool segurar);

// Endereço IPv4 com pontos; senão, o primeiro endereço IPv4 do nome.
bool resolveEndereco(const char* nome, uint32_t* endereco);

// Para servidores (ferramentas/ e testes): escuta em endereço e porta
// (porta 0 escolhe uma livre), com a fila de conexões do tamanho que o
// sistema permite: uma sala inteira que chega de uma vez não espera o SYN
// repetido de um segundo.
int criaServidor(uint32_t endereco, uint16_t porta);
int aceitaConexao(int servidor);                    // -1 ou resultadoBloqueio
// O mesmo, pondo em *par o endereço IPv4 de quem se ligou (ordem de rede).
// Sem descritores livres devolve -1 com errno EMFILE ou ENFILE, e a conexão
// continua na fila do sistema.
int aceitaConexaoDe(int servidor, uint32_t* par);
uint16_t portaLocal(int s);
// TCP_NODELAY: quem escreve linhas inteiras não ganha nada com o algoritmo de
// Nagle, e com a confirmação atrasada do par cada resposta esperaria dezenas
// de milissegundos.
bool semAtraso(int s);
// Teto para o que o sistema guarda na fila de envio do socket (SO_SNDBUF).
// Sem ele a fila cresce sozinha até megabytes para quem não lê, e o limite
// que o programa põe na sua própria saída só age depois disso. O Linux
// reserva o dobro do pedido, para a contabilidade dele.
bool limitaFilaEnvio(int s, int bytes);
// Quantos sockets o processo pode ter abertos ao mesmo tempo (contando os que
// já tem e os outros arquivos), ou -1 se o sistema não diz.
int limiteSockets();

struct TConjuntoSockets {
  int quantidade;
  int sockets[maximoConjunto];
};

void limpaConjunto(TConjuntoSockets* conjunto);
bool incluiConjunto(TConjuntoSockets* conjunto, int s);   // false se ficou de fora
bool estaNoConjunto(const TConjuntoSockets* conjunto, int s);
bool conjuntoVazio(const TConjuntoSockets* conjunto);

// Espera até um socket ficar pronto ou o limite passar (segundos < 0: sem
// limite). Os conjuntos passam a conter só os sockets prontos. Devolve o
// número de sockets prontos, 0 no limite, -1 em falha (conjuntos esvaziados).
int esperaSockets(TConjuntoSockets* leitura, TConjuntoSockets* escrita,
                  long segundos, long microssegundos);

#endif
