#!/usr/bin/env python3
"""Os servidores IRC das redes de verdade, cada um rodando daqui, só em
127.0.0.1, com as regras de flood e de ritmo de fábrica do pacote Debian.

Para cada família o .deb é baixado com apt-get download para uma pasta de
cache (padrão build/servidores-irc/, ou SERVIDORES_IRC_CACHE) e desempacotado
com dpkg-deb -x: nada é instalado no sistema. Cada classe escreve uma
configuração mínima numa pasta temporária a partir da de fábrica, mudando só
portas, endereço, limites de conexões por endereço, tamanho de apelido e o que
é preciso para rodar sem root (pid, logs, motd). O binário roda de dentro da
pasta desempacotada, com as bibliotecas da máquina.

Como root, cada servidor roda num espaço de montagens só dele (unshare -m) em
que /etc/resolv.conf aponta para 127.0.0.1: os servidores perguntam o nome
reverso de quem conecta, e o servidor de nomes da máquina é outro endereço. E
roda como nobody (setpriv): o ircd-hybrid recusa root, e os outros não
precisam dele. O ircd-irc2 não aceita outro arquivo de configuração que não
/etc/ircd/ircd.conf: nesse mesmo espaço, /etc ganha uma camada (overlay) com a
pasta temporária por cima, e /run e /var/log viram pastas temporárias.

    python3 bancada/servidores_irc.py [família...]   sobe cada uma e mostra a 004

Uso como módulo: `with FAMILIAS['inspircd']() as s: ... s.porta ...`."""

import glob
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

raiz = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CACHE = os.environ.get('SERVIDORES_IRC_CACHE', os.path.join(raiz, 'build', 'servidores-irc'))


class ServidorIndisponivel(Exception):
    """O pacote não pôde ser baixado ou o servidor não subiu."""


def porta_livre():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def espera_porta(porta, processo, limite=20.0):
    prazo = time.monotonic() + limite
    while time.monotonic() < prazo:
        if processo.poll() is not None:
            return False
        try:
            socket.create_connection(('127.0.0.1', porta), timeout=1).close()
            return True
        except OSError:
            time.sleep(0.05)
    return False


_nomes = None


def responde_nomes():
    """Um servidor de nomes em 127.0.0.1:53 que responde NXDOMAIN a tudo, na
    hora: sem ele, o hybrid e o irc2 esperam o prazo da consulta de nome
    reverso (de 12 a 30 s) antes de registrar cada cliente. Só como root, e
    só se a porta estiver livre; devolve se está respondendo."""
    global _nomes
    if _nomes is not None:
        return _nomes
    _nomes = False
    if os.geteuid() != 0:
        return False
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        s.bind(('127.0.0.1', 53))
    except OSError:
        s.close()
        return False

    def serve():
        while True:
            pergunta, quem = s.recvfrom(4096)
            if len(pergunta) < 12:
                continue
            # Mesmo id e mesma pergunta; resposta, recursão disponível, NXDOMAIN.
            rd = pergunta[2] & 0x01
            resposta = pergunta[:2] + bytes([0x80 | rd, 0x83]) + pergunta[4:6] + bytes(6) + pergunta[12:]
            s.sendto(resposta, quem)
    threading.Thread(target=serve, daemon=True).start()
    _nomes = True
    return True


def desempacota(pacote, cache=CACHE):
    """A pasta com o .deb desempacotado, baixando-o da primeira vez."""
    destino = os.path.join(cache, pacote)
    marca = os.path.join(destino, '.desempacotado')
    if os.path.exists(marca):
        return destino
    os.makedirs(cache, exist_ok=True)
    # O _apt não escreve numa pasta de root: o download roda sem a caixa de
    # areia dele, o que só gera um aviso.
    debs = glob.glob(os.path.join(cache, pacote + '_*.deb'))
    if not debs:
        r = subprocess.run(['apt-get', 'download', pacote], cwd=cache, capture_output=True,
                           text=True, timeout=300)
        debs = glob.glob(os.path.join(cache, pacote + '_*.deb'))
        if r.returncode != 0 or not debs:
            linhas = (r.stderr or r.stdout).strip().splitlines()
            raise ServidorIndisponivel('apt-get download %s falhou: %s' % (
                pacote, linhas[-1] if linhas else 'código %d' % r.returncode))
    shutil.rmtree(destino, ignore_errors=True)
    r = subprocess.run(['dpkg-deb', '-x', debs[0], destino], capture_output=True, text=True)
    if r.returncode != 0:
        raise ServidorIndisponivel('dpkg-deb -x %s falhou: %s' % (debs[0], r.stderr.strip()))
    with open(os.path.join(destino, '.versao'), 'w') as f:
        f.write(os.path.basename(debs[0]) + '\n')
    open(marca, 'w').close()
    return destino


def _escreve(caminho, texto):
    os.makedirs(os.path.dirname(caminho), exist_ok=True)
    with open(caminho, 'w') as f:
        f.write(texto)


def compila_limite(cache=CACHE):
    fonte = os.path.join(raiz, 'bancada', 'limite_descritores.c')
    so = os.path.join(cache, 'limite_descritores.so')
    if not os.path.exists(so) or os.path.getmtime(so) < os.path.getmtime(fonte):
        os.makedirs(cache, exist_ok=True)
        r = subprocess.run(['cc', '-Wall', '-Wextra', '-Werror', '-shared', '-fPIC', '-o', so,
                            fonte, '-ldl'], capture_output=True, text=True)
        if r.returncode != 0:
            raise ServidorIndisponivel('não compilou limite_descritores.c: ' + r.stderr.strip())
    return so


class Servidor:
    """Base: a pasta temporária, o processo e a porta. Cada família diz o
    pacote, o binário, escreve a configuração e monta a linha de comando."""

    familia = None
    pacote = None
    binario = None
    # Intervalo mínimo entre duas conexões novas do mesmo endereço que o
    # servidor aceita sem fechá-las (o irc2 tem um limite fixo no código).
    intervalo_conexoes = 0.0

    def __init__(self, porta=None, cache=CACHE):
        self.porta = porta or porta_livre()
        self.cache = cache
        self.processo = None
        self.pasta = None
        self.log = None

    def configura(self):
        raise NotImplementedError

    def argumentos(self):
        raise NotImplementedError

    def montagens(self):
        """Comandos de montagem (sh) do espaço de montagens do servidor."""
        return ['mount --bind %s /etc/resolv.conf' % os.path.join(self.pasta, 'resolv.conf')]

    def usr_por_cima(self):
        """O /usr do pacote por cima do da máquina, só de leitura: para os
        caminhos fixos no binário (módulos, o próprio executável)."""
        return 'mount -t overlay overlay -o lowerdir=%s/usr:/usr /usr' % self.raiz

    def executavel(self):
        return os.path.join(self.raiz, self.binario.lstrip('/'))

    def comando(self):
        exe = [self.executavel()] + self.argumentos()
        if os.geteuid() != 0:
            return exe
        sobe = ' && '.join(self.montagens() + [
            'exec setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"'])
        return ['unshare', '-m', '--propagation', 'private', 'sh', '-c', sobe, 'sh'] + exe

    def __enter__(self):
        responde_nomes()
        self.raiz = desempacota(self.pacote, self.cache)
        self.pacote_deb = open(os.path.join(self.raiz, '.versao')).read().strip()
        self.pasta = tempfile.mkdtemp(prefix='%s-' % self.familia)
        _escreve(os.path.join(self.pasta, 'resolv.conf'), 'nameserver 127.0.0.1\n')
        self.configura()
        # O servidor roda como nobody: tudo na pasta tem de ser dele.
        if os.geteuid() == 0:
            for base, pastas, arquivos in os.walk(self.pasta):
                for nome in pastas + arquivos:
                    os.chown(os.path.join(base, nome), 65534, 65534)
            os.chown(self.pasta, 65534, 65534)
        self.log = open(os.path.join(self.pasta, 'saida.txt'), 'w+')
        self.processo = subprocess.Popen(self.comando(), cwd=self.pasta,
                                         stdin=subprocess.DEVNULL, stdout=self.log,
                                         stderr=subprocess.STDOUT)
        if not espera_porta(self.porta, self.processo):
            self.log.seek(0)
            saida = self.log.read().strip()
            self.__exit__()
            raise ServidorIndisponivel('%s não subiu: %s' % (
                self.familia, saida[-600:] or '(sem saída)'))
        return self

    def para(self):
        if self.processo is not None and self.processo.poll() is None:
            self.processo.terminate()
            try:
                self.processo.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.processo.kill()
                self.processo.wait()

    def __exit__(self, *erro):
        self.para()
        if self.log:
            self.log.close()
        if self.pasta and not os.environ.get('GUARDA_PASTA'):
            shutil.rmtree(self.pasta, ignore_errors=True)
        return False


class NgIrcd(Servidor):
    """ngIRCd: a configuração de testes/e2e/irc.py. O ritmo dele é fixo no
    código (não há chave de flood em ngircd.conf)."""

    familia = 'ngircd'
    pacote = 'ngircd'
    binario = '/usr/sbin/ngircd'

    def configura(self):
        self.conf = os.path.join(self.pasta, 'ngircd.conf')
        _escreve(self.conf,
                 '[Global]\n\tName = irc.teste\n\tInfo = teste\n\tListen = 127.0.0.1\n'
                 '\tPorts = %d\n\tPidFile = %s\n\tMotdPhrase = ola\n'
                 '[Limits]\n\tMaxConnectionsIP = 1000\n\tMaxNickLength = 30\n'
                 '[Options]\n\tPAM = no\n\tIdent = no\n\tDNS = no\n'
                 % (self.porta, os.path.join(self.pasta, 'ngircd.pid')))

    def argumentos(self):
        return ['-n', '-f', self.conf]


class InspIrcd(Servidor):
    """InspIRCd: o inspircd.conf do pacote, com o <connect> de fábrica
    (threshold, recvq, commandrate e fakelag padrão) mudado só em localmax e
    globalmax."""

    familia = 'inspircd'
    pacote = 'inspircd'
    binario = '/usr/sbin/inspircd'

    def configura(self):
        with open(os.path.join(self.raiz, 'etc/inspircd/inspircd.conf')) as f:
            texto = f.read()
        p = self.pasta
        texto = re.sub(r'(<bind address="127\.0\.0\.1" port=")6667"', r'\g<1>%d"' % self.porta, texto)
        texto = texto.replace('localmax="3"', 'localmax="1000"').replace(
            'globalmax="3"', 'globalmax="1000"')
        texto = texto.replace('/etc/inspircd/inspircd.motd', os.path.join(p, 'inspircd.motd'))
        texto = texto.replace('/var/run/inspircd/inspircd.pid', os.path.join(p, 'inspircd.pid'))
        texto += ('\n<path configdir="%s" datadir="%s" logdir="%s" runtimedir="%s" moduledir="%s">\n'
                  '<log method="file" type="* -USERINPUT -USEROUTPUT" level="default" target="ircd.log">\n'
                  % (p, p, p, p, os.path.join(self.raiz, 'usr/lib/inspircd/modules')))
        self.conf = os.path.join(p, 'inspircd.conf')
        _escreve(self.conf, texto)
        shutil.copy(os.path.join(self.raiz, 'etc/inspircd/inspircd.motd'), p)

    def argumentos(self):
        return ['--config', self.conf, '--nofork', '--nopid']


class IrcdHybrid(Servidor):
    """ircd-hybrid: o ircd.conf do pacote. Mudam a porta, os limites por
    endereço e o total da class "users" (number_per_ip_*, number_per_cidr,
    max_number; o sendq, o recvq e o ping_time ficam), o throttle
    de conexões, o apelido de 15 para 30, as chaves TLS (que não existem) e os
    caminhos. Saem o auth de 127.0.0.1 (o de operadores, com senha e
    can_flood) e o need_ident do auth *@*: sem identd, todo cliente cai fora."""

    familia = 'ircd-hybrid'
    pacote = 'ircd-hybrid'
    binario = '/usr/sbin/ircd-hybrid'

    def configura(self):
        with open(os.path.join(self.raiz, 'etc/ircd-hybrid/ircd.conf')) as f:
            texto = f.read()
        p = self.pasta
        # Comentários fora: as trocas abaixo valem só para as chaves vivas.
        texto = re.sub(r'/\*.*?\*/', '', texto, flags=re.S)
        texto = '\n'.join(l for l in texto.splitlines() if not l.lstrip().startswith(('#', '//')))
        texto = re.sub(r'\s*(rsa_private_key_file|tls_certificate_file|tls_dh_param_file)\s*=[^;]*;',
                       '', texto)
        texto = re.sub(r'listen \{.*?\};', 'listen {\n\thost = "127.0.0.1";\n\tport = %d;\n};'
                       % self.porta, texto, flags=re.S)
        texto = re.sub(r'auth \{[^}]*user = "\*@127\.0\.0\.1";.*?\};', '', texto, flags=re.S)
        texto = texto.replace('flags = need_ident;', '')
        texto = texto.replace('number_per_ip_local = 2;', 'number_per_ip_local = 1000;')
        texto = texto.replace('number_per_ip_global = 8;', 'number_per_ip_global = 1000;')
        texto = texto.replace('number_per_cidr = 16;', 'number_per_cidr = 1000;')
        texto = re.sub(r'(name = "users";.*?max_number = )100;', r'\g<1>1000;', texto, count=1, flags=re.S)
        texto = texto.replace('throttle_count = 1;', 'throttle_count = 1000;')
        texto = texto.replace('max_nick_length = 15;', 'max_nick_length = 30;')
        texto = re.sub(r'motd \{.*?\};', '', texto, flags=re.S)
        # enable_owner e enable_admin saíram do hybrid 8.2.43, e o erro de
        # sintaxe que elas dão descarta o resto do arquivo (modules, log).
        texto = re.sub(r'\s*enable_(owner|admin) = no;', '', texto)
        texto = texto.replace('/usr/lib/ircd-hybrid/modules', os.path.join(
            self.raiz, 'usr/lib/ircd-hybrid/modules'))
        texto = re.sub(r'name = "/var/log/ircd/', 'name = "%s/' % p, texto)
        texto = texto.replace('/var/cache/ircd-hybrid/', p + '/')
        self.conf = os.path.join(p, 'ircd.conf')
        _escreve(self.conf, texto)
        shutil.copy(os.path.join(self.raiz, 'etc/ircd-hybrid/ircd.motd'), p)

    def montagens(self):
        # Os módulos vêm de um caminho fixo no binário, não do bloco modules.
        return super().montagens() + [self.usr_por_cima()]

    def argumentos(self):
        p = self.pasta
        return ['-foreground', '-configfile', self.conf, '-pidfile', p + '/ircd.pid',
                '-logfile', p + '/ircd.log', '-klinefile', p + '/kline.db',
                '-dlinefile', p + '/dline.db', '-xlinefile', p + '/xline.db',
                '-resvfile', p + '/resv.db']


class IrcdIrcu(Servidor):
    """ircd-ircu (Undernet): o ircd.conf do pacote, com a Port em 127.0.0.1,
    o pid na pasta, NODNS, NICKLEN 30 e IPCHECK_CLONE_LIMIT (conexões por
    endereço) aberto. O flood (CLIENT_FLOOD) fica no padrão de fábrica, que o
    pacote não muda."""

    familia = 'ircd-ircu'
    pacote = 'ircd-ircu'
    binario = '/usr/sbin/ircd-ircu'

    def configura(self):
        with open(os.path.join(self.raiz, 'etc/ircd/ircd.conf')) as f:
            texto = f.read()
        p = self.pasta
        texto = '\n'.join(l for l in texto.splitlines() if not l.lstrip().startswith('#'))
        texto = re.sub(r'Port \{[^}]*\};', 'Port { port = %d; vhost = "127.0.0.1"; };'
                       % self.porta, texto)
        texto = texto.replace('features {', 'features {\n "PPATH" = "%s/ircd.pid";\n'
                              ' "NODNS" = "TRUE";\n "NICKLEN" = "30";\n "IPCHECK_CLONE_LIMIT" = "1000";\n' % p, 1)
        self.conf = os.path.join(p, 'ircd.conf')
        _escreve(self.conf, texto)
        shutil.copy(os.path.join(self.raiz, 'etc/ircd/ircd.motd'), p)

    def montagens(self):
        # O ircu confere que o próprio binário está no caminho de fábrica.
        return super().montagens() + [self.usr_por_cima()]

    def comando(self):
        # E não sobe com menos descritores que a máquina em que foi compilado:
        # veja limite_descritores.c.
        return ['env', 'LD_PRELOAD=' + compila_limite(self.cache)] + super().comando()

    # Passado o limite de descritores, o ircu do pacote ainda pede espaço de
    # apelidos numéricos para MAXCLIENTS = 1048548 clientes (a conta da
    # máquina em que foi compilado), mais que os 262144 do protocolo P10, e
    # sai ("MAXCLIENTS ... too large"): o pacote não sobe em máquina nenhuma.
    # Uma cópia do binário troca só essa constante, no mov que a passa a
    # SetYXXCapacity, por 4096. O ritmo não depende dela.
    CAPACIDADE_ORIGINAL = bytes.fromhex('bee4ff0f00')   # mov $0xfffe4,%esi
    CAPACIDADE_NOVA = bytes.fromhex('be00100000')       # mov $0x1000,%esi

    def executavel(self):
        original = super().executavel()
        copia = os.path.join(self.cache, 'ircd-ircu-capacidade-4096')
        if not os.path.exists(copia) or os.path.getmtime(copia) < os.path.getmtime(original):
            with open(original, 'rb') as f:
                dado = f.read()
            if dado.count(self.CAPACIDADE_ORIGINAL) != 1:
                raise ServidorIndisponivel('ircd-ircu: a constante MAXCLIENTS não está onde se '
                                           'esperava; o pacote mudou')
            with open(copia, 'wb') as f:
                f.write(dado.replace(self.CAPACIDADE_ORIGINAL, self.CAPACIDADE_NOVA))
            os.chmod(copia, 0o755)
        return copia

    def argumentos(self):
        return ['-n', '-d', self.pasta, '-f', self.conf]


class IrcdIrc2(Servidor):
    """ircd-irc2 (IRCnet): o ircd.conf do pacote, com a P-line na porta e em
    127.0.0.1 e, na Y-line da classe 1, o total e os limites por endereço
    abertos (o sendq fica). O resto
    dos caminhos é fixo no binário (veja o comentário do módulo). Sem o iauth
    (-s): ele só faria a consulta de ident."""

    familia = 'ircd-irc2'
    pacote = 'ircd-irc2'
    binario = '/usr/sbin/ircd'
    # Dez conexões do mesmo endereço em poucos segundos, e ele fecha as
    # seguintes sem mensagem; a 0,3 s entre elas ainda fecha algumas, a 0,5 s
    # nenhuma.
    intervalo_conexoes = 0.5

    def configura(self):
        with open(os.path.join(self.raiz, 'etc/ircd/ircd.conf')) as f:
            texto = f.read()
        p = self.pasta
        texto = texto.replace('P%%%%6667%', 'P%127.0.0.1%%%' + str(self.porta) + '%')
        texto = texto.replace('Y%1%90%%100%512000%5.5%100.100', 'Y%1%90%%1000%512000%1000.1000%1000.1000')
        for d in ('etc-cima/ircd', 'etc-trabalho', 'run/ircd', 'log/ircd'):
            os.makedirs(os.path.join(p, d), exist_ok=True)
        _escreve(os.path.join(p, 'etc-cima/ircd/ircd.conf'), texto)
        for nome in ('ircd.motd', 'ircd.m4'):
            shutil.copy(os.path.join(self.raiz, 'etc/ircd', nome), os.path.join(p, 'etc-cima/ircd'))
        shutil.copy(os.path.join(p, 'resolv.conf'), os.path.join(p, 'etc-cima/resolv.conf'))

    def montagens(self):
        p = self.pasta
        return ['mount -t overlay overlay -o lowerdir=/etc,upperdir=%s/etc-cima,workdir=%s/etc-trabalho /etc'
                % (p, p), 'mount --bind %s/run /run' % p, 'mount --bind %s/log /var/log' % p]

    def argumentos(self):
        return ['-t', '-s']


FAMILIAS = {c.familia: c for c in (NgIrcd, InspIrcd, IrcdHybrid, IrcdIrcu, IrcdIrc2)}


def linhas_registro(porta, apelido='olha', limite=15.0):
    """Registra um cliente e devolve as linhas até o fim do motd (376/422)."""
    s = socket.create_connection(('127.0.0.1', porta), timeout=limite)
    s.sendall(('NICK %s\r\nUSER %s 0 * :olha\r\n' % (apelido, apelido)).encode())
    dado, linhas, prazo = b'', [], time.monotonic() + limite
    try:
        while time.monotonic() < prazo:
            try:
                pedaco = s.recv(65536)
            except socket.timeout:
                break
            if not pedaco:
                break
            dado += pedaco
            *prontas, dado = dado.split(b'\r\n') if b'\r\n' in dado else ([], dado)
            for l in prontas:
                l = l.decode('utf-8', 'replace')
                linhas.append(l)
                if l.startswith('PING '):
                    s.sendall(('PONG ' + l[5:] + '\r\n').encode())
                if re.match(r':\S+ (376|422) ', l):
                    return linhas
    finally:
        s.close()
    return linhas


def main():
    nomes = sys.argv[1:] or list(FAMILIAS)
    for nome in nomes:
        try:
            with FAMILIAS[nome]() as s:
                linhas = linhas_registro(s.porta)
                print('%s (%s):' % (nome, s.pacote_deb))
                for l in linhas:
                    if re.match(r':\S+ (00[1-5]) ', l):
                        print('   ', l)
        except ServidorIndisponivel as e:
            print('%s: INDISPONÍVEL: %s' % (nome, e))


if __name__ == '__main__':
    main()
