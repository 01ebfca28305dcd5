#ifndef TESTES_APOIO_ARQUIVOS_H
#define TESTES_APOIO_ARQUIVOS_H

// Bytes crus de um arquivo, sem tradução de fins de linha: os testes comparam
// o que está no disco (CR LF) e gravam exatamente os bytes do caso.

#include <fstream>
#include <iterator>
#include <string>

inline std::string leBruto(const std::string& nome) {
  std::ifstream f(nome, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline void escreveBruto(const std::string& nome, const std::string& bytes) {
  std::ofstream f(nome, std::ios::binary);
  f << bytes;
}

#endif
