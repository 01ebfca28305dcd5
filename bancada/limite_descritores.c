/* Carregado (LD_PRELOAD) só no ircd-ircu da bancada de servidores IRC.

   O ircu do Debian guarda o número de descritores da máquina em que foi
   compilado (1048572) e não sobe quando o limite rígido é menor; numa caixa
   de areia esse limite não sobe. Aqui o getrlimit diz que o limite rígido
   é aquele, e o setrlimit pede de verdade o que a máquina deixa. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <sys/resource.h>

#define DESCRITORES_DO_IRCU 1048576

typedef int (*TLe)(__rlimit_resource_t, struct rlimit *);
typedef int (*TGrava)(__rlimit_resource_t, const struct rlimit *);

int getrlimit(__rlimit_resource_t recurso, struct rlimit *limite) {
  TLe le = (TLe)dlsym(RTLD_NEXT, "getrlimit");
  int r = le(recurso, limite);
  if (r == 0 && recurso == RLIMIT_NOFILE && limite->rlim_max < DESCRITORES_DO_IRCU)
    limite->rlim_max = DESCRITORES_DO_IRCU;
  return r;
}

int setrlimit(__rlimit_resource_t recurso, const struct rlimit *pedido) {
  TLe le = (TLe)dlsym(RTLD_NEXT, "getrlimit");
  TGrava grava = (TGrava)dlsym(RTLD_NEXT, "setrlimit");
  if (recurso != RLIMIT_NOFILE)
    return grava(recurso, pedido);
  struct rlimit real;
  if (le(recurso, &real) != 0)
    return -1;
  struct rlimit possivel = *pedido;
  if (possivel.rlim_max > real.rlim_max)
    possivel.rlim_max = real.rlim_max;
  if (possivel.rlim_cur > possivel.rlim_max)
    possivel.rlim_cur = possivel.rlim_max;
  return grava(recurso, &possivel);
}
