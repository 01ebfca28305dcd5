#ifndef PLATAFORMA_ARQUIVO_H
#define PLATAFORMA_ARQUIVO_H

// Arquivos em modo texto, iguais em toda plataforma: na leitura CR LF vira LF
// (um CR sozinho fica) e o byte 0x1A termina o arquivo; na escrita LF vira
// CR LF. Assim configuração, lista de palavras e recordes passam de uma
// instalação Windows para uma Linux sem mudança.
//
// Em falha, erro() dá o errno correspondente (para strerror).

class TArquivoTexto {
public:
  TArquivoTexto();
  ~TArquivoTexto();                        // fecha, se aberto

  bool abreLeitura(const char* nome);
  bool abreEscrita(const char* nome);      // cria ou esvazia
  bool aberto() const;

  int leByte();                            // 0..255; -1 no fim, em 0x1A ou em erro
  int le(char* buffer, int tamanho);       // até tamanho bytes; 0 no fim; -1 em erro
  bool volta();                            // de volta ao início

  bool escreve(const char* dados, int tamanho);
  bool escreveFormatado(const char* formato, ...);   // como printf
  bool descarrega();
  bool sincroniza();                       // descarrega e espera o disco confirmar
  bool fecha();                            // false se algo não chegou ao disco

  int erro() const;

private:
  // Abre no modo do fopen que o backend escolhe para a tradução dele.
  bool abre(const char* nome, const char* modo);

  TArquivoTexto(const TArquivoTexto&) = delete;
  TArquivoTexto& operator=(const TArquivoTexto&) = delete;

  void* fluxo;
  bool fimTexto;
  int pendente;                            // byte lido adiante (depois de um CR), ou -1
  int ultimoErro;
};

// Põe origem no lugar de destino, substituindo-o se existir.
bool substituiArquivo(const char* origem, const char* destino);
// Espera o disco confirmar a pasta de arquivo, onde uma troca acabou de pôr
// o nome: sem isso uma queda de energia logo depois pode trazer de volta o
// arquivo antigo. Onde a troca já volta confirmada (Windows), nada a fazer.
bool sincronizaPasta(const char* arquivo);
bool removeArquivo(const char* nome);

#endif
