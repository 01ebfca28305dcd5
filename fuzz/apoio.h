#ifndef FUZZ_APOIO_H
#define FUZZ_APOIO_H

// O que os alvos de fuzzing têm em comum: a parada de um oráculo (um trap,
// que o libFuzzer registra como falha com a entrada que a causou), uma pasta
// temporária própria do processo para os arquivos que o alvo grava e lê, e a
// gravação de bytes crus (sem a tradução de fins de linha do modo texto, que
// é justamente o que o leitor tem de enfrentar).
//
// A pasta fica sob TMPDIR (ou /tmp) e some com seus arquivos no fim normal do
// processo; numa falha ela fica, junto com o artefato, para quem for olhar.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

[[noreturn]] inline void falha(const char* motivo) {
  std::fprintf(stderr, "ORACULO: %s\n", motivo);
  std::fflush(stderr);
  __builtin_trap();
}

#define CONFERE(condicao) \
  do {                    \
    if (!(condicao)) falha(#condicao); \
  } while (0)

class TPastaTemporaria {
public:
  // Cria a pasta; sem ela o alvo não tem como trabalhar.
  void cria() {
    const char* base = std::getenv("TMPDIR");
    std::string modelo = std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/robo-fuzz-XXXXXX";
    std::vector<char> texto(modelo.begin(), modelo.end());
    texto.push_back(0);
    if (mkdtemp(texto.data()) == nullptr) falha("nao consegui criar a pasta temporaria");
    pasta = texto.data();
  }

  // Caminho de um arquivo dentro da pasta; o alvo avisa todos os que usa, para
  // que a limpeza os conheça.
  std::string caminho(const char* nome) {
    std::string c = pasta + "/" + nome;
    nomes.push_back(c);
    return c;
  }

  void limpa() {
    for (const std::string& c : nomes) std::remove(c.c_str());
    std::remove(pasta.c_str());
  }

private:
  std::string pasta;
  std::vector<std::string> nomes;
};

inline void escreveBruto(const std::string& caminho, const uint8_t* dados, size_t tamanho) {
  FILE* f = std::fopen(caminho.c_str(), "wb");
  if (f == nullptr) falha("nao consegui gravar o arquivo de entrada");
  if (tamanho > 0 && std::fwrite(dados, 1, tamanho, f) != tamanho) falha("gravacao curta do arquivo de entrada");
  std::fclose(f);
}

#endif
