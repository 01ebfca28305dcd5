#!/usr/bin/env bash
# Transcrição do robô sobre o corpus do fio: roda cada entrada de
# fuzz/corpus/protocolo uma vez, em ordem de nome, pelo alvo do protocolo, e
# grava todo byte que o robô mandou. Duas transcrições, antes e depois de uma
# mudança no robô, têm de ser iguais byte a byte.
#
#   fuzz/transcreve.sh <alvo_protocolo> <arquivo de saída>
set -euo pipefail
alvo=$1
saida=$2
raiz=$(cd "$(dirname "$0")" && pwd)
lista=$(mktemp)
trap 'rm -f "$lista"' EXIT
find "$raiz/corpus/protocolo" -type f | LC_ALL=C sort > "$lista"
# O libFuzzer roda uma vez cada arquivo dado pelo nome. Sem -detect_leaks=0
# ele roda de novo, às vezes, a entrada em que suspeita de vazamento pelas
# contas do malloc, e a transcrição ganharia uma repetição que não é do robô.
ALVO_TRANSCRICAO=$saida xargs -a "$lista" "$alvo" -runs=1 -detect_leaks=0 >/dev/null 2>&1
echo "$(wc -l < "$lista") entradas, $(stat -c %s "$saida") bytes em $saida"
