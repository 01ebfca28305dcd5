#ifndef FERRAMENTAS_COMUM_SAIDA_H
#define FERRAMENTAS_COMUM_SAIDA_H

// Do servidor local e da ponte IRC.
//
// Os bytes que esperam para seguir por um socket não bloqueante.
//
// Capacidade fixa, escolhida na criação. Os bytes pendentes são
// [inicio, fim) do buffer; acrescenta compacta quando precisa e aceita tudo
// ou nada, para que uma linha nunca saia pela metade: quem não cabe é
// problema de quem chama (a pessoa lenta cai, o robô para de ser alimentado).

class TSaida {
 public:
  explicit TSaida(char* buffer, int capacidade);
  bool acrescenta(const char* dados, int tamanho);
  // Manda o que o socket aceitar agora. false se o par falhou.
  bool descarrega(int socket);
  void descarta() { inicio = fim = 0; }
  const char* dados() const { return buffer + inicio; }  // os pendentes, na ordem
  int pendentes() const { return fim - inicio; }
  int livres() const { return capacidade - pendentes(); }

 private:
  char* buffer;
  int capacidade;
  int inicio;
  int fim;
};

#endif
