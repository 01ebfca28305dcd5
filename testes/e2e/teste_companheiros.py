"""O que todo companheiro responde sem ler configuração nem abrir porta
(--versao e --ajuda), e a conferência da ponte (ponte-irc --testa): cada
arquivo ruim diz o arquivo, a linha ou a chave e o que está errado, com
status 1; um bom diz "configuração válida", com status 0, e nada disso abre
porta nem fala com a rede além do nome do servidor."""

import os
import re
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from fixture import _escala, linha_de_comando, principal  # noqa: E402

RAIZ = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))


def exe(variavel):
    return os.environ.get(variavel)


def roda(programa, *argumentos, pasta=None):
    """O programa do build sob teste (sob o build Windows, pelo lançador);
    a saída de um .exe, em modo texto, volta com LF."""
    feito = subprocess.run(linha_de_comando(programa, *argumentos), cwd=pasta or tempfile.gettempdir(),
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=30 * _escala())
    if programa.lower().endswith('.exe'):
        feito.stdout = feito.stdout.replace(b'\r\n', b'\n')
        feito.stderr = feito.stderr.replace(b'\r\n', b'\n')
    return feito


def versao_do_changelog():
    with open(os.path.join(RAIZ, 'pacote', 'changelog'), encoding='utf-8') as f:
        return re.match(r'robo \(([^)]+)\)', f.readline()).group(1)


BOA = '''servidor = 127.0.0.1
porta = 6667
tls = nao
apelido = digitabot
canal = #digitacao entrada=canal respostas=canal
robo-sala = praca
robo-senha = outra-senha
'''


class TesteVersaoEAjuda(unittest.TestCase):
    def test_cada_companheiro_diz_a_versao_e_a_ajuda(self):
        versao = versao_do_changelog()
        for variavel, nome in (('PONTE_IRC_EXE', 'ponte-irc'), ('SERVIDOR_LOCAL_EXE', 'servidor-local'),
                               ('GERA_LISTA_EXE', 'gera-lista'), ('JOGADOR_EXE', 'jogador')):
            programa = exe(variavel)
            if not programa:
                print('sem %s: %s fica de fora' % (variavel, nome), file=sys.stderr)
                continue
            with self.subTest(programa=nome):
                # Numa pasta sem configuração nenhuma: nada é lido.
                pasta = tempfile.mkdtemp(prefix='versao-')
                r = roda(programa, '--versao', pasta=pasta)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stdout.decode('utf-8'), '%s %s\n' % (nome, versao))
                r = roda(programa, '--ajuda', pasta=pasta)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertIn(b'uso: ' + nome.encode(), r.stdout + r.stderr)
                self.assertEqual(os.listdir(pasta), [])


@unittest.skipUnless(exe('PONTE_IRC_EXE'), 'ponte-irc não compilada (PONTE_IRC_EXE não definida)')
class TesteConferencia(unittest.TestCase):
    def setUp(self):
        self.pasta = tempfile.mkdtemp(prefix='ponte-testa-')

    def conf(self, texto, nome='ponte.conf'):
        caminho = os.path.join(self.pasta, nome)
        with open(caminho, 'w', encoding='utf-8') as f:
            f.write(texto)
        os.chmod(caminho, 0o600)
        return caminho

    def testa(self, *argumentos):
        return roda(exe('PONTE_IRC_EXE'), '--testa', *argumentos, pasta=self.pasta)

    def test_arquivo_bom_e_valido(self):
        caminho = self.conf(BOA)
        r = self.testa(caminho)
        self.assertEqual(r.returncode, 0, r.stderr)
        saida = r.stdout.decode('utf-8')
        self.assertIn('%s: configuração válida' % caminho, saida)
        self.assertIn('IRC em 127.0.0.1:6667', saida)
        self.assertNotIn('outra-senha', saida + r.stderr.decode('utf-8'))
        # Sem arquivo, o padrão: ponte.conf na pasta corrente.
        r = self.testa()
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(b'ponte.conf: configura\xc3\xa7\xc3\xa3o v\xc3\xa1lida', r.stdout)

    def test_cada_arquivo_ruim_diz_o_que_esta_errado(self):
        casos = [
            (BOA + 'cor = azul\n', ':8: chave desconhecida: cor'),
            (BOA + 'porta = 6668\n', ':8: chave repetida: porta'),
            (BOA.replace('porta = 6667', 'porta = seis'), ':2: valor inválido para porta'),
            (BOA.replace('robo-senha = outra-senha\n', ''), ': falta robo-senha'),
            (BOA.replace('servidor = 127.0.0.1', 'servidor = nao-existe.invalid'),
             ': servidor: não achei o endereço de nao-existe.invalid'),
            (BOA.replace('tls = nao', 'tls = sim\nca = /nao/existe.pem'),
             ':4: não consigo ler o arquivo da autoridade'),
        ]
        for texto, esperado in casos:
            with self.subTest(esperado=esperado):
                caminho = self.conf(texto)
                r = self.testa(caminho)
                self.assertEqual(r.returncode, 1, r.stdout)
                self.assertIn(caminho + esperado, r.stderr.decode('utf-8'))
                self.assertNotIn(b'v\xc3\xa1lida', r.stdout)
        r = self.testa(os.path.join(self.pasta, 'nao-existe.conf'))
        self.assertEqual(r.returncode, 1)
        self.assertIn(b'nao-existe.conf: n\xc3\xa3o consigo ler', r.stderr)

    def test_origem_e_o_arquivo_que_as_mensagens_mandam_editar(self):
        # Sob o systemd, -c lê a cópia da credencial; o que se edita é o de --origem.
        copia = self.conf(BOA + 'cor = azul\n', nome='copia.conf')
        r = roda(exe('PONTE_IRC_EXE'), '-c', copia, '--origem', '/etc/ponte-irc/ponte.conf', pasta=self.pasta)
        self.assertEqual(r.returncode, 1)
        self.assertIn(b'/etc/ponte-irc/ponte.conf:8: chave desconhecida: cor', r.stderr)
        self.assertNotIn(copia.encode(), r.stderr)


if __name__ == '__main__':
    principal()
