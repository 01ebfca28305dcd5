#!/usr/bin/env bash
# Fuzzing longo: roda os alvos por muito tempo, em vários núcleos, e junta o
# que acharam ao corpus do repositório (fuzz/corpus/<alvo>) com -merge=1, que
# só acrescenta as entradas que trazem cobertura nova. Assim o minuto de cada
# alvo no CI começa de uma cobertura funda, e o corpus continua pequeno.
#
#   fuzz/aprofunda.sh [alvo:processos ...]
#
# Sem argumentos: protocolo:2 palavras:2 configuracao:1 recordes:1 ponte:1 ponte_inteira:2. Cada alvo
# roda no modo -fork do libFuzzer com aquele número de processos filhos.
#
# FUZZ_SEGUNDOS   tempo de cada alvo (padrão 3600); 0 pula a busca e só junta
# FUZZ_PASTA      pasta de trabalho (padrão: uma nova em TMPDIR); repetir a
#                 mesma pasta com FUZZ_SEGUNDOS=0 junta o que uma execução
#                 interrompida deixou. FUZZ_SEGUNDOS=0 sem FUZZ_PASTA não tem
#                 o que juntar: só mede a cobertura do corpus do repositório
#                 no código de agora, sem mexer nele
# FUZZ_MAXIMO     bytes de uma entrada nova que entra no repositório (padrão
#                 4096): as maiores ficam na pasta de trabalho, não no corpus
#
# Quedas, vazamentos e entradas lentas não param a busca: os artefatos ficam
# em <pasta>/<alvo>/artefatos e o script termina com código 1, dizendo quais.
# Cada um vira um teste de regressão antes de ir para o corpus.
set -uo pipefail
cd "$(dirname "$0")/.."
raiz=$(pwd)

segundos=${FUZZ_SEGUNDOS:-3600}
maximo_repo=${FUZZ_MAXIMO:-4096}
if [ $# -gt 0 ]; then pedidos=("$@"); else pedidos=(protocolo:2 palavras:2 configuracao:1 recordes:1 ponte:1 ponte_inteira:2); fi
declare -A max_len=([protocolo]=8192 [configuracao]=1024 [palavras]=8192 [recordes]=4096 [ponte]=16384 [ponte_inteira]=16384)

for pedido in "${pedidos[@]}"; do
  alvo=${pedido%%:*}
  if [ -z "${max_len[$alvo]:-}" ]; then
    echo "aprofunda: alvo desconhecido: $alvo (há: ${!max_len[*]})" >&2
    exit 2
  fi
done

so_mede=
[ "$segundos" -eq 0 ] && [ -z "${FUZZ_PASTA:-}" ] && so_mede=1
if [ -n "${FUZZ_PASTA:-}" ]; then
  trabalho=$FUZZ_PASTA
  mkdir -p "$trabalho"
else
  trabalho=$(mktemp -d "${TMPDIR:-/tmp}/robo-fuzz-fundo-XXXXXX")
fi
echo "aprofunda: pasta de trabalho $trabalho"
# De onde vêm as figuras: uma tabela copiada desta saída diz o commit e o dia.
origem=$(git -C "$raiz" log -1 --format='%h' 2>/dev/null) || origem=
[ -n "$origem" ] && ! git -C "$raiz" diff --quiet HEAD -- 2>/dev/null &&
  origem="$origem, com mudanças fora do commit"
echo "aprofunda: commit ${origem:-desconhecido}; $(date -u +%Y-%m-%d)"

# Os executáveis vão para a pasta de trabalho: o modo -fork relança o alvo a
# cada rodada, e um build novo no meio da busca não pode trocá-lo por baixo.
if [ "$segundos" -gt 0 ] || [ -n "$so_mede" ]; then
  cmake --preset fuzz >"$trabalho/build.log" 2>&1 && cmake --build --preset fuzz -j 4 >>"$trabalho/build.log" 2>&1 || {
    echo "aprofunda: o build do preset fuzz falhou; veja $trabalho/build.log" >&2
    exit 1
  }
  mkdir -p "$trabalho/bin"
  for pedido in "${pedidos[@]}"; do
    alvo=${pedido%%:*}
    cp "build/fuzz/fuzz/alvo_$alvo" "$trabalho/bin/"
  done
fi

opcoes_comuns() {
  local alvo=$1
  echo "-timeout=10 -rss_limit_mb=2048 -max_len=${max_len[$alvo]} -dict=$raiz/fuzz/$alvo.dict"
}

# Cobertura do corpus do repositório: o que o CI já acha na partida.
# O grep -m1 sai na primeira linha e o alvo, que ainda escreve, pode morrer
# de SIGPIPE: com pipefail o status do cano não diz se a linha veio.
cobertura() {
  local alvo=$1 linha
  linha=$( (cd "$trabalho/$alvo" && TMPDIR="$trabalho/$alvo/tmp" ASAN_OPTIONS=detect_leaks=0 \
    "$trabalho/bin/alvo_$alvo" -runs=0 $(opcoes_comuns "$alvo") "$raiz/fuzz/corpus/$alvo" 2>&1) |
    grep -m1 -o 'cov: [0-9]* ft: [0-9]*')
  echo "${linha:-cov: ? ft: ?}"
}

busca() {
  local alvo=$1 processos=$2
  local pasta="$trabalho/$alvo"
  # A busca parte de uma cópia do corpus do repositório; as entradas novas
  # ficam em achados, que é a primeira pasta (onde o libFuzzer grava).
  (cd "$pasta" &&
    TMPDIR="$pasta/tmp" \
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    "$trabalho/bin/alvo_$alvo" \
      -fork="$processos" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
      -max_total_time="$segundos" -detect_leaks=1 $(opcoes_comuns "$alvo") \
      -artifact_prefix="$pasta/artefatos/" \
      "$pasta/achados" "$raiz/fuzz/corpus/$alvo") >"$pasta/busca.log" 2>&1
  echo $? >"$pasta/busca.status"
}

for pedido in "${pedidos[@]}"; do
  alvo=${pedido%%:*}
  mkdir -p "$trabalho/$alvo/achados" "$trabalho/$alvo/artefatos" "$trabalho/$alvo/tmp"
  cobertura "$alvo" >"$trabalho/$alvo/cobertura.antes"
  if [ -n "$so_mede" ]; then
    echo "aprofunda $alvo: corpus de $(find "fuzz/corpus/$alvo" -type f | wc -l) entradas" \
      "($(cat "fuzz/corpus/$alvo"/* | wc -c) bytes), $(cat "$trabalho/$alvo/cobertura.antes")"
  fi
done
if [ -n "$so_mede" ]; then
  rm -rf "$trabalho"
  exit 0
fi

if [ "$segundos" -gt 0 ]; then
  echo "aprofunda: buscando por $segundos s cada: ${pedidos[*]} (desde $(date -u +%H:%M) UTC)"
  for pedido in "${pedidos[@]}"; do
    alvo=${pedido%%:*}
    processos=${pedido#*:}
    [ "$processos" = "$pedido" ] && processos=1
    busca "$alvo" "$processos" &
  done
  wait
fi

# Junta: as entradas de nome escolhido à mão (as sementes que contam um caso)
# ficam sempre; as de nome de hash, mais o que a busca achou até FUZZ_MAXIMO
# bytes, passam de novo pelo -merge=1, que guarda só as que trazem cobertura
# nova, as menores primeiro. Assim o corpus não cresce a cada execução.
e_hash() { [[ $(basename "$1") =~ ^[0-9a-f]{40}$ ]]; }
falhas=0
for pedido in "${pedidos[@]}"; do
  alvo=${pedido%%:*}
  pasta="$trabalho/$alvo"
  repo="fuzz/corpus/$alvo"
  rm -rf "$pasta/candidatos" "$pasta/novo"
  mkdir -p "$pasta/candidatos" "$pasta/novo"
  find "$pasta/achados" -type f -size -"$((maximo_repo + 1))"c -exec cp -t "$pasta/candidatos" {} + 2>/dev/null
  for f in "$repo"/*; do
    if e_hash "$f"; then cp "$f" "$pasta/candidatos/"; else cp "$f" "$pasta/novo/"; fi
  done
  antes=$(find "$repo" -type f | wc -l)
  if (cd "$pasta" && TMPDIR="$pasta/tmp" ASAN_OPTIONS=detect_leaks=0 \
    "$trabalho/bin/alvo_$alvo" -merge=1 $(opcoes_comuns "$alvo") \
      "$pasta/novo" "$pasta/candidatos") >"$pasta/junta.log" 2>&1; then
    for f in "$repo"/*; do e_hash "$f" && rm -f "$f"; done
    cp "$pasta/novo"/* "$repo/"
  else
    echo "aprofunda $alvo: a junção falhou; veja $pasta/junta.log" >&2
    falhas=$((falhas + 1))
  fi
  depois=$(find "fuzz/corpus/$alvo" -type f | wc -l)
  tamanho=$(cat "$repo"/* | wc -c)
  # A última linha de estado do modo -fork tem as execuções e a cobertura.
  estado=$(grep -E '^#[0-9]+: cov: ' "$pasta/busca.log" 2>/dev/null | tail -n1)
  execucoes=$(echo "$estado" | sed -n 's/^#\([0-9]*\):.*/\1/p')
  busca_cov=$(echo "$estado" | grep -o 'cov: [0-9]* ft: [0-9]*')
  echo "aprofunda $alvo: ${execucoes:-0} execuções, busca em ${busca_cov:-?};" \
    "corpus $antes -> $depois entradas ($tamanho bytes)," \
    "$(cat "$pasta/cobertura.antes") -> $(cobertura "$alvo")"
  artefatos=$(find "$pasta/artefatos" -type f | wc -l)
  if [ "$artefatos" -gt 0 ]; then
    echo "aprofunda $alvo: $artefatos artefato(s) de falha em $pasta/artefatos" >&2
    falhas=$((falhas + 1))
  fi
done
[ "$falhas" = 0 ]
