/*
 * Turns an errno into text by asking the C library's strerror.
 */
#include <cstring>

#include "plataforma/erro.h"

const char* textoErro(int erro) { return std::strerror(erro); }
