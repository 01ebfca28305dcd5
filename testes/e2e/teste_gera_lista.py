"""O gera-lista ponta a ponta: as listas que ele faz, do dicionário Debian e
de dicionários pequenos, são aceitas pelo robô de verdade sem problema no
registro, vêm em Latin-1 na ordem da nota de doc/gera-lista.md, e cada erro dá uma
mensagem clara, status 1 e nada gravado pela metade."""

import os
import re
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from fixture import Robo, _escala, linha_de_comando, principal  # noqa: E402

DICIONARIO = '/usr/share/dict/brazilian'
TEM_DICIONARIO = os.path.isfile(DICIONARIO)
SEM_DICIONARIO = ('o dicionário %s não está instalado (apt-get install wbrazilian); '
                  'os testes com ele ficam de fora' % DICIONARIO)
TAMANHO_PADRAO = 150


# O do mesmo build que o robô: sob o build Windows, gera-lista.exe pelo
# mesmo lançador, que escreve no terminal em modo texto (CR LF).
EXE = os.environ.get('GERA_LISTA_EXE')
WINDOWS = bool(EXE) and EXE.lower().endswith('.exe')
SEM_EXE = unittest.skipUnless(EXE, 'gera-lista não compilado (GERA_LISTA_EXE não definida)')

VOGAIS = set('aeiouy\xe0\xe1\xe2\xe3\xe4\xe8\xe9\xea\xeb\xec\xed\xee\xef'
             '\xf2\xf3\xf4\xf5\xf6\xf9\xfa\xfb\xfc')


def nota(palavra):
    """A nota de dificuldade como doc/gera-lista.md a descreve (palavra em Latin-1)."""
    p = palavra.decode('latin-1')
    total = 0
    for i, c in enumerate(p):
        total += 2
        if ord(c) >= 0xC0:
            total += 3
        if c in 'kwy':
            total += 2
        if c in 'xzq':
            total += 1
        if c == '-':
            total += 2
        if (i > 0 and c != '-' and p[i - 1] != '-' and c not in VOGAIS and p[i - 1] not in VOGAIS
                and p[i - 1] + c not in ('ch', 'lh', 'nh', 'rr', 'ss')):
            total += 2
    return total


def gera(pasta, *argumentos, destino='robo.txt'):
    caminho = os.path.join(pasta, destino)
    feito = subprocess.run(linha_de_comando(EXE, *argumentos, caminho), stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120 * _escala())
    if WINDOWS:
        feito.stdout = feito.stdout.replace(b'\r\n', b'\n')
        feito.stderr = feito.stderr.replace(b'\r\n', b'\n')
    return feito, caminho


def entradas(lista):
    """As entradas como o robô as lê: sem comentários nem linhas vazias."""
    linhas = lista.replace(b'\r\n', b'\n').split(b'\n')
    return [l for l in linhas if l and not l.startswith(b'#')]


class Base(unittest.TestCase):
    def setUp(self):
        self.pasta = tempfile.mkdtemp(prefix='gera-lista-')

    def tearDown(self):
        subprocess.run(['rm', '-rf', self.pasta])

    def dicionario(self, linhas):
        caminho = os.path.join(self.pasta, 'dicionario')
        with open(caminho, 'wb') as f:
            f.write(b'\n'.join(linhas) + b'\n')
        return caminho

    def aceita_pelo_robo(self, lista):
        """O robô carrega a lista sem problema no registro e mostra, no
        começo do jogo, uma das 30 primeiras entradas."""
        n = len(entradas(lista))
        with Robo(txt=lista) as r:
            r.entra()
            esperado = (b'robo.txt: Ao todo %d palavra%s\nNenhum problema com a lista de palavras\n'
                        b'Conectando...\n' % (n, b'' if n == 1 else b's'))
            self.assertEqual(r.log().replace(b'\r\n', b'\n'), esperado)
            r.envia(b'S+sala\r\nU+sala ana\r\nS=sala\r\n')
            r.espera_linha()
            r.espera_linha()
            r.envia(b'Umsala ana a\r\n')
            r.espera_linha()
            mostrada = r.espera_linha()
            self.assertIn(mostrada[4:].rstrip(b' '), entradas(lista)[:30])
            r.fecha_conexao()
            self.assertEqual(r.espera_fim(), 0)


@SEM_EXE
class TesteDicionarioPequeno(Base):
    # UTF-8 e Latin-1 na mesma lista, linha a linha; maçã vem duas vezes.
    LINHAS = [b'ma\xc3\xa7\xc3\xa3', b'caf\xe9', b'Casa', b'DNA', b'km', b'mp3', b'bem-te-vi',
              b'ma\xe7\xe3', b'p\xc3\xa9', b'casa', b'\xc5\x93uvre', b'ni\xc3\xb1o', b'']

    def test_fica_o_que_o_robo_julga_em_latin1_e_na_ordem_da_nota(self):
        feito, caminho = gera(self.pasta, '-n', '5', '-d', self.dicionario(self.LINHAS))
        self.assertEqual(feito.returncode, 0, feito.stderr)
        with open(caminho, 'rb') as f:
            lista = f.read()
        self.assertEqual(entradas(lista), [b'p\xe9', b'casa', b'caf\xe9', b'ma\xe7\xe3', b'bem-te-vi'])
        self.assertTrue(lista.startswith(b'# gera-lista: 5 palavras'))
        self.assertIn(b'1 repetidas', feito.stdout)
        self.assertEqual(os.listdir(self.pasta), ['dicionario', 'robo.txt'])
        self.aceita_pelo_robo(lista)

    def test_fins_de_linha_cr_lf_e_cr_sozinho(self):
        caminho = os.path.join(self.pasta, 'dicionario')
        with open(caminho, 'wb') as f:
            f.write(b'casa\r\np\xe9\rbola\r\n')
        feito, destino = gera(self.pasta, '-n', '3', '-d', caminho)
        self.assertEqual(feito.returncode, 0, feito.stderr)
        with open(destino, 'rb') as f:
            self.assertEqual(entradas(f.read()), [b'p\xe9', b'bola', b'casa'])

    def test_n_maior_que_o_dicionario_diz_quantas_ha_e_nao_mexe_no_destino(self):
        dicionario = self.dicionario(self.LINHAS)
        antiga = os.path.join(self.pasta, 'robo.txt')
        with open(antiga, 'wb') as f:
            f.write(b'antiga\n')
        feito, _ = gera(self.pasta, '-n', '6', '-d', dicionario)
        self.assertEqual(feito.returncode, 1)
        self.assertIn('tem só 5 palavras que servem; peça no máximo -n 5'.encode(), feito.stderr)
        # Notas de 7 (pé) a 22 (bem-te-vi): o terço fácil vai de 7 a 11.
        feito, _ = gera(self.pasta, '-n', '4', '--faceis', '-d', dicionario)
        self.assertEqual(feito.returncode, 1)
        self.assertIn('tem 5 palavras que servem, 3 delas na faixa 0-33% (notas de 7 a 11); '
                      'peça no máximo -n 3'.encode(), feito.stderr)
        with open(antiga, 'rb') as f:
            self.assertEqual(f.read(), b'antiga\n')
        self.assertEqual(sorted(os.listdir(self.pasta)), ['dicionario', 'robo.txt'])

    def test_entrada_que_falta_ou_nao_se_le(self):
        # Uma pasta no lugar do dicionário: o Linux a abre e falha na
        # leitura; o Windows nem a abre.
        pasta = 'não consigo %s o dicionário' % ('abrir' if WINDOWS else 'ler')
        for dicionario, mensagem in ((os.path.join(self.pasta, 'nao-ha'), 'não consigo abrir o dicionário'),
                                     (self.pasta, pasta)):
            feito, _ = gera(self.pasta, '-d', dicionario)
            self.assertEqual(feito.returncode, 1, dicionario)
            self.assertIn(mensagem.encode(), feito.stderr)
            self.assertIn(dicionario.encode(), feito.stderr)
        self.assertEqual(os.listdir(self.pasta), [])
        feito, _ = gera(self.pasta, '-d', self.dicionario([b'Casa', b'DNA']))
        self.assertEqual(feito.returncode, 1)
        self.assertIn('não tem nenhuma palavra que sirva'.encode(), feito.stderr)

    def test_saida_que_nao_se_grava_nao_deixa_nada_pela_metade(self):
        dicionario = self.dicionario(self.LINHAS)
        # Numa pasta que não existe, o temporário nem abre; sobre uma pasta,
        # a troca final falha e o temporário some.
        os.mkdir(os.path.join(self.pasta, 'pasta'))
        for destino in ('nao-ha/robo.txt', 'pasta'):
            feito, caminho = gera(self.pasta, '-n', '3', '-d', dicionario, destino=destino)
            self.assertEqual(feito.returncode, 1, destino)
            self.assertIn('não consigo gravar'.encode(), feito.stderr)
        self.assertEqual(sorted(os.listdir(self.pasta)), ['dicionario', 'pasta'])
        self.assertEqual(os.listdir(os.path.join(self.pasta, 'pasta')), [])

    def test_argumentos_invalidos(self):
        for argumentos in (['-n', '0'], ['-n', 'x'], ['--faixa', '50-20'], ['--faixa', '0-101'],
                           ['--semente', '-1'], ['--outra']):
            feito, _ = gera(self.pasta, *argumentos)
            self.assertEqual(feito.returncode, 2, argumentos)
            self.assertIn('argumento inválido'.encode(), feito.stderr)
        # Duas escolhas da faixa juntas: erro, não vale a última.
        for argumentos in (['--faceis', '--dificeis'], ['--dificeis', '--faceis'],
                           ['--faixa', '10-20', '--faceis'], ['--faceis', '--faixa', '0-50']):
            feito, caminho = gera(self.pasta, *argumentos)
            self.assertEqual(feito.returncode, 2, argumentos)
            self.assertIn('escolhem ambas a faixa; use só uma'.encode(), feito.stderr)
            self.assertIn(b'uso:', feito.stderr)
            self.assertFalse(os.path.exists(caminho))


@SEM_EXE
@unittest.skipUnless(TEM_DICIONARIO, SEM_DICIONARIO)
class TesteDicionarioDebian(Base):
    def confere(self, lista, n):
        palavras = entradas(lista)
        self.assertEqual(len(palavras), n)
        # Latin-1, só minúsculas: nenhum byte de maiúscula acentuada, que é
        # onde começa toda letra acentuada em UTF-8.
        self.assertFalse(any(0xC0 <= b <= 0xDE for b in lista))
        self.assertTrue(any(b >= 0xE0 for b in lista), 'sem palavras acentuadas')
        notas = [nota(p) for p in palavras]
        self.assertEqual(notas, sorted(notas))
        self.assertEqual(len(set(p.lower() for p in palavras)), n)
        return notas

    def test_padrao_300_e_30000_sao_aceitas_pelo_robo(self):
        for argumentos, n in (([], TAMANHO_PADRAO), (['-n', '300'], 300), (['-n', '30000'], 30000)):
            feito, caminho = gera(self.pasta, *argumentos)
            self.assertEqual(feito.returncode, 0, feito.stderr)
            with open(caminho, 'rb') as f:
                lista = f.read()
            notas = self.confere(lista, n)
            # Espalhada pela escala toda: da menor nota do dicionário à
            # maior, sem pular notas.
            escala = re.search(rb'notas de (\d+) a (\d+)\n', feito.stdout)
            self.assertEqual((notas[0], notas[-1]), (int(escala.group(1)), int(escala.group(2))))
            distintas = sorted(set(notas))
            self.assertLessEqual(max(b - a for a, b in zip(distintas, distintas[1:])), 2)
            self.aceita_pelo_robo(lista)

    def test_faixas_e_sementes(self):
        listas = {}
        for nome, argumentos in (('faceis', ['--faceis']), ('dificeis', ['--dificeis']),
                                 ('tudo', []), ('de-novo', []), ('outra', ['--semente', '2'])):
            feito, caminho = gera(self.pasta, '-n', '300', *argumentos, destino=nome)
            self.assertEqual(feito.returncode, 0, feito.stderr)
            with open(caminho, 'rb') as f:
                listas[nome] = f.read()
        self.assertEqual(listas['tudo'], listas['de-novo'])
        self.assertNotEqual(entradas(listas['tudo']), entradas(listas['outra']))
        faceis = self.confere(listas['faceis'], 300)
        dificeis = self.confere(listas['dificeis'], 300)
        tudo = self.confere(listas['tudo'], 300)
        # A faixa toda vai do começo das fáceis ao fim das difíceis.
        self.assertLessEqual(faceis[-1], dificeis[0])
        self.assertLessEqual(tudo[0], faceis[-1])
        self.assertGreaterEqual(tudo[-1], dificeis[0])

    def test_o_que_fica_do_dicionario(self):
        feito, _ = gera(self.pasta, '-n', '1')
        self.assertEqual(feito.returncode, 0, feito.stderr)
        total = int(re.search(rb'servem (\d+) palavras', feito.stdout).group(1))
        # Pedindo todas, a lista é o dicionário inteiro que fica.
        feito, caminho = gera(self.pasta, '-n', str(total))
        self.assertEqual(feito.returncode, 0, feito.stderr)
        with open(caminho, 'rb') as f:
            palavras = entradas(f.read())
        self.assertEqual(len(palavras), total)
        ficam = set(palavras)
        self.assertEqual(len(ficam), total)
        for palavra, fica in (('casa', True), ('ação', True), ('tranqüilizassem', True),
                              ('à', True), ('e', True), ('é', True), ('hardware', True),
                              ('Abade', False), ('Ávila', False), ('McDonald', False),
                              ('DNA', False), ('HTTP', False), ('d', False), ('s', False),
                              ('etc', False)):
            self.assertEqual(palavra.encode('latin-1') in ficam, fica, palavra)
        self.assertFalse(any(p[:1].upper() == p[:1] and p[:1].isalpha() for p in palavras))

if __name__ == '__main__':
    if not TEM_DICIONARIO:
        print('gera-lista: ' + SEM_DICIONARIO, file=sys.stderr)
    principal()
