#!/usr/bin/env bash
# Compila em Release (sem sanitizadores), roda todas as medidas e imprime as
# figuras, cada uma como razão sobre um piso medido na mesma execução.
#
#   bancada/roda.sh [pasta de build]      (padrão: build/bancada)
#
# Núcleos: as medidas dentro do processo rodam no primeiro; na ponta a ponta
# a carga roda no segundo e o robô ou o eco no terceiro. Sem NUCLEOS, são os
# três últimos dos que este processo pode usar; com só dois, a carga divide o
# primeiro com as medidas de dentro do processo (que não rodam ao mesmo
# tempo). NUCLEOS="a b c" escolhe outros. REPETICOES (padrão 3) diz quantas
# rodadas a ponta a ponta faz para cada modo e número de jogadores.
# ROBO_ANTERIOR (um executável do robô de outro commit) entra na medida lado
# a lado (bancada/lado_a_lado.py), que tem ao menos sete rodadas.
#
# Código de saída: 0 quando todo alvo foi alcançado; 1 quando algum não foi
# (ou sua medida não valeu); 2 quando não deu para medir. Tudo fala só com
# 127.0.0.1.
set -uo pipefail
raiz=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$raiz/build/bancada}
repete=${REPETICOES:-3}

para() {
  echo "roda.sh: $*" >&2
  exit 2
}

command -v taskset >/dev/null || para "falta o taskset (pacote util-linux) para prender cada processo a um núcleo"
command -v python3 >/dev/null || para "falta o python3, que lê os resultados"

# Os núcleos que este processo pode usar, em ordem.
permitidos=($(python3 -c 'import os; print(*sorted(os.sched_getaffinity(0)))'))
if [ -n "${NUCLEOS:-}" ]; then
  escolhidos=($NUCLEOS)
  [ ${#escolhidos[@]} -eq 3 ] || para "NUCLEOS precisa de três números de núcleo; recebeu \"$NUCLEOS\""
  for c in "${escolhidos[@]}"; do
    [[ " ${permitidos[*]} " == *" $c "* ]] ||
      para "o núcleo $c de NUCLEOS não está entre os que este processo pode usar (${permitidos[*]})"
  done
elif [ ${#permitidos[@]} -ge 3 ]; then
  escolhidos=("${permitidos[@]: -3}")
elif [ ${#permitidos[@]} -eq 2 ]; then
  escolhidos=("${permitidos[0]}" "${permitidos[0]}" "${permitidos[1]}")
else
  para "só há ${#permitidos[@]} núcleo(s) disponível(is); a ponta a ponta precisa de dois (a carga e o robô não podem dividir um)"
fi
n1=${escolhidos[0]}
n2=${escolhidos[1]}
n3=${escolhidos[2]}
echo "núcleos: medidas no processo $n1; carga $n2; robô e eco $n3 (de ${#permitidos[@]} disponíveis)"

# Os registros ficam ao lado da pasta de build: num clone novo nem a pasta de
# cima (build/) existe ainda.
mkdir -p "$(dirname "$build")" || para "não consigo criar a pasta de $build"
if ! cmake -S "$raiz" -B "$build" -DCMAKE_BUILD_TYPE=Release -DROBO_SANITIZERS=OFF \
  >"$build.cmake.log" 2>&1; then
  # Culpa-se a Google Benchmark só quando é ela que o CMake não achou.
  if grep -q 'benchmarkConfig\.cmake' "$build.cmake.log"; then
    para "a configuração do CMake não achou a Google Benchmark (pacote libbenchmark-dev); veja $build.cmake.log"
  fi
  tail -n 15 "$build.cmake.log" >&2
  para "a configuração do CMake falhou; veja $build.cmake.log"
fi
cmake --build "$build" -j4 --target robo bancada_protocolo bancada_diretorio bancada_memoria \
  bancada_carga bancada_eco >"$build.build.log" 2>&1 || para "o build falhou; veja $build.build.log"

b=$build/bancada
tmp=$(mktemp -d /tmp/bancada-XXXXXX)
trap 'rm -rf "$tmp"' EXIT
falhas=()

echo "== 1. trabalho do protocolo"
# Nove amostras, no mínimo: a figura é a mediana delas.
amostras=$((repete > 9 ? repete : 9))
taskset -c "$n1" "$b/bancada_protocolo" --benchmark_repetitions="$amostras" \
  --benchmark_out="$tmp/protocolo.json" --benchmark_out_format=json >/dev/null 2>&1 ||
  para "a bancada do protocolo falhou"
python3 "$raiz/bancada/figuras.py" protocolo "$tmp/protocolo.json" || falhas+=(protocolo)

echo "== 2. ponta a ponta por loopback (janelas de 3 s)"
# Cada rodada: a carga escuta e grava robo.cfg; o robô (ou o eco) se conecta,
# e seu número de processo vai para par.pid, de onde a carga lê o tempo de
# processador dele. O par termina quando a carga fecha a conexão; um vigia o
# mata se passar de 60 s.
rodada() {
  modo=$1
  jogadores=$2
  pasta=$tmp/$modo.$jogadores.$3
  mkdir -p "$pasta"
  taskset -c "$n2" "$b/bancada_carga" "$modo" "$pasta" 3 "$jogadores" >>"$tmp/ponta.txt" &
  carga=$!
  i=0
  while [ ! -f "$pasta/robo.cfg" ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i + 1)); done
  if [ "$modo" = robo ]; then
    cp "$build/bot/robo" "$pasta/robo"
    (cd "$pasta" && exec taskset -c "$n3" ./robo >/dev/null 2>&1) &
  else
    taskset -c "$n3" "$b/bancada_eco" "$pasta/robo.cfg" &
  fi
  par=$!
  echo "$par" >"$pasta/par.pid"
  (sleep 60 && kill "$par" 2>/dev/null) &
  vigia=$!
  wait "$carga" || echo "rodada $modo $jogadores: a carga falhou" >&2
  wait "$par" 2>/dev/null || true
  kill "$vigia" 2>/dev/null || true
  wait "$vigia" 2>/dev/null || true
}
for jogadores in 1000 10000; do
  for r in $(seq "$repete"); do rodada eco "$jogadores" "$r"; rodada robo "$jogadores" "$r"; done
done
python3 "$raiz/bancada/figuras.py" ponta "$tmp/ponta.txt" || falhas+=(ponta-a-ponta)

echo "== 3. escala do diretorio de jogadores"
taskset -c "$n1" "$b/bancada_diretorio" --benchmark_out="$tmp/diretorio.json" \
  --benchmark_out_format=json >/dev/null 2>&1 || para "a bancada do diretório falhou"
python3 "$raiz/bancada/figuras.py" diretorio "$tmp/diretorio.json" || falhas+=(diretorio)

echo "== 4. inicio com listas grandes, contra LC_ALL=C sort -f"
python3 "$raiz/bancada/inicio.py" "$build/bot/robo" "$n1" "$amostras" || falhas+=(inicio)

echo "== 5. memoria por jogador"
taskset -c "$n1" "$b/bancada_memoria" || falhas+=(memoria)

echo "== 6. lado a lado: eco, robô${ROBO_ANTERIOR:+ e o robô anterior}, e a escala 300/3.000/30.000"
# Só a carga e o par: os dois primeiros núcleos escolhidos ficam livres.
NUCLEOS="$n2 $n3" RODADAS=$((repete > 7 ? repete : 7)) \
  python3 "$raiz/bancada/lado_a_lado.py" "$build" ${ROBO_ANTERIOR:+"$ROBO_ANTERIOR"} || falhas+=(lado-a-lado)

if [ ${#falhas[@]} -gt 0 ]; then
  echo "roda.sh: alvo não alcançado em: ${falhas[*]}" >&2
  exit 1
fi
echo "roda.sh: todos os alvos alcançados"
