# O que as duas demonstrações (demo.sh e demo-irc.sh) têm em comum; cada uma
# o carrega com ". ferramentas/demo-comum.sh".

# espera ARQUIVO TEXTO PID [DÉCIMOS]: até o arquivo conter o texto, enquanto
# o processo vive (DÉCIMOS de segundo no máximo, padrão 50).
espera() {
  local arquivo=$1 texto=$2 pid=$3 limite=${4:-50} i
  for ((i = 0; i < limite; i++)); do
    grep -q "$texto" "$arquivo" 2> /dev/null && return 0
    kill -0 "$pid" 2> /dev/null || return 1
    sleep 0.1
  done
  return 1
}
