#!/usr/bin/env bash
# Jogar aqui mesmo: compila o robô e o servidor local, prepara uma pasta de
# execução com a configuração e a lista de exemplo, sobe o servidor e o robô e
# liga este terminal como jogador. Ctrl-C termina tudo o que foi iniciado.
# Compila também o gera-lista, para quem quiser jogar com uma lista feita por
# ele (DEMO_LISTA).
#
# Só precisa do que compila o projeto (cmake, um compilador C++17) e do bash:
# o terminal fala com o servidor por /dev/tcp, sem cliente nenhum.
#
# DEMO_PORTA e DEMO_PORTA_PESSOAS trocam as portas do robô e das pessoas
# (padrão: a de exemplos/robo.cfg e a seguinte). DEMO_LISTA troca a lista de
# palavras (padrão: exemplos/curta.txt, curta para que um jogo chegue ao fim e
# pontue em poucos minutos; exemplos/robo.txt é a lista completa).

set -u

raiz=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# Uma lista dada pelo caminho relativo vale a partir de onde se chamou a
# demonstração, não da raiz.
lista=${DEMO_LISTA:-$raiz/exemplos/curta.txt}
case $lista in /*) ;; *) lista=$PWD/$lista ;; esac
cd "$raiz" || exit 1
# Uma pasta de compilação só da demonstração, sem testes: ela não precisa de
# GoogleTest e não mexe na configuração de build/linux que os testes usam.
build=build/demo
pasta=$build/sala
mkdir -p "$pasta"

# --- compilar ---------------------------------------------------------------
compilacao=$pasta/compilacao.log
echo "Compilando o robô, o servidor local e o gera-lista (na primeira vez demora um pouco)..."
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DROBO_TESTES=OFF > "$compilacao" 2>&1 &&
  cmake --build "$build" -j 4 --target robo servidor-local gera-lista >> "$compilacao" 2>&1
if [ $? -ne 0 ]; then
  tail -n 30 "$compilacao"
  echo "A compilação falhou; o registro inteiro está em $compilacao."
  exit 1
fi

# --- a pasta de execução ----------------------------------------------------
read -r _ porta sala senha _ < exemplos/robo.cfg
porta=${DEMO_PORTA:-$porta}
portaPessoas=${DEMO_PORTA_PESSOAS:-$((porta + 1))}
cp "$build/bot/robo" "$pasta/robo"
if ! cp "$lista" "$pasta/robo.txt"; then
  echo "Não consegui copiar a lista de palavras $lista."
  exit 1
fi
printf '127.0.0.1 %s %s %s\n' "$porta" "$sala" "$senha" > "$pasta/robo.cfg"
# robo.hi fica: os recordes de uma demonstração valem para a próxima.

# --- servidor e robô --------------------------------------------------------
pidServidor=
pidRobo=
pidTeclado=
pidTela=
# Um Ctrl-C logo depois de um "&" chega antes de o pid ir para a variável:
# os filhos em segundo plano que o shell conhece também caem, e a
# demonstração só sai depois de todos eles.
termina() {
  trap - EXIT INT TERM
  local pid
  for pid in $pidTeclado $pidTela $pidRobo $pidServidor $(jobs -p); do kill "$pid" 2> /dev/null; done
  wait 2> /dev/null
}
trap termina EXIT
trap 'exit 130' INT TERM

# espera ARQUIVO TEXTO PID: até o arquivo conter o texto (5 s no máximo).
. "$raiz/ferramentas/demo-comum.sh"

# O servidor lê sala, senha e porta do mesmo robo.cfg que o robô: os dois
# concordam, e a senha não aparece na linha de comando para quem olha o ps.
"$build/ferramentas/servidor-local" -c "$pasta/robo.cfg" "$portaPessoas" \
  > "$pasta/servidor.saida" 2>&1 < /dev/null &
pidServidor=$!
if ! espera "$pasta/servidor.saida" "pessoas em" "$pidServidor"; then
  cat "$pasta/servidor.saida"
  echo "O servidor local não subiu (porta $porta ou $portaPessoas em uso? Tente DEMO_PORTA=5000)."
  exit 1
fi

(cd "$pasta" && exec ./robo) > "$pasta/robo.saida" 2>&1 < /dev/null &
pidRobo=$!
if ! espera "$pasta/servidor.saida" "entrou" "$pidRobo"; then
  cat "$pasta/robo.log" "$pasta/robo.saida" 2> /dev/null
  echo "O robô não entrou na sala; veja $pasta/robo.log."
  exit 1
fi

# --- este terminal como jogador ---------------------------------------------
if ! exec 3<> "/dev/tcp/127.0.0.1/$portaPessoas"; then
  echo "Não consegui ligar este terminal ao servidor; ligue-se com: nc 127.0.0.1 $portaPessoas"
  echo "(Ctrl-C termina o servidor e o robô.)"
  wait "$pidServidor"
  exit 0
fi
# O tamanho de um jogo vem da contagem que o próprio robô registrou: com N
# entradas o jogo termina quando o nível chega a 4N/3 e só pontua se tiver
# durado mais de N segundos.
entradas=$(sed -n 's/^robo\.txt: Ao todo \([0-9]*\) palavra.*/\1/p' "$pasta/robo.log")
echo "Pronto: servidor local na porta $portaPessoas, robô na sala $sala. Ctrl-C termina."
if [ -n "$entradas" ]; then
  nivelFinal=$(((40 * entradas + 29) / 30))
  echo "Lista de palavras: ${lista#"$raiz"/}, $entradas entradas. O jogo termina no nível" \
    "$nivelFinal (cada acerto sobe um nível) e dá pontos se tiver durado mais de" \
    "$entradas segundos."
  if [ "$lista" = "$raiz/exemplos/curta.txt" ]; then
    echo "Com esta lista curta chega-se aos pontos em poucos minutos; a completa:" \
      "DEMO_LISTA=exemplos/robo.txt bash ferramentas/demo.sh"
  fi
fi
echo

# Teclado -> servidor e servidor -> tela, os dois em segundo plano e sem
# subshell no meio, para que a limpeza mate exatamente estes processos (um cat
# esquecido lendo o terminal roubaria a entrada do shell depois).
exec 4<&0
cat <&4 >&3 &
pidTeclado=$!
cat <&3 &
pidTela=$!
# Volta quando qualquer um termina: o teclado (Ctrl-D), a conexão, o robô ou
# o servidor.
wait -n
if ! kill -0 "$pidRobo" 2> /dev/null; then
  echo "O robô terminou; veja $pasta/robo.log."
elif ! kill -0 "$pidServidor" 2> /dev/null; then
  echo "O servidor local terminou; veja $pasta/servidor.saida."
elif ! kill -0 "$pidTeclado" 2> /dev/null; then
  # Fim da entrada: sai da sala e espera o servidor fechar a conexão.
  printf '/sair\n' >&3
  wait "$pidTela"
fi
