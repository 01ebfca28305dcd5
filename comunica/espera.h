#ifndef COMUNICA_ESPERA_H
#define COMUNICA_ESPERA_H

// Registro das esperas de cEnvia bloqueante em curso, de dentro do arcabouço.
//
// Cada cEnvia que espera a fila esvaziar põe um TEsperaEnvio na sua própria
// pilha e o liga no topo de esperasEmCurso; o destrutor de TComunica zera
// "conexao" de todo registro que aponte para ele. Assim a espera descobre a
// destruição de sua conexão qualquer que seja o nível e o modo, sem tocar o
// objeto destruído. A lista só tem registros de esperas ainda na pilha.

class TComunica;

struct TEsperaEnvio {
  TComunica* conexao;     // nulo: a conexão foi destruída durante a espera
  TEsperaEnvio* externa;  // a espera que envolve esta, ou nulo
};

extern TEsperaEnvio* esperasEmCurso;

#endif
