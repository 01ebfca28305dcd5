"""Apoio dos testes do servidor de bate-papo local: o servidor de verdade,
pessoas roteirizadas com terminal UTF-8 e um robô roteirizado (bytes Latin-1).

Toda espera tem limite e termina por evento; nada fala com outro endereço que
não 127.0.0.1."""

import ctypes
import os
import re
import resource
import shutil
import socket
import subprocess
import tempfile
import threading
import time

from fixture import (LIMITE_PADRAO, _Coletor, _escala, _mostra, corta_linha, encerra,
                     espera_fechada, linha_de_comando, recebe_mais)


def executavel():
    exe = os.environ.get('SERVIDOR_LOCAL_EXE')
    if not exe:
        raise AssertionError('SERVIDOR_LOCAL_EXE não definida')
    return exe


def porta_com_a_seguinte_livre():
    """Uma porta livre cuja seguinte também está livre agora."""
    for _ in range(20):
        with socket.socket() as a, socket.socket() as b:
            a.bind(('127.0.0.1', 0))
            porta = a.getsockname()[1]
            try:
                b.bind(('127.0.0.1', porta + 1))
            except (OSError, OverflowError):
                continue
            return porta
    raise AssertionError('nenhum par de portas livres')


def _latin1(texto):
    return texto if isinstance(texto, bytes) else texto.encode('latin-1')


class ServidorLocal:
    """servidor-local com o protocolo mostrado (-v). Sala e senha (texto ou
    bytes, Latin-1 no arquivo) vão num .cfg temporário, como o do robô; a
    porta 0 dele faz o servidor escolher portas livres. descritores limita
    os arquivos abertos do processo (RLIMIT_NOFILE); herdados é quantos
    descritores ele recebe já abertos, que lhe tiram lugar sem que saiba."""

    def __init__(self, sala='praca', senha='segredo', porta_robo=0, porta_pessoas=None,
                 descritores=None, herdados=0):
        self.linha_cfg = b'127.0.0.1 %d %s %s\n' % (porta_robo, _latin1(sala), _latin1(senha))
        self.porta_pessoas_pedida = porta_pessoas
        self.descritores = descritores
        self.herdados = herdados
        self.conexoes = []

    def __enter__(self):
        self.pasta = tempfile.mkdtemp(prefix='servidor-local-')
        self.cfg = os.path.join(self.pasta, 'robo.cfg')
        with open(self.cfg, 'wb') as f:
            f.write(self.linha_cfg)
        self.argumentos = linha_de_comando(executavel(), '-v', '-c', self.cfg)
        if self.porta_pessoas_pedida is not None:
            self.argumentos.append(str(self.porta_pessoas_pedida))
        limite = None
        if self.descritores is not None:
            n = self.descritores
            limite = lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (n, n))  # noqa: E731
        ocupados = [os.open(os.devnull, os.O_RDONLY) for _ in range(self.herdados)]
        try:
            self.processo = subprocess.Popen(self.argumentos, stdin=subprocess.DEVNULL,
                                             stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                             preexec_fn=limite, pass_fds=ocupados)
        finally:
            for d in ocupados:
                os.close(d)
        windows = executavel().lower().endswith('.exe')
        self.saida = _Coletor(self.processo.stdout, windows)
        self.erro = _Coletor(self.processo.stderr, windows)
        try:
            self.espera_saida('pessoas em')
        except BaseException:
            self.__exit__()
            raise
        self.espera_saida('lugares')
        achado = re.search(rb'em 127\.0\.0\.1:(\d+); pessoas em 127\.0\.0\.1:(\d+); (\d+) lugares',
                           self.saida.dados)
        self.porta_robo, self.porta_pessoas = int(achado.group(1)), int(achado.group(2))
        self.lugares = int(achado.group(3))
        return self

    def __exit__(self, *erro):
        for c in self.conexoes:
            c.fecha()
        encerra(self.processo, self.saida, self.erro)
        shutil.rmtree(self.pasta, ignore_errors=True)
        return False

    def espera_saida(self, trecho, limite=LIMITE_PADRAO):
        """A saída padrão (UTF-8) passa a conter o trecho."""
        trecho = trecho.encode('utf-8')
        if not self.saida.espera(trecho, limite * _escala()):
            raise AssertionError('a saída do servidor não trouxe %r:\n%s\nerro: %s' % (
                trecho, self.saida.dados.decode('utf-8', 'replace'), _mostra(self.erro.dados)))

    def espera_sala_aberta(self, sala='praca'):
        """O robô entrou e já cumprimentou a sala: o que ele diz a quem
        entrar agora vem depois disso."""
        self.espera_saida('servidor-local: robô entrou')
        self.espera_saida('do robô:     %s Você é homem ou mulher? Tecle O ou A.' % sala)

    def vivo(self):
        return self.processo.poll() is None

    def conta_saida(self, trecho, pelo_menos=0, limite=LIMITE_PADRAO):
        """Quantas vezes o trecho aparece na saída padrão, depois de esperar
        (com limite) que apareça pelo menos `pelo_menos` vezes: o servidor
        escreve o registro antes de fechar um socket, mas a nossa leitura da
        saída dele pode vir depois de vermos o socket fechado."""
        trecho = trecho.encode('utf-8')
        prazo = time.monotonic() + limite * _escala()
        while self.saida.dados.count(trecho) < pelo_menos and time.monotonic() < prazo:
            time.sleep(0.02)
        return self.saida.dados.count(trecho)

    def tempo_de_processador(self):
        """Segundos de processador (usuário e sistema) gastos até agora."""
        with open('/proc/%d/stat' % self.processo.pid) as f:
            campos = f.read().rsplit(')', 1)[1].split()
        return (int(campos[11]) + int(campos[12])) / os.sysconf('SC_CLK_TCK')

    def socket_do_par(self, conexao):
        """Uma cópia do socket que o servidor tem para a nossa conexão, tirada
        do processo dele (pidfd_getfd, Linux 5.6); None se o sistema não deixa."""
        porta = conexao.s.getsockname()[1]
        inode = None
        with open('/proc/%d/net/tcp' % self.processo.pid) as f:
            for linha in f.readlines()[1:]:
                campos = linha.split()
                if int(campos[2].split(':')[1], 16) == porta and campos[9] != '0':
                    inode = campos[9]
        if inode is None:
            return None
        pasta = '/proc/%d/fd' % self.processo.pid
        for nome in os.listdir(pasta):
            try:
                alvo = os.readlink(os.path.join(pasta, nome))
            except OSError:
                continue
            if alvo == 'socket:[%s]' % inode:
                libc = ctypes.CDLL(None, use_errno=True)
                pidfd = libc.syscall(434, self.processo.pid, 0)     # pidfd_open
                if pidfd < 0:
                    return None
                copia = libc.syscall(438, pidfd, int(nome), 0)     # pidfd_getfd
                os.close(pidfd)
                return socket.socket(fileno=copia) if copia >= 0 else None
        return None

    def conexao(self):
        """Uma conexão na porta das pessoas que ainda não leu nada."""
        p = Pessoa(self.porta_pessoas)
        self.conexoes.append(p)
        return p

    def pessoa(self, apelido=None):
        p = self.conexao()
        p.linha('*** Bem-vindo')
        p.linha('*** Qual é o seu apelido?')
        if apelido is not None:
            p.diz(apelido)
            p.linha('*** Olá, %s!' % apelido)
        return p

    def robo(self, login=b'#bot praca segredo', recepcao=None):
        r = RoboRoteirizado(self.porta_robo, recepcao)
        self.conexoes.append(r)
        if login is not None:
            r.envia(login + b'\r\n')
        return r


class _Conexao:
    def __init__(self, porta, recepcao=None):
        # Um buffer de recepção pequeno pedido antes de conectar faz a janela
        # TCP pequena: um par que não lê enche logo o lado do servidor.
        self.s = socket.socket()
        if recepcao is not None:
            self.s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, recepcao)
        self.s.settimeout(LIMITE_PADRAO)
        self.s.connect(('127.0.0.1', porta))
        self.recebido = b''
        self.fechada = False

    def _recebe(self, prazo):
        return recebe_mais(self, self.s, prazo)

    def linha_bruta(self, limite=LIMITE_PADRAO):
        linha = corta_linha(self, time.monotonic() + limite * _escala())
        if linha is None:
            raise AssertionError('nenhuma linha completa chegou%s; pendente: %s' % (
                ' (conexão fechada)' if self.fechada else '', _mostra(self.recebido)))
        return linha

    def espera_fechamento(self, limite=LIMITE_PADRAO):
        if not espera_fechada(self, time.monotonic() + limite * _escala()):
            raise AssertionError('a conexão não foi fechada; pendente: %s' % _mostra(self.recebido))
        return self.recebido

    def envia(self, dados):
        self.s.sendall(dados)

    def fecha(self):
        self.s.close()
        self.fechada = True


class Pessoa(_Conexao):
    """Um terminal UTF-8: diz linhas e lê linhas como texto."""

    def diz(self, texto):
        self.envia(texto.encode('utf-8') + b'\n')

    def linha(self, comeco=None, limite=LIMITE_PADRAO):
        """A próxima linha; se comeco for dado, ela tem de começar assim."""
        bruta = self.linha_bruta(limite)
        texto = bruta.decode('utf-8')  # o servidor nunca manda UTF-8 inválido
        if comeco is not None and not texto.startswith(comeco):
            raise AssertionError('esperava %r..., chegou %r' % (comeco, texto))
        return texto


AVISO_RR = 'A qualquer momento tecle RR para ver os récordes ou DD para desistir'
PERGUNTA = 'Você é homem ou mulher? Tecle O ou A.'


class RoboRoteirizado(_Conexao):
    """O lado do robô, em bytes Latin-1."""

    def abre_sala(self, sala=b'praca'):
        """A sala chega e liga, e o robô a cumprimenta como o de verdade: o
        servidor conta esses dois textos, que não vão a ninguém."""
        self.linha(b'S+' + sala)
        self.linha(b'S=' + sala)
        for texto in (AVISO_RR, PERGUNTA):
            self.envia(sala + b' ' + texto.encode('latin-1') + b'\r\n')

    def linha(self, esperada=None, limite=LIMITE_PADRAO):
        chegou = self.linha_bruta(limite)
        if esperada is not None and chegou != esperada:
            raise AssertionError('esperava %r, chegou %r' % (esperada, chegou))
        return chegou


class Retardador:
    """Entre o robô (que liga aqui) e a porta do robô do servidor: o que o
    robô manda passa na hora; o que o servidor manda ao robô fica retido até
    solta(), e então vai de uma vez, como a um robô que demorou a ler."""

    def __init__(self, porta_servidor):
        self.porta_servidor = porta_servidor
        self.escuta = socket.socket()
        self.escuta.bind(('127.0.0.1', 0))
        self.escuta.listen(1)
        self.porta = self.escuta.getsockname()[1]
        self.robo = self.servidor = None
        self.retido = b''
        self.segura = True
        self.trava = threading.Condition()

    def aceita(self, limite=LIMITE_PADRAO):
        self.escuta.settimeout(limite * _escala())
        self.robo, _ = self.escuta.accept()
        self.servidor = socket.create_connection(('127.0.0.1', self.porta_servidor),
                                                 timeout=limite * _escala())
        for s in (self.robo, self.servidor):
            s.settimeout(None)
        threading.Thread(target=self._repassa, args=(self.robo, self.servidor, False),
                         daemon=True).start()
        threading.Thread(target=self._repassa, args=(self.servidor, self.robo, True),
                         daemon=True).start()

    def _repassa(self, de, para, ao_robo):
        while True:
            try:
                dados = de.recv(65536)
            except OSError:
                dados = b''
            if not dados:
                break
            with self.trava:
                if ao_robo and self.segura:
                    self.retido += dados
                    self.trava.notify_all()
                    continue
            try:
                para.sendall(dados)
            except OSError:
                break
        try:
            para.shutdown(socket.SHUT_WR)
        except OSError:
            pass

    def espera_retido(self, trecho, limite=LIMITE_PADRAO):
        """O que está retido passa a conter o trecho (bytes Latin-1)."""
        with self.trava:
            if not self.trava.wait_for(lambda: trecho in self.retido, limite * _escala()):
                raise AssertionError('não chegou ao retardador %r; retido: %r' % (trecho, self.retido))

    def solta(self):
        """Entrega ao robô o que estava retido; daí em diante nada espera."""
        with self.trava:
            self.segura = False
            dados, self.retido = self.retido, b''
            self.robo.sendall(dados)
        return dados

    def fecha(self):
        for s in (self.robo, self.servidor, self.escuta):
            if s is not None:
                # O shutdown acorda a linha que espera no recv; o close só, não.
                try:
                    s.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
                s.close()
