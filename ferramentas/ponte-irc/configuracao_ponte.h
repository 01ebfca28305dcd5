#ifndef FERRAMENTAS_PONTE_IRC_CONFIGURACAO_PONTE_H
#define FERRAMENTAS_PONTE_IRC_CONFIGURACAO_PONTE_H

// Da ponte IRC.
//
// A configuração da ponte IRC: linhas "chave = valor" em UTF-8, comentário
// na linha que começa com '#', a chave "canal" uma vez por canal.
//
// Invariantes: uma leitura que dá certo deixa tudo conferido (obrigatórios
// presentes, números na faixa, nomes de sala válidos e distintos, SASL só
// com TLS); uma que dá errado diz a linha e o motivo, sem nunca repetir o
// valor de uma chave (pode ser uma senha). Sala e senha do robô e os nomes
// de sala ficam em Latin-1, como o robô os manda e os guarda.

#include "ferramentas/ponte-irc/agenda_irc.h"
#include "ferramentas/comum/regras.h"

const int maximoCanais = 16;
const int maximoReservas = 4;
const int maximoApelidoIrc = 32;
const int maximoTextoConfiguracao = 255;

enum TEntrada { entradaPrivado, entradaCanal, entradaAmbos };
enum TRespostas { respostasAviso, respostasPrivado, respostasCanal };
// Como a ponte entra na rede: como um cliente (o padrão) ou ligada como um
// servidor, com o jogo num pseudo-cliente dela (ligacao_irc.h).
enum TModoPonte { modoCliente, modoServico };
// O protocolo entre servidores: o da RFC 2813 (ngIRCd) ou o spanningtree
// 1205 do InspIRCd 3.
enum TProtocoloLigacao { protocoloRfc2813, protocoloInspircd };
const int maximoNomeServidor = 63;

struct TCanalPonte {
  char nome[maximoAlvoIrc];
  char chave[maximoTextoConfiguracao + 1];
  char sala[maximoNome + 1];
  bool jogo;
  TEntrada entrada;
  TRespostas respostas;
  bool respostasProprias;    // respostas= no próprio canal; senão vale o padrão geral
};

struct TConfiguracaoPonte {
  char servidor[maximoTextoConfiguracao + 1];
  int porta;
  bool tls;
  char ca[maximoTextoConfiguracao + 1];        // vazio: o repositório do sistema
  int linhaCa;                                 // para contar onde, se o arquivo falhar
  char apelido[maximoApelidoIrc + 1];
  char reservas[maximoReservas][maximoApelidoIrc + 1];
  int quantasReservas;
  char usuario[maximoApelidoIrc + 1];
  char nomeReal[maximoTextoConfiguracao + 1];
  char saslConta[maximoTextoConfiguracao + 1];
  char saslSenha[maximoTextoConfiguracao + 1];
  char senhaServidor[maximoTextoConfiguracao + 1];
  char operNome[maximoTextoConfiguracao + 1];  // vazio: sem OPER
  char operSenha[maximoTextoConfiguracao + 1];
  char operModos[32];                          // "+F": o MODE depois do OPER aceito
  // A ligação como servidor (modo = servico): o nome da ponte na rede, o do
  // servidor a que ela se liga (o que ele diz de si tem de ser este), a
  // senha que ela manda e a que ele tem de mandar. As senhas são segredos
  // como a do SASL: nunca no -v nem no registro.
  TModoPonte modo;
  char ligacaoNome[maximoNomeServidor + 1];
  char ligacaoPar[maximoNomeServidor + 1];
  char ligacaoSenhaEnvio[maximoTextoConfiguracao + 1];
  char ligacaoSenhaRecebimento[maximoTextoConfiguracao + 1];
  TProtocoloLigacao ligacaoProtocolo;
  char ligacaoSid[4];                          // o SID da ponte no InspIRCd: algarismo e duas letras ou algarismos
  TRespostas respostasPadrao;
  TCanalPonte canais[maximoCanais];
  int quantosCanais;
  char roboEndereco[maximoTextoConfiguracao + 1];
  int roboPorta;                               // 0: uma livre (o registro diz qual)
  char roboSala[maximoNome + 1];
  char roboSenha[maximoSenha + 1];
  // O ritmo vem do modelo do servidor (modelos_irc.h); as chaves ritmo-* e
  // sem-ritmo do arquivo valem por cima dele, cada uma só se foi dada
  // (ritmoDado: os bits ritmoDado* de modelos_irc.h).
  TRitmo ritmo;
  int ritmoDado;
  int segundosPing;            // silêncio até a ponte mandar o seu PING
  int segundosVoltaKick;       // espera antes de voltar a um canal de onde foi expulsa
  int reconexaoMinima;         // segundos; a espera dobra a cada falha...
  int reconexaoMaxima;         // ...até este teto
  int maximoPessoas;           // o teto da tabela de pessoas dos canais
  // O arquivo que quem opera edita, para as mensagens de erro dizerem onde
  // consertar; não é chave: quem chama o põe depois da leitura (sob o
  // systemd, -c lê a cópia da credencial, e o que se edita é o de --origem).
  char arquivo[maximoTextoConfiguracao + 1];
};

// Lê o texto inteiro do arquivo. Em erro devolve false, *linhaErro recebe a
// linha (0: o arquivo todo) e motivo o porquê, em português.
bool leConfiguracaoPonte(const char* texto, int tamanho, TConfiguracaoPonte* c, int* linhaErro,
                         char* motivo, int capacidadeMotivo);

// As chaves que o arquivo aceita, "canal" inclusive, na ordem da tabela, e o
// padrão de cada uma como se escreve no arquivo (nullptr: sem padrão, ou um
// que depende de outra chave). A página ponte.conf(5) tem de trazer todas;
// um teste confere.
int quantasChavesPonte();
const char* nomeChavePonte(int i);
const char* padraoChavePonte(int i);

#endif
