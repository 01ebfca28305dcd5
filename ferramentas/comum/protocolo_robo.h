#ifndef FERRAMENTAS_COMUM_PROTOCOLO_ROBO_H
#define FERRAMENTAS_COMUM_PROTOCOLO_ROBO_H

// Do servidor local e da ponte IRC: o protocolo de linhas do robô, escrito
// num lugar só. Para o robô vão as sete linhas de estado, cada uma por uma
// função com nome; do robô vem "NOME TEXTO", que separaNome corta.
//
//   S+sala          a sala existe        U+sala nome        entrou
//   S=sala          a sala está inteira  U-sala nome        saiu
//   S-sala          a sala acabou        Uasala velho novo  trocou de nome
//                                        Umsala nome texto  falou
//
// Invariantes: cada linha sai inteira por TLadoRobo::enviaAoRobo (que corta e
// limpa CR, LF e NUL), nada sem robô; um nome ou texto vai até o tamanho dado
// ou até o primeiro NUL, o que vier antes. Salas terminam em NUL.

class TLadoRobo;

// O robô responde a S= (à sala) e a U+ numa sala já ligada (ao jogador) com
// o mesmo cumprimento: a instrução dos récordes e a pergunta, dois textos.
const int textosDoCumprimento = 2;

void salaExiste(TLadoRobo* robo, const char* sala);
void salaInteira(TLadoRobo* robo, const char* sala);
void salaAcabou(TLadoRobo* robo, const char* sala);
void jogadorEntrou(TLadoRobo* robo, const char* sala, const char* nome, int tamanho);
void jogadorSaiu(TLadoRobo* robo, const char* sala, const char* nome, int tamanho);
void jogadorTrocouNome(TLadoRobo* robo, const char* sala, const char* velho, int tamanhoVelho,
                       const char* novo, int tamanhoNovo);
void jogadorFalou(TLadoRobo* robo, const char* sala, const char* nome, int tamanhoNome, const char* texto,
                  int tamanhoTexto);

// Uma linha do robô é "NOME TEXTO": devolve o tamanho do nome (até o primeiro
// branco) e põe em *texto o início do texto, depois desse único branco.
int separaNome(const char* linha, int tamanho, const char** texto);

#endif
