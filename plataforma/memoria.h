#ifndef PLATAFORMA_MEMORIA_H
#define PLATAFORMA_MEMORIA_H

// Memória em páginas grandes para as reservas de registros: blocos alinhados
// a 2 MiB, com tamanho múltiplo de 2 MiB, para que uma entrada da TLB cubra
// um bloco inteiro quando o sistema dá páginas grandes. Páginas grandes são
// só um pedido: onde o sistema não as dá, o bloco vem em páginas comuns, com
// o mesmo alinhamento.
//
// Os blocos saem do heap da biblioteca C, não de um mapeamento à parte: o
// verificador de vazamentos do LeakSanitizer não varre um mapeamento feito
// direto no sistema, e um bloco do heap cujo único ponteiro morasse num deles
// seria acusado de vazamento. Do heap, um bloco é varrido como qualquer outro.

#include <cstddef>

enum : size_t { tamanhoPagina = static_cast<size_t>(2) * 1024 * 1024 };

// tamanho bytes (múltiplo de tamanhoPagina) alinhados a tamanhoPagina, não
// inicializados; ou nulo quando falta memória.
void* alocaPaginas(size_t tamanho);
// Devolve um bloco de alocaPaginas, com o mesmo tamanho; nulo não faz nada.
void liberaPaginas(void* endereco, size_t tamanho);

#endif
