"""Apoio dos testes da ponte IRC: um ngIRCd de verdade em 127.0.0.1 com a
configuração que o teste escreve, a ponte, pessoas feitas de pequenos
clientes IRC e o robô de verdade (o Robo do fixture, ligado à ponte).

Toda espera tem limite e termina por evento; nada fala com outro endereço
que não 127.0.0.1."""

import os
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import time

from fixture import LIMITE_PADRAO, _Coletor, _escala, _mostra, com_lancador, encerra, linha_de_comando

AVISO_RR = 'A qualquer momento tecle RR para ver os récordes ou DD para desistir'
PERGUNTA = 'Você é homem ou mulher? Tecle O ou A.'
INSTRUCAO = 'Escreva para mim todas as palavras que eu escrever para você.'


def cumprimento_da_sala(sala=b'digitacao'):
    """O que o robô de verdade manda à sala quando o jogo dela liga. Num
    canal onde se responde em privado a ponte liga o jogo antes de contar
    quem está lá, e esse cumprimento da sala vazia não vai a ninguém: um robô
    de roteiro que fala à sala manda-o primeiro, como o de verdade."""
    return b''.join(b'%s %s\r\n' % (sala, t.encode('latin-1')) for t in (AVISO_RR, PERGUNTA))


def ngircd():
    return shutil.which('ngircd') or next(
        (c for c in ('/usr/sbin/ngircd', '/usr/local/sbin/ngircd') if os.path.exists(c)), None)


def ponte_exe():
    exe = os.environ.get('PONTE_IRC_EXE')
    if not exe:
        raise AssertionError('PONTE_IRC_EXE não definida')
    return exe


def porta_livre():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def espera_porta(porta, limite=LIMITE_PADRAO):
    prazo = time.monotonic() + limite * _escala()
    while time.monotonic() < prazo:
        try:
            socket.create_connection(('127.0.0.1', porta), timeout=1).close()
            return
        except OSError:
            time.sleep(0.05)
    raise AssertionError('ninguém escuta em %d' % porta)


def faz_autoridade(pasta, nomes=('DNS:localhost',)):
    """Uma autoridade certificadora e o certificado do servidor assinado por
    ela, tudo feito aqui com o openssl. Devolve (ca, certificado, chave)."""
    def roda(*argumentos):
        subprocess.run(['openssl'] + list(argumentos), cwd=pasta, check=True,
                       stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
    roda('req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '2', '-subj', '/CN=Teste CA',
         '-keyout', 'ca.key', '-out', 'ca.pem')
    roda('req', '-newkey', 'rsa:2048', '-nodes', '-subj', '/CN=localhost',
         '-keyout', 'servidor.key', '-out', 'servidor.csr')
    with open(os.path.join(pasta, 'ext.cnf'), 'w') as f:
        f.write('subjectAltName=%s\n' % ','.join(nomes))
    roda('x509', '-req', '-in', 'servidor.csr', '-CA', 'ca.pem', '-CAkey', 'ca.key',
         '-CAcreateserial', '-days', '2', '-extfile', 'ext.cnf', '-out', 'servidor.pem')
    return tuple(os.path.join(pasta, n) for n in ('ca.pem', 'servidor.pem', 'servidor.key'))


class NgIrcd:
    """Um ngIRCd em primeiro plano (-n), só em 127.0.0.1, com os limites de
    ritmo de fábrica. tls=(certificado, chave) abre também uma porta TLS."""

    # A isenção de um cliente só (doc/isencao.md): o operador da ponte, só
    # para o apelido dela, que ao entrar se dá o +F e larga o +o.
    OPERADOR = '[Operator]\n\tName = ponte\n\tPassword = isencao\n\tMask = robo!*@*\n'

    def __init__(self, tls=None, porta=None, maximo=100, isencao=False, extra='', nome='irc.teste'):
        self.extra = extra
        self.nome = nome
        self.porta = porta or porta_livre()
        self.tls = tls
        self.porta_tls = porta_livre() if tls else None
        self.processo = None
        self.maximo = maximo
        self.isencao = isencao

    @staticmethod
    def chaves_isencao():
        return {'oper-nome': 'ponte', 'oper-senha': 'isencao', 'oper-modos': '+F-o'}

    def __enter__(self):
        self.pasta = tempfile.mkdtemp(prefix='ngircd-')
        self.conf = os.path.join(self.pasta, 'ngircd.conf')
        texto = ('[Global]\n\tName = %s\n\tInfo = teste\n\tListen = 127.0.0.1\n'
                 '\tPorts = %d\n\tPidFile = %s\n\tMotdPhrase = ola\n'
                 '[Limits]\n\tMaxConnectionsIP = %d\n\tMaxNickLength = 30\n'
                 '\tPingTimeout = 120\n\tPongTimeout = 20\n\tMaxJoins = 20\n'
                 '[Options]\n\tPAM = no\n\tIdent = no\n\tDNS = no\n'
                 % (self.nome, self.porta, os.path.join(self.pasta, 'ngircd.pid'), self.maximo))
        if self.isencao:
            texto += self.OPERADOR
        texto += self.extra
        if self.tls:
            texto += '[SSL]\n\tCertFile = %s\n\tKeyFile = %s\n\tPorts = %d\n' % (
                self.tls[0], self.tls[1], self.porta_tls)
        with open(self.conf, 'w') as f:
            f.write(texto)
        # O ngIRCd iniciado como root troca para nobody: os arquivos têm de
        # ser legíveis por ele.
        os.chmod(self.pasta, 0o755)
        for nome in os.listdir(self.pasta):
            os.chmod(os.path.join(self.pasta, nome), 0o644)
        self.inicia()
        return self

    def inicia(self):
        self.processo = subprocess.Popen([ngircd(), '-n', '-f', self.conf],
                                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                         stderr=subprocess.DEVNULL)
        espera_porta(self.porta)
        if self.tls:
            espera_porta(self.porta_tls)

    def para(self):
        if self.processo is not None and self.processo.poll() is None:
            self.processo.kill()
            self.processo.wait()

    def __exit__(self, *erro):
        self.para()
        shutil.rmtree(self.pasta, ignore_errors=True)
        return False


def inspircd():
    binario = shutil.which('inspircd') or '/usr/sbin/inspircd'
    if os.path.exists(binario) and os.path.exists('/etc/inspircd/inspircd.conf'):
        return binario
    return None


class InspIrcd:
    """Um InspIRCd em primeiro plano, só em 127.0.0.1: o inspircd.conf do
    pacote, com o <connect> de fábrica (threshold, recvq, commandrate e o
    fakelag padrão), mudados só os limites por endereço, os caminhos e a
    busca do nome reverso (o servidor de nomes da máquina é outro endereço)."""

    # A isenção de um cliente só (doc/isencao.md): uma classe de conexão
    # antes da de fábrica, que só vale para quem manda a senha dela.
    CLASSE = ('<connect name="ponte" allow="*" password="isencao" threshold="1000" commandrate="1000000" '
              'fakelag="no" recvq="65536" softsendq="65536" hardsendq="1048576" timeout="60" pingfreq="120" '
              'localmax="1000" globalmax="1000" resolvehostnames="no">\n')

    def __init__(self, maximo=1000, isencao=False, extra=''):
        self.extra = extra
        self.porta = porta_livre()
        self.processo = None
        self.maximo = maximo
        self.isencao = isencao

    @staticmethod
    def chaves_isencao():
        return {'senha-servidor': 'isencao'}

    def __enter__(self):
        self.pasta = tempfile.mkdtemp(prefix='inspircd-')
        p = self.pasta
        with open('/etc/inspircd/inspircd.conf') as f:
            texto = f.read()
        texto = re.sub(r'(<bind address="127\.0\.0\.1" port=")6667"', r'\g<1>%d"' % self.porta, texto)
        texto = texto.replace('localmax="3"', 'localmax="%d"' % self.maximo).replace(
            'globalmax="3"', 'globalmax="%d" resolvehostnames="no"' % self.maximo)
        if self.isencao:
            texto = texto.replace('<connect allow="*"', self.CLASSE + '<connect allow="*"', 1)
        texto = texto.replace('/etc/inspircd/inspircd.motd', os.path.join(p, 'inspircd.motd'))
        texto = texto.replace('/var/run/inspircd/inspircd.pid', os.path.join(p, 'inspircd.pid'))
        texto += '\n<path configdir="%s" datadir="%s" logdir="%s" runtimedir="%s">\n' % (p, p, p, p)
        texto += self.extra
        self.conf = os.path.join(p, 'inspircd.conf')
        with open(self.conf, 'w') as f:
            f.write(texto)
        shutil.copy('/etc/inspircd/inspircd.motd', p)
        self.inicia()
        return self

    def inicia(self):
        argumentos = [inspircd(), '--config', self.conf, '--nofork', '--nopid']
        if os.geteuid() == 0:
            argumentos.append('--runasroot')
        self.processo = subprocess.Popen(argumentos, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                         stderr=subprocess.DEVNULL)
        espera_porta(self.porta)

    def para(self):
        if self.processo is not None and self.processo.poll() is None:
            self.processo.kill()
            self.processo.wait()

    def __exit__(self, *erro):
        self.para()
        shutil.rmtree(self.pasta, ignore_errors=True)
        return False


class Ponte:
    """ponte-irc -v com a configuração dada (chave -> valor; canais numa
    lista). A porta do robô é escolhida pela ponte (robo-porta = 0)."""

    def __init__(self, irc, canais=('#digitacao',), extra=None, porta=None):
        self.linhas = {
            'servidor': '127.0.0.1', 'porta': str(porta or irc.porta), 'tls': 'nao',
            'apelido': 'robo', 'apelidos-reserva': 'robo_ robo__',
            'robo-porta': '0', 'robo-sala': 'praca', 'robo-senha': 'segredo',
            'reconexao-minima': '1', 'reconexao-maxima': '2', 'volta-kick': '2',
        }
        self.linhas.update(extra or {})
        self.canais = list(canais)
        self.processo = None

    def __enter__(self):
        self.pasta = tempfile.mkdtemp(prefix='ponte-irc-')
        self.conf = os.path.join(self.pasta, 'ponte.conf')
        with open(self.conf, 'w', encoding='utf-8') as f:
            for chave, valor in self.linhas.items():
                if valor is not None:
                    f.write('%s = %s\n' % (chave, valor))
            for canal in self.canais:
                f.write('canal = %s\n' % canal)
        os.chmod(self.conf, 0o600)
        self.processo = subprocess.Popen(linha_de_comando(ponte_exe(), '-v', '-c', self.conf),
                                         cwd=self.pasta, stdin=subprocess.DEVNULL,
                                         stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        windows = ponte_exe().lower().endswith('.exe')
        self.saida = _Coletor(self.processo.stdout, windows)
        self.erro = _Coletor(self.processo.stderr, windows)
        self.espera_saida('robô em 127.0.0.1:')
        self.porta_robo = int(re.search(rb'rob\xc3\xb4 em 127\.0\.0\.1:(\d+)', self.saida.dados).group(1))
        return self

    def cfg_robo(self, sala=b'praca', senha=b'segredo'):
        return b'127.0.0.1 %d %s %s\n' % (self.porta_robo, sala, senha)

    def espera_saida(self, trecho, limite=LIMITE_PADRAO, depois=0):
        """A saída (UTF-8) passa a conter o trecho a partir do byte depois."""
        trecho = trecho.encode('utf-8')
        prazo = time.monotonic() + limite * _escala()
        while time.monotonic() < prazo:
            if trecho in self.saida.dados[depois:]:
                return
            if self.processo.poll() is not None and self.saida.fim:
                break
            self.saida.espera(b'\x00nunca', 0.05)
        raise AssertionError('a saída da ponte não trouxe %r:\n%s\nerro: %s' % (
            trecho, self.saida.dados.decode('utf-8', 'replace')[-6000:], _mostra(self.erro.dados)))

    def marca(self):
        return len(self.saida.dados)

    def termina(self, limite=LIMITE_PADRAO):
        # No Windows o pedido é o Ctrl-C do console (sob o wine, SIGINT).
        self.processo.send_signal(signal.SIGINT if com_lancador() else signal.SIGTERM)
        return self.processo.wait(limite * _escala())

    def __exit__(self, *erro):
        encerra(self.processo, self.saida, self.erro)
        shutil.rmtree(self.pasta, ignore_errors=True)
        return False


class Mensagem:
    def __init__(self, linha):
        self.bruta = linha
        texto = linha
        self.origem = b''
        if texto.startswith(b':'):
            self.origem, _, texto = texto[1:].partition(b' ')
        self.apelido = self.origem.split(b'!')[0]
        if b' :' in texto:
            antes, _, final = texto.partition(b' :')
            partes = antes.split() + [final]
        else:
            partes = texto.split()
        self.comando = partes[0] if partes else b''
        self.parametros = partes[1:]

    def __repr__(self):
        return repr(self.bruta)


def pedacos_para(linha, apelido):
    """Os textos de uma linha do robô num canal que são para o apelido (ou
    para todos): desfeitas as junções " | ". O "apelido: " vem uma vez para
    cada sequência de textos da mesma pessoa, e um texto sem ele é de quem
    veio antes na linha; "Aviso a todos" e o que vem antes de qualquer
    apelido são para todos."""
    meus = []
    dono = None
    for pedaco in linha.split(' | '):
        if pedaco.startswith('Aviso a todos'):
            dono = None
        else:
            m = re.match(r'^([^ ]+): (.*)$', pedaco, re.S)
            if m:
                dono, pedaco = m.group(1), m.group(2)
        if dono is None or dono == apelido:
            meus.append(pedaco)
    return meus


class PessoaIrc:
    """Um cliente IRC mínimo: registra-se, entra em canais, fala e espera o
    que chega, respondendo aos PINGs. Os textos são UTF-8."""

    def __init__(self, irc, apelido, porta=None, senha=None):
        self.apelido = apelido
        self.s = socket.create_connection(('127.0.0.1', porta or irc.porta), timeout=LIMITE_PADRAO)
        self.recebido = b''
        self.fila = []
        if senha is not None:
            self.manda('PASS %s' % senha)
        self.manda('NICK %s' % apelido)
        self.manda('USER %s 0 * :pessoa de teste' % apelido)
        self.espera(lambda m: m.comando == b'001')

    def manda(self, linha):
        self.s.sendall(linha.encode('utf-8') + b'\r\n')

    def manda_bytes(self, dados):
        self.s.sendall(dados + b'\r\n')

    def diz(self, alvo, texto):
        self.manda('PRIVMSG %s :%s' % (alvo, texto))

    def entra(self, canal):
        self.manda('JOIN %s' % canal)
        self.espera(lambda m: m.comando == b'366' and m.parametros[1].lower() == canal.encode().lower())

    def _proxima(self, prazo):
        while b'\r\n' not in self.recebido:
            resta = prazo - time.monotonic()
            if resta <= 0:
                return None
            self.s.settimeout(resta)
            try:
                pedaco = self.s.recv(65536)
            except socket.timeout:
                return None
            except OSError:
                pedaco = b''
            if not pedaco:
                return None
            self.recebido += pedaco
        linha, self.recebido = self.recebido.split(b'\r\n', 1)
        m = Mensagem(linha)
        if m.comando == b'PING':
            self.s.sendall(b'PONG :' + (m.parametros[0] if m.parametros else b'') + b'\r\n')
        return m

    def espera(self, condicao, limite=LIMITE_PADRAO):
        """A primeira mensagem (já recebida ou nova) que satisfaz a condição;
        as outras ficam guardadas."""
        for i, m in enumerate(self.fila):
            if condicao(m):
                del self.fila[i]
                return m
        prazo = time.monotonic() + limite * _escala()
        while True:
            m = self._proxima(prazo)
            if m is None:
                raise AssertionError('%s não recebeu o esperado; guardado: %s' % (
                    self.apelido, _mostra(repr(self.fila[-30:]).encode())))
            if condicao(m):
                return m
            self.fila.append(m)

    def fala_do_robo(self, comeco='', ponte='robo', limite=LIMITE_PADRAO):
        """O próximo texto que o robô mandou a esta pessoa, por qualquer
        caminho (NOTICE, privado ou o canal com "apelido: "), desfeitas as
        junções " | ". Textos para a sala também contam."""
        while True:
            if getattr(self, 'pedacos', None):
                texto = self.pedacos.pop(0)
                if texto.startswith(comeco):
                    return texto
                raise AssertionError('%s esperava %r..., chegou %r' % (self.apelido, comeco, texto))
            m = self.espera(lambda m: m.comando in (b'NOTICE', b'PRIVMSG') and
                            m.apelido.lower() == ponte.encode().lower(), limite)
            texto = m.parametros[-1].decode('utf-8')
            if m.parametros[0].startswith(b'#'):
                self.pedacos = pedacos_para(texto, self.apelido)
            else:
                self.pedacos = texto.split(' | ')

    def fecha(self):
        try:
            self.s.close()
        except OSError:
            pass
