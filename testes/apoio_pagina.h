#ifndef TESTES_APOIO_PAGINA_H
#define TESTES_APOIO_PAGINA_H

// Textos postos rente a uma página sem acesso, para as varreduras de 8 em 8
// bytes: um texto que acaba no último byte legível faz qualquer leitura que
// passe do fim da página cair na página protegida (e o teste morrer), e os
// deslocamentos de 0 a 7 antes do fim passam pelos casos em que os 8 bytes
// cabem na página e em que cruzariam. O AddressSanitizer não vê estas
// páginas, que não vêm do heap; quem as guarda é o próprio sistema.

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>

class TPaginaGuardada {
public:
  TPaginaGuardada() {
    tamanho = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* m = mmap(nullptr, 2 * tamanho, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) return;
    inicio = static_cast<char*>(m);
    if (mprotect(inicio + tamanho, tamanho, PROT_NONE) != 0) {
      munmap(inicio, 2 * tamanho);
      inicio = nullptr;
    }
  }
  ~TPaginaGuardada() {
    if (inicio != nullptr) munmap(inicio, 2 * tamanho);
  }
  TPaginaGuardada(const TPaginaGuardada&) = delete;
  TPaginaGuardada& operator=(const TPaginaGuardada&) = delete;

  bool pronta() const { return inicio != nullptr; }

  // Copia texto (com o NUL) de modo que sobrem folga bytes legíveis depois do
  // NUL antes da página protegida; devolve a cópia. A página inteira antes
  // do texto fica com um byte qualquer diferente de NUL.
  const char* rente(const std::string& texto, size_t folga = 0) {
    memset(inicio, 'Q', tamanho);
    char* p = inicio + tamanho - folga - texto.size() - 1;
    memcpy(p, texto.c_str(), texto.size() + 1);
    return p;
  }

private:
  char* inicio = nullptr;
  size_t tamanho = 0;
};

#endif
