#ifndef FERRAMENTAS_COMUM_ESCUTA_H
#define FERRAMENTAS_COMUM_ESCUTA_H

// Do servidor local e da ponte IRC.
//
// Um socket de escuta não bloqueante e o que fazer quando o accept falha.
//
// Sem descritores livres, accept falha e a conexão fica na fila do sistema:
// a espera a dá pronta de novo na mesma hora, e um laço ingênuo gira sem
// parar. Aqui um socket de reserva, aberto de antemão e um só por processo,
// é fechado nessa hora; a conexão da vez é aceita, recebe o aviso de recusa
// e é fechada; e a reserva volta. Se nem assim der (ou o accept falhar por
// outro motivo), a escuta para de ser vigiada por um momento. Toda conexão
// entregue já é não bloqueante e sem atraso (TCP_NODELAY).

#include <cstdint>

class TEspera;

const int aceiteNada = -1;  // nada mais a aceitar agora

class TEscuta {
 public:
  TEscuta();
  // Assume o socket de escuta (deixa-o não bloqueante e o fecha no
  // destrutor) e abre a reserva.
  void assume(int socket);
  ~TEscuta();
  int socket() const { return escuta; }
  // Inclui a escuta na espera, salvo durante uma pausa.
  void vigia(TEspera* espera, uint32_t agora);
  bool pronta(const TEspera& espera) const;
  // Milissegundos até o fim da pausa, ou -1 se não está em pausa.
  int prazo(uint32_t agora) const;
  // Uma conexão aceita, com o endereço do par em *par, ou aceiteNada. Quem
  // não tem lugar para ela a recusa com o aviso (bytes prontos para o fio,
  // pode ser nulo) e fecha.
  int aceita(uint32_t agora, uint32_t* par, const char* recusa);

 private:
  TEscuta(const TEscuta&) = delete;
  TEscuta& operator=(const TEscuta&) = delete;

  int escuta;
  int indice;
  bool pausada;
  uint32_t fimPausa;
};

// Manda o aviso numa tentativa só e fecha: quem não tem lugar não espera.
void recusaConexao(int socket, const char* recusa);

#endif
