"""Apoio dos testes do servidor de bate-papo local: o servidor de verdade,
pessoas roteirizadas com terminal UTF-8 e um robô roteirizado (bytes Latin-1).

Toda espera tem limite e termina por evento; nada fala com outro endereço que
não 127.0.0.1."""

import os
import re
import shutil
import socket
import subprocess
import tempfile
import time

from fixture import (LIMITE_PADRAO, _Coletor, _escala, _mostra, corta_linha, encerra,
                     espera_fechada, recebe_mais)


def executavel():
    exe = os.environ.get('SERVIDOR_LOCAL_EXE')
    if not exe:
        raise AssertionError('SERVIDOR_LOCAL_EXE não definida')
    return exe


def _latin1(texto):
    return texto if isinstance(texto, bytes) else texto.encode('latin-1')


class ServidorLocal:
    """servidor-local com o protocolo mostrado (-v). Sala e senha (texto ou
    bytes, Latin-1 no arquivo) vão num .cfg temporário, como o do robô; a
    porta 0 dele faz o servidor escolher portas livres."""

    def __init__(self, sala='praca', senha='segredo', porta_robo=0, porta_pessoas=None):
        self.linha_cfg = b'127.0.0.1 %d %s %s\n' % (porta_robo, _latin1(sala), _latin1(senha))
        self.porta_pessoas_pedida = porta_pessoas
        self.conexoes = []

    def __enter__(self):
        self.pasta = tempfile.mkdtemp(prefix='servidor-local-')
        self.cfg = os.path.join(self.pasta, 'robo.cfg')
        with open(self.cfg, 'wb') as f:
            f.write(self.linha_cfg)
        self.argumentos = [executavel(), '-v', '-c', self.cfg]
        if self.porta_pessoas_pedida is not None:
            self.argumentos.append(str(self.porta_pessoas_pedida))
        self.processo = subprocess.Popen(self.argumentos, stdin=subprocess.DEVNULL,
                                         stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.saida = _Coletor(self.processo.stdout)
        self.erro = _Coletor(self.processo.stderr)
        try:
            self.espera_saida('pessoas em')
        except BaseException:
            self.__exit__()
            raise
        achado = re.search(rb'em 127\.0\.0\.1:(\d+); pessoas em 127\.0\.0\.1:(\d+)',
                           self.saida.dados)
        self.porta_robo, self.porta_pessoas = int(achado.group(1)), int(achado.group(2))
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
        """O robô entrou e já abriu a sala: quem entrar agora recebe só as
        boas-vindas do jogador, não as da sala inteira."""
        self.espera_saida('servidor-local: robô entrou')
        self.espera_saida('do robô:     %s Você é homem ou mulher? Tecle O ou A.' % sala)

    def vivo(self):
        return self.processo.poll() is None

    def pessoa(self, apelido=None):
        p = Pessoa(self.porta_pessoas)
        self.conexoes.append(p)
        p.linha('*** Bem-vindo')
        p.linha('*** Qual é o seu apelido?')
        if apelido is not None:
            p.diz(apelido)
            p.linha('*** Olá, %s!' % apelido)
        return p

    def robo(self, login=b'#bot praca segredo'):
        r = RoboRoteirizado(self.porta_robo)
        self.conexoes.append(r)
        if login is not None:
            r.envia(login + b'\r\n')
        return r


class _Conexao:
    def __init__(self, porta):
        self.s = socket.create_connection(('127.0.0.1', porta), timeout=LIMITE_PADRAO)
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


class RoboRoteirizado(_Conexao):
    """O lado do robô, em bytes Latin-1."""

    def linha(self, esperada=None, limite=LIMITE_PADRAO):
        chegou = self.linha_bruta(limite)
        if esperada is not None and chegou != esperada:
            raise AssertionError('esperava %r, chegou %r' % (esperada, chegou))
        return chegou
