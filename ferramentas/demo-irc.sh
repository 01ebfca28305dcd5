#!/usr/bin/env bash
# O robô numa rede IRC de verdade, só nesta máquina: compila o robô e a
# ponte, sobe um ngIRCd em 127.0.0.1, a ponte e o robô, e diz como entrar
# com qualquer cliente IRC. Ctrl-C termina tudo o que foi iniciado.
#
# Precisa do ngIRCd (apt-get install ngircd) e do OpenSSL para compilar a
# ponte (apt-get install libssl-dev). DEMO_IRC_PORTA troca a porta IRC
# (padrão 16667).

set -u

raiz=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$raiz" || exit 1
build=build/demo
pasta=$build/irc
mkdir -p "$pasta"
porta=${DEMO_IRC_PORTA:-16667}

ngircd=$(command -v ngircd || ls /usr/sbin/ngircd 2> /dev/null)
if [ -z "$ngircd" ]; then
  echo "Falta o ngIRCd: apt-get install ngircd"
  exit 1
fi

# --- compilar ---------------------------------------------------------------
compilacao=$pasta/compilacao.log
echo "Compilando o robô e a ponte (na primeira vez demora um pouco)..."
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DROBO_TESTES=OFF > "$compilacao" 2>&1 &&
  cmake --build "$build" -j 4 --target robo ponte-irc >> "$compilacao" 2>&1
if [ $? -ne 0 ]; then
  tail -n 30 "$compilacao"
  echo "A compilação falhou (falta libssl-dev?); o registro inteiro está em $compilacao."
  exit 1
fi

# --- a pasta de execução ----------------------------------------------------
cp "$build/bot/robo" "$pasta/robo"
cp exemplos/robo.txt "$pasta/robo.txt"
cat > "$pasta/ngircd.conf" << FIM
[Global]
	Name = irc.demo
	Info = demonstração do jogo de digitação
	Listen = 127.0.0.1
	Ports = $porta
	PidFile = $raiz/$pasta/ngircd.pid
	MotdPhrase = Bem-vindo! /join #digitacao para jogar.
[Limits]
	MaxNickLength = 30
[Options]
	PAM = no
	Ident = no
	DNS = no
FIM
# A senha do robô é só desta demonstração, sorteada a cada vez.
senha=$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')
cat > "$pasta/ponte.conf" << FIM
servidor = 127.0.0.1
porta = $porta
tls = nao
apelido = robo
apelidos-reserva = robo_ robo__
robo-porta = 0
robo-sala = praca
robo-senha = $senha
reconexao-minima = 1
reconexao-maxima = 5
# Um canal só do jogo: as respostas vão no canal, e o robô responde lá.
canal = #digitacao entrada=canal respostas=canal
FIM
chmod 600 "$pasta/ponte.conf"
# O ngIRCd iniciado como root troca para nobody: ele tem de ler a pasta.
chmod a+rx "$pasta" 2> /dev/null
chmod a+r "$pasta/ngircd.conf" 2> /dev/null

pidIrc=
pidPonte=
pidRobo=
termina() {
  trap - EXIT INT TERM
  local pid
  for pid in $pidRobo $pidPonte $pidIrc; do kill "$pid" 2> /dev/null; done
  for pid in $pidRobo $pidPonte $pidIrc; do wait "$pid" 2> /dev/null; done
}
trap termina EXIT
trap 'exit 130' INT TERM

# espera ARQUIVO TEXTO PID DÉCIMOS: até o arquivo conter o texto.
. "$raiz/ferramentas/demo-comum.sh"

"$ngircd" -n -f "$pasta/ngircd.conf" > "$pasta/ngircd.saida" 2>&1 < /dev/null &
pidIrc=$!
if ! espera "$pasta/ngircd.saida" "Now listening on" "$pidIrc" 100; then
  cat "$pasta/ngircd.saida"
  echo "O ngIRCd não subiu (porta $porta em uso? Tente DEMO_IRC_PORTA=16668)."
  exit 1
fi

(cd "$pasta" && exec "$raiz/$build/ferramentas/ponte-irc" -c ponte.conf) > "$pasta/ponte.saida" 2>&1 < /dev/null &
pidPonte=$!
if ! espera "$pasta/ponte.saida" "entrou em #digitacao" "$pidPonte" 100; then
  cat "$pasta/ponte.saida"
  echo "A ponte não entrou no canal; veja $pasta/ponte.saida."
  exit 1
fi
portaRobo=$(sed -n 's/.*robô em 127\.0\.0\.1:\([0-9]*\);.*/\1/p' "$pasta/ponte.saida" | head -n 1)
printf '127.0.0.1 %s praca %s\n' "$portaRobo" "$senha" > "$pasta/robo.cfg"
chmod 600 "$pasta/robo.cfg"

(cd "$pasta" && exec ./robo) > "$pasta/robo.saida" 2>&1 < /dev/null &
pidRobo=$!
if ! espera "$pasta/ponte.saida" "robô entrou" "$pidRobo" 100; then
  cat "$pasta/robo.log" "$pasta/robo.saida" 2> /dev/null
  echo "O robô não entrou; veja $pasta/robo.log."
  exit 1
fi

echo
echo "Pronto: ngIRCd em 127.0.0.1:$porta, a ponte no canal #digitacao e o robô ligado a ela."
echo "Entre com qualquer cliente IRC, por exemplo:"
echo
echo "    irssi -c 127.0.0.1 -p $porta -n SEU_APELIDO"
echo "    /join #digitacao"
echo
echo "e responda ali mesmo, no canal (o robô pergunta se você é homem ou mulher)."
echo "O que a ponte conta fica em $pasta/ponte.saida. Ctrl-C termina tudo."
wait -n
if ! kill -0 "$pidRobo" 2> /dev/null; then
  echo "O robô terminou; veja $pasta/robo.log."
elif ! kill -0 "$pidPonte" 2> /dev/null; then
  echo "A ponte terminou; veja $pasta/ponte.saida."
else
  echo "O ngIRCd terminou; veja $pasta/ngircd.saida."
fi
