"""O início do processo: os quatro arquivos, a configuração, a entrada e cada falha."""

import datetime
import errno
import os
import re
import select
import socket
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from fixture import Robo, nome_arquivo, principal  # noqa: E402

CONECTADO = b'Conectado; programa ser\xe1 terminado se sala/senha incorreta.\n'
CONTAGEM = b'robo.txt: Ao todo 2 palavras\r\n'
SEM_PROBLEMA = b'Nenhum problema com a lista de palavras\r\n'
CONECTANDO = b'Conectando...\r\n'
SEM_CAMPOS = (b'A primeira linha do arquivo de configura\xe7\xe3o deve conter:\r\n'
              b'   endere\xe7o  porta  sala  senha\r\n')
COM_LANCADOR = bool(os.environ.get('ROBO_LANCADOR'))


def carimbo_recente():
    # Minutos desde 1601-01-01 no relógio local, um dia atrás: dentro dos 15
    # dias da tabela e nunca no futuro para o relógio do robô.
    return int((datetime.datetime.now() - datetime.datetime(1601, 1, 1)).total_seconds() // 60) - 1440


def texto_erro(numero):
    return os.strerror(numero).encode('latin-1')


def texto_perror(palavra, numero):
    """O que o perror escreve. Os textos de erro são do runtime de cada
    plataforma: sob um lançador (o build Windows) só a forma é conferida."""
    if COM_LANCADOR:
        return re.compile(re.escape(palavra + b': ') + b'[^\r\n]+\n\\Z')
    return palavra + b': ' + texto_erro(numero) + b'\n'


def porta_sem_ninguem():
    # Uma porta de 127.0.0.1 que acabou de ser liberada e em que ninguém escuta.
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.bind(('127.0.0.1', 0))
    porta = s.getsockname()[1]
    s.close()
    return porta


def ninguem_conectou(r):
    prontos, _, _ = select.select([r.servidor], [], [], 0)
    return not prontos


class TesteInicio(unittest.TestCase):

    def test_bom_inicio(self):
        recorde = b'%d 120 Ana' % carimbo_recente()
        with Robo(hi=recorde + b'\r\n') as r:
            r.entra()
            # Os recordes vêm antes da conexão, e cada linha aparece quando é
            # escrita: a saída já está lá com o processo ainda vivo.
            r.espera_saida(CONECTADO)
            self.assertEqual(r.saida, recorde + b'\n' + CONECTADO)
            self.assertEqual(r.log(), CONTAGEM + SEM_PROBLEMA + CONECTANDO)
            r.fecha_conexao()
            self.assertEqual(r.espera_fim(), 0)
            self.assertEqual(r.erro, b'')
            self.assertEqual(r.saida, recorde + b'\n' + CONECTADO)

    def test_configuracoes_aceitas(self):
        def cortada(p):
            # Só os primeiros 299 bytes são lidos: a senha perde o que passa deles.
            cfg = b'127.0.0.1 %d sala ' % p
            return cfg + b' ' * (299 - len(cfg) - 5) + b'senhaXYZW\n'
        # (configuração feita com a porta do servidor, sala, senha)
        casos = [
            (lambda p: b'  127.0.0.1   %d  sala1    segredo   quinta\r\n' % p, b'sala1', b'segredo'),
            # A senha na linha seguinte; o disco tem CR LF.
            (lambda p: b'127.0.0.1 %d sala1\r\nsegredo\r\n' % p, b'sala1', b'segredo'),
            # Só os 16 bits baixos da porta valem.
            (lambda p: b'127.0.0.1 %d sala senha\n' % (p + 65536), b'sala', b'senha'),
            (lambda p: b'127.0.0.1 %d sal\xe3o s\xeanha\n' % p, b'sal\xe3o', b's\xeanha'),
            (cortada, b'sala', b'senha'),
        ]
        for faz, sala, senha in casos:
            with Robo() as r:
                cfg = faz(r.porta)
                with self.subTest(cfg=cfg):
                    r.grava_arquivo('robo.cfg', cfg)
                    r.entra(sala, senha)
                    r.fecha_conexao()
                    self.assertEqual(r.espera_fim(), 0)
                    self.assertEqual(r.log(), CONTAGEM + SEM_PROBLEMA + CONECTANDO)

    def test_configuracao_cortada_antes_da_senha(self):
        with Robo() as r:
            cfg = b'127.0.0.1 %d sala' % r.porta
            r.grava_arquivo('robo.cfg', cfg + b' ' * (299 - len(cfg)) + b'senha\n')
            r.inicia()
            self.assertEqual(r.espera_fim(), 1)
            self.assertEqual(r.log(), CONTAGEM + SEM_PROBLEMA + SEM_CAMPOS)

    def test_falhas(self):
        sem_resolver = b'x' * 70 + b'.invalid'
        # (nome, preparação da pasta, log esperado, erro padrão esperado)
        casos = [
            ('log que não abre',
             lambda r: os.mkdir(os.path.join(r.pasta, 'robo.log')), None, b''),
            ('lista de palavras que não abre',
             lambda r: os.remove(os.path.join(r.pasta, 'robo.txt')),
             b'Abrindo arquivo robo.txt: ' + texto_erro(errno.ENOENT) + b'\r\n', b''),
            ('lista de palavras vazia',
             lambda r: r.grava_arquivo('robo.txt', b'# nada\n\n'),
             b'robo.txt: Ao todo 0 palavras\r\nDeve definir pelo menos uma palavra\r\n', b''),
            ('configuração que não abre',
             lambda r: os.remove(os.path.join(r.pasta, 'robo.cfg')),
             CONTAGEM + SEM_PROBLEMA + b'Abrindo arquivo robo.cfg: ' + texto_erro(errno.ENOENT) + b'\r\n', b''),
            ('senha vazia',
             lambda r: r.grava_arquivo('robo.cfg', b'servidor 4000 sala1\n'),
             CONTAGEM + SEM_PROBLEMA + SEM_CAMPOS, b''),
            ('configuração vazia',
             lambda r: r.grava_arquivo('robo.cfg', b''),
             CONTAGEM + SEM_PROBLEMA + SEM_CAMPOS, b''),
            # Um rótulo de mais de 63 bytes falha no próprio resolvedor, sem
            # consulta nenhuma sair da máquina.
            ('endereço que não resolve',
             lambda r: r.grava_arquivo('robo.cfg', sem_resolver + b' 4000 sala senha\n'),
             CONTAGEM + SEM_PROBLEMA + CONECTANDO, b''),
            ('conexão recusada',
             lambda r: r.grava_arquivo('robo.cfg', b'127.0.0.1 %d sala senha\n' % porta_sem_ninguem()),
             CONTAGEM + SEM_PROBLEMA + CONECTANDO,
             texto_perror(b'Conectando', errno.ECONNREFUSED)),
        ]
        if not COM_LANCADOR:
            # Uma pasta no lugar do arquivo abre mas não se lê (só em POSIX;
            # no Windows ela nem abre).
            casos.append(
                ('configuração que não se lê',
                 lambda r: (os.remove(os.path.join(r.pasta, 'robo.cfg')),
                            os.mkdir(os.path.join(r.pasta, 'robo.cfg'))),
                 CONTAGEM + SEM_PROBLEMA + b'Lendo arquivo arquivo robo.cfg: ' + texto_erro(errno.EISDIR) + b'\r\n',
                 b''))
        for nome, prepara, log, erro in casos:
            with self.subTest(nome):
                with Robo() as r:
                    prepara(r)
                    r.inicia()
                    self.assertEqual(r.espera_fim(), 1)
                    if log is not None:
                        self.assertEqual(r.log(), log)
                    if isinstance(erro, bytes):
                        self.assertEqual(r.erro, erro)
                    else:
                        self.assertRegex(r.erro, erro)
                    self.assertEqual(r.saida, b'')
                    self.assertTrue(ninguem_conectou(r))

    def test_nomes_de_arquivo(self):
        # O nome da cópia do executável escolhe os quatro arquivos.
        recorde = b'%d 7 Bia' % carimbo_recente()
        for nome in ('robo.teste', '.oculto', 'r' * 200 + '.x'):
            with self.subTest(nome=nome[:20]):
                with Robo(nome=nome, txt=b'gato\n', hi=recorde + b'\n') as r:
                    self.assertTrue(os.path.exists(os.path.join(r.pasta, nome_arquivo(nome, '.cfg'))))
                    r.entra()
                    r.espera_saida(CONECTADO)
                    r.fecha_conexao()
                    self.assertEqual(r.espera_fim(), 0)
                    txt = nome_arquivo(nome, '.txt').encode('latin-1')
                    self.assertEqual(r.log(), txt + b': Ao todo 1 palavra\r\n' + SEM_PROBLEMA + CONECTANDO)
                    self.assertEqual(r.saida, recorde + b'\n' + CONECTADO)


if __name__ == '__main__':
    principal()
