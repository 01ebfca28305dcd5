"""A memória do servidor local antes, no pico e depois de uma multidão que
nunca lê: PESSOAS (padrão 900) entram com apelido, não leem nada, e o robô
(roteirizado aqui) fala à sala até que todas caiam pela saída cheia. O RSS
(VmRSS de /proc) é lido com o servidor parado em três momentos: o robô dentro
e a sala vazia; todas dentro, antes de o robô falar; e todas já derrubadas,
de novo com a sala vazia; e o pico (VmHWM). É uma medida, não um teste: nenhuma figura faz
ela falhar.

Uso: python3 bancada/memoria_servidor_local.py [servidor-local]
(padrão: build/linux/ferramentas/servidor-local). Tudo em 127.0.0.1."""

import os
import re
import resource
import select
import socket
import subprocess
import sys
import time

RAIZ = os.path.abspath(os.path.join(os.path.dirname(__file__), '..'))
PESSOAS = int(os.environ.get('PESSOAS', '900'))
LIMITE = 120.0


def rss_kib(pid, campo='VmRSS'):
    with open('/proc/%d/status' % pid) as f:
        return int(re.search(campo + r':\s+(\d+) kB', f.read()).group(1))


def linhas_do_robo(robo, pendente, prazo):
    """Lê o que houver do robô; devolve as linhas completas e o resto."""
    prontos, _, _ = select.select([robo], [], [], max(0.0, prazo - time.monotonic()))
    if not prontos:
        return [], pendente
    dados = robo.recv(1 << 20)
    if not dados:
        raise AssertionError('o servidor fechou o robô')
    partes = (pendente + dados).split(b'\r\n')
    return partes[:-1], partes[-1]


def espera_linhas(robo, pendente, quantas, prefixo):
    """Lê o robô até ver `quantas` linhas que começam com prefixo."""
    prazo = time.monotonic() + LIMITE
    vistas = 0
    while vistas < quantas:
        if time.monotonic() > prazo:
            raise AssertionError('só %d de %d linhas %r' % (vistas, quantas, prefixo))
        linhas, pendente = linhas_do_robo(robo, pendente, prazo)
        vistas += sum(1 for linha in linhas if linha.startswith(prefixo))
    return pendente


def principal():
    exe = sys.argv[1] if len(sys.argv) > 1 else os.path.join(RAIZ, 'build/linux/ferramentas/servidor-local')
    _, teto = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(teto, 8192), teto))
    pasta = '/tmp/memoria-servidor-local-%d' % os.getpid()
    os.makedirs(pasta)
    cfg = os.path.join(pasta, 'robo.cfg')
    with open(cfg, 'wb') as f:
        f.write(b'127.0.0.1 0 praca segredo\n')
    servidor = subprocess.Popen([exe, '-c', cfg, '0'], stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        primeira = servidor.stdout.readline().decode('utf-8', 'replace')
        achado = re.search(r'em 127\.0\.0\.1:(\d+); pessoas em 127\.0\.0\.1:(\d+); (\d+) lugares',
                           primeira)
        if not achado:
            raise AssertionError('o servidor não disse as portas: %r' % primeira)
        porta_robo, porta_pessoas, lugares = map(int, achado.groups())
        # A saída do servidor segue lida, para que o registro nunca o segure.
        os.set_blocking(servidor.stdout.fileno(), False)
        if lugares < PESSOAS + 1:
            raise AssertionError('%d lugares, menos que %d pessoas' % (lugares, PESSOAS))

        robo = socket.create_connection(('127.0.0.1', porta_robo))
        robo.sendall(b'#bot praca segredo\r\n')
        pendente = espera_linhas(robo, b'', 1, b'S=praca')
        time.sleep(0.2)
        antes = rss_kib(servidor.pid)

        pessoas = []
        for i in range(PESSOAS):
            p = socket.socket()
            p.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            p.connect(('127.0.0.1', porta_pessoas))
            p.sendall(b'p%d\n' % i)
            pessoas.append(p)
            # Os lugares sem apelido são um quarto: entram aos poucos.
            if i % 100 == 99:
                pendente = espera_linhas(robo, pendente, 100, b'U+praca ')
        pendente = espera_linhas(robo, pendente, PESSOAS % 100, b'U+praca ')
        cheio = rss_kib(servidor.pid)

        # O robô fala à sala até que todas caiam; o U- de cada uma vem dele.
        fala = b'praca ' + b'x' * 390 + b'\r\n'
        caidas = 0
        prazo = time.monotonic() + LIMITE
        while caidas < PESSOAS:
            if time.monotonic() > prazo:
                raise AssertionError('só %d de %d caíram' % (caidas, PESSOAS))
            robo.sendall(fala * 16)
            linhas, pendente = linhas_do_robo(robo, pendente, time.monotonic())
            caidas += sum(1 for linha in linhas if linha.startswith(b'U-praca '))
        # Quem não lê fecha do seu lado também: o servidor já largou a conexão.
        for p in pessoas:
            p.close()
        time.sleep(0.5)
        depois = rss_kib(servidor.pid)
        pico = rss_kib(servidor.pid, 'VmHWM')
        print('servidor-local: %d pessoas que nunca leem, %d lugares' % (PESSOAS, lugares))
        print('RSS antes: %.1f MB; com todas dentro: %.1f MB; pico: %.1f MB; '
              'depois de derrubadas: %.1f MB' % (antes / 1024, cheio / 1024, pico / 1024, depois / 1024))
        robo.close()
    finally:
        servidor.kill()
        servidor.wait()
        for nome in os.listdir(pasta):
            os.unlink(os.path.join(pasta, nome))
        os.rmdir(pasta)


if __name__ == '__main__':
    principal()
