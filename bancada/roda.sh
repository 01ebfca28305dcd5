#!/bin/sh
# Compila em Release (sem sanitizadores), roda todas as medidas e imprime as
# figuras, cada uma como razão sobre um piso medido na mesma execução.
#
#   bancada/roda.sh [pasta de build]      (padrão: build/bancada)
#
# NUCLEOS escolhe três núcleos livres (padrão "12 13 14"): as medidas dentro
# do processo rodam no primeiro; a carga no segundo e o robô ou o eco no
# terceiro. Tudo fala só com 127.0.0.1.
set -eu
raiz=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$raiz/build/bancada}
set -- ${NUCLEOS:-12 13 14}
n1=$1; n2=$2; n3=$3
repete=${REPETICOES:-3}

cmake -S "$raiz" -B "$build" -DCMAKE_BUILD_TYPE=Release -DROBO_SANITIZERS=OFF >/dev/null
cmake --build "$build" -j4 --target robo bancada_protocolo bancada_diretorio bancada_memoria \
  bancada_carga bancada_eco >/dev/null

b=$build/bancada
tmp=$(mktemp -d /tmp/bancada-XXXXXX)
trap 'rm -rf "$tmp"' EXIT

echo "== 1. trabalho do protocolo"
# Nove amostras, no mínimo: a figura é a mediana delas.
amostras=$((repete > 9 ? repete : 9))
taskset -c "$n1" "$b/bancada_protocolo" --benchmark_repetitions="$amostras" \
  --benchmark_out="$tmp/protocolo.json" --benchmark_out_format=json >/dev/null 2>&1
python3 "$raiz/bancada/figuras.py" protocolo "$tmp/protocolo.json"

echo "== 2. ponta a ponta por loopback (1000 jogadores, janelas de 3 s)"
# Cada rodada: a carga escuta e grava robo.cfg; o robô (ou o eco) se conecta.
rodada() {
  modo=$1
  pasta=$tmp/$modo.$2
  mkdir -p "$pasta"
  taskset -c "$n2" "$b/bancada_carga" "$modo" "$pasta" 3 1000 >>"$tmp/ponta.txt" &
  carga=$!
  i=0
  while [ ! -f "$pasta/robo.cfg" ] && [ $i -lt 100 ]; do sleep 0.05; i=$((i + 1)); done
  if [ "$modo" = robo ]; then
    cp "$build/bot/robo" "$pasta/robo"
    (cd "$pasta" && timeout 30 taskset -c "$n3" ./robo >/dev/null 2>&1) || true
  else
    timeout 30 taskset -c "$n3" "$b/bancada_eco" "$pasta/robo.cfg" || true
  fi
  wait $carga || true
}
for r in $(seq "$repete"); do rodada eco "$r"; rodada robo "$r"; done
python3 "$raiz/bancada/figuras.py" ponta "$tmp/ponta.txt"

echo "== 3. escala do diretorio de jogadores"
taskset -c "$n1" "$b/bancada_diretorio" --benchmark_out="$tmp/diretorio.json" \
  --benchmark_out_format=json >/dev/null 2>&1
python3 "$raiz/bancada/figuras.py" diretorio "$tmp/diretorio.json"

echo "== 4. inicio com listas grandes, contra LC_ALL=C sort -f"
python3 "$raiz/bancada/inicio.py" "$build/bot/robo" "$n1" "$amostras"

echo "== 5. memoria por jogador"
taskset -c "$n1" "$b/bancada_memoria"
