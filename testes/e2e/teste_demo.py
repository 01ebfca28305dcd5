"""A demonstração de um comando e o que ela copia de exemplos/: as listas de
palavras de exemplo são aceitas pelo robô, com a curta um jogo chega ao fim
e pontua, e "bash ferramentas/demo.sh" num clone limpo compila, sobe o
servidor e o robô, diz o tamanho do jogo e deixa um jogador jogar; o Ctrl-C
termina tudo o que ela iniciou, e o fim da entrada (Ctrl-D) também."""

import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from fixture import Robo, _Coletor, _escala, _mostra, principal  # noqa: E402
from teste_jogo import INSTRUCAO, Jogo  # noqa: E402

RAIZ = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))

# Compilar o clone limpo numa máquina lenta de dois núcleos, ao lado de outros
# testes, pode levar minutos. O limite do ctest para este arquivo
# (testes/CMakeLists.txt, 900 s) deixa ao resto da demonstração o que sobra
# depois deste, com folga.
LIMITE_COMPILACAO = 720


def le(caminho):
    with open(os.path.join(RAIZ, caminho), 'rb') as f:
        return f.read()


def linhas_de_comando_da_sessao(sessao):
    """As linhas de comando (bytes, NUL entre argumentos) de cada processo da sessão."""
    linhas = []
    for pid in filter(str.isdigit, os.listdir('/proc')):
        try:
            with open('/proc/%s/stat' % pid, 'rb') as f:
                # O nome entre parênteses pode ter brancos: conta-se depois dele.
                campos = f.read().rsplit(b')', 1)[1].split()
            if int(campos[3]) != sessao:
                continue
            with open('/proc/%s/cmdline' % pid, 'rb') as f:
                linhas.append(f.read())
        except (OSError, IndexError, ValueError):
            pass  # terminou no meio da leitura
    return linhas


def comandos_do_documento(documento, inicio):
    """As linhas de código de um documento (recuadas em quatro espaços) que
    começam por inicio, na ordem: os testes rodam o que a documentação manda
    rodar."""
    linhas = [l[4:] for l in le(documento).decode('utf-8').split('\n')
              if l.startswith('    ' + inicio)]
    if not linhas:
        raise AssertionError('%s não tem mais um comando que começa por %r' % (documento, inicio))
    return linhas


def entradas_de(lista):
    """As entradas de uma lista sem TAB: as linhas com texto que não são comentário."""
    return [l for l in lista.split(b'\n') if l.strip() and not l.lstrip().startswith(b'#')]


def nivel_final(entradas):
    """O menor nível L com L * 30 / 40 >= N: o fim de um jogo de N entradas."""
    return (40 * entradas + 29) // 30


def porta_livre():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


class TesteExemplos(unittest.TestCase):
    def test_lista_de_exemplo_aceita_pelo_robo(self):
        lista = le('exemplos/robo.txt')
        entradas = entradas_de(lista)
        self.assertGreaterEqual(len(entradas), 300)
        self.assertTrue(lista.startswith(b'#'))
        self.assertTrue(any(b'=' in e for e in entradas))
        self.assertTrue(any(b' ' in e.split(b'=')[0].strip() for e in entradas))
        # Latin-1 de fato, e do fácil ao difícil.
        self.assertIn(b'\xe7\xe3o', lista)
        media = lambda es: sum(len(e.split(b' ')[0]) for e in es) / len(es)  # noqa: E731
        self.assertLess(media(entradas[:30]), media(entradas[-30:]))

        with Robo(txt=lista) as r:
            r.entra()
            r.fecha_conexao()
            self.assertEqual(r.espera_fim(), 0)
            log = r.log().replace(b'\r\n', b'\n')  # o registro é texto: CR LF no disco
            self.assertIn(b'robo.txt: Ao todo %d palavras\n' % len(entradas), log)
            self.assertIn(b'Nenhum problema com a lista de palavras\n', log)

    def test_lista_curta_chega_aos_pontos(self):
        """A lista da demonstração: umas dezenas de entradas, aceitas pelo
        robô, e um jogo só de acertos pontua no nível que a demonstração
        anuncia, se passar de N segundos."""
        lista = le('exemplos/curta.txt')
        self.assertNotIn(b'\t', lista)
        n = len(entradas_de(lista))
        self.assertTrue(24 <= n <= 60, n)
        self.assertIn(b'\xe7\xe3o', lista)  # Latin-1
        with Robo(txt=lista) as r:
            j = Jogo(r)
            log = r.log().replace(b'\r\n', b'\n')
            self.assertIn(b'robo.txt: Ao todo %d palavras\nNenhum problema' % n, log)
            j.diz(b'o')
            j.linha(INSTRUCAO)
            mostrada = j.palavra()
            partida = int(time.time())
            for acerto in range(1, nivel_final(n) + 1):
                if acerto == nivel_final(n):
                    # O jogo só pontua se durar mais de N segundos inteiros.
                    while time.time() < partida + n + 1.1:
                        time.sleep(0.1)
                j.diz(mostrada)
                if acerto % 10 == 9:
                    self.assertTrue(j.linha().startswith(b'sala Aviso a todos: '))
                if acerto == nivel_final(n):
                    texto = j.linha()
                    self.assertRegex(texto, b'^ana Parab\xe9ns! Voc\xea fez [1-9][0-9]* pontos '
                                     b'e foi para a lista de recordistas\\.$')
                mostrada = j.palavra()
                self.assertNotIn(mostrada, (b'Errado;', b'Parab\xe9ns!'), acerto)
            self.assertRegex(r.le_arquivo('robo.hi'), b'^[0-9]+ [0-9]+ ana\r\n$')
            j.termina(self)

    def test_edicao_da_lista_com_o_iconv_de_doc_robo(self):
        """Ida e volta pelo UTF-8 devolve os mesmos bytes; um caractere que o
        Latin-1 não tem faz a volta falhar e deixa a lista como estava."""
        ida, volta = comandos_do_documento('doc/robo.md', 'iconv ')
        lista = le('exemplos/curta.txt')
        pasta = tempfile.mkdtemp(prefix='robo-iconv-')
        try:
            def roda(comando):
                return subprocess.run(['bash', '-c', comando], cwd=pasta,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

            caminho = lambda nome: os.path.join(pasta, nome)  # noqa: E731
            with open(caminho('robo.txt'), 'wb') as f:
                f.write(lista)
            self.assertEqual(roda(ida).returncode, 0)
            with open(caminho('robo-utf8.txt'), 'rb') as f:
                self.assertIn('coração'.encode('utf-8'), f.read())
            self.assertEqual(roda(volta).returncode, 0)
            with open(caminho('robo.txt'), 'rb') as f:
                self.assertEqual(f.read(), lista)

            with open(caminho('robo-utf8.txt'), 'ab') as f:
                f.write('euro €\n'.encode('utf-8'))
            falha = roda(volta)
            self.assertEqual(falha.returncode, 1)
            self.assertIn(b'illegal input sequence at position', falha.stderr)
            with open(caminho('robo.txt'), 'rb') as f:
                self.assertEqual(f.read(), lista)
        finally:
            shutil.rmtree(pasta, ignore_errors=True)

    def test_configuracao_de_exemplo_e_padrao_do_servidor(self):
        self.assertEqual(le('exemplos/robo.cfg'), b'127.0.0.1 4000 praca segredo\n')
        # As duas unidades reiniciam com qualquer status, depois de uma
        # espera: um robô que partiu antes do seu servidor (status 1) volta
        # quando ele volta, e uma ponte cuja configuração foi corrigida (ou
        # cuja porta do robô se soltou) também.
        for nome in ('exemplos/robo.service', 'exemplos/ponte-irc.service'):
            unidade = le(nome)
            for linha in (b'Restart=always', b'RestartSec=30'):
                self.assertIn(linha + b'\n', unidade, nome)
            self.assertNotIn(b'RestartPreventExitStatus', unidade, nome)
        # A ponte parte antes do robô que se liga a ela.
        self.assertIn(b'\nBefore=robo.service\n', le('exemplos/ponte-irc.service'))
        self.assertIn(b'ponte-irc.service', le('exemplos/robo.service').split(b'\nAfter=')[1].split(b'\n')[0])


class Demo:
    """Uma demonstração rodando como num terminal: a linha de comando dada a
    um bash, numa sessão própria (o Ctrl-C chega a todos), com entrada e
    saída por canos."""

    def __init__(self, fonte, comando):
        self.porta_pessoas = porta_livre()
        ambiente = dict(os.environ, DEMO_PORTA=str(porta_livre()),
                        DEMO_PORTA_PESSOAS=str(self.porta_pessoas))
        self.processo = subprocess.Popen(['bash', '-c', comando], cwd=fonte, env=ambiente,
                                         stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                         stderr=subprocess.STDOUT, start_new_session=True)
        self.saida = _Coletor(self.processo.stdout)

    def espera(self, padrao, limite=15):
        """Espera a saída casar com a expressão (bytes UTF-8); devolve o casamento."""
        expressao = re.compile(padrao.encode('utf-8'))
        prazo = time.monotonic() + limite * _escala()
        saida = self.saida
        with saida.condicao:
            while not expressao.search(saida.dados) and not saida.fim:
                resta = prazo - time.monotonic()
                if resta <= 0:
                    break
                saida.condicao.wait(resta)
            achado = expressao.search(saida.dados)
        if achado is None:
            raise AssertionError('a demonstração não mostrou %r:\n%s' % (
                padrao, saida.dados.decode('utf-8', 'replace')))
        return achado

    def diz(self, texto):
        self.processo.stdin.write(texto.encode('utf-8') + b'\n')
        self.processo.stdin.flush()

    def interrompe(self, caso):
        """O Ctrl-C do terminal; nada do que a demonstração iniciou sobrevive a ela."""
        os.killpg(self.processo.pid, signal.SIGINT)
        self.processo.wait(20 * _escala())
        self.saida.termina(5)
        with caso.assertRaises(ProcessLookupError):
            os.killpg(self.processo.pid, 0)

    def fecha(self):
        if self.processo.poll() is None:
            os.killpg(self.processo.pid, signal.SIGKILL)
            self.processo.wait()
        self.processo.stdin.close()
        self.processo.stdout.close()


@unittest.skipIf(os.environ.get('ROBO_LANCADOR'),
                 'a demonstração compila e roda o build Linux')
class TesteDemonstracao(unittest.TestCase):
    def test_demo_num_clone_limpo(self):
        clone = tempfile.mkdtemp(prefix='robo-demo-')
        try:
            fonte = os.path.join(clone, 'robo')
            shutil.copytree(RAIZ, fonte, ignore=shutil.ignore_patterns('build', '.git', '__pycache__'))
            self.joga(fonte)
            self.termina_com_a_entrada_fechada(fonte)
            self.joga_com_lista_do_gera_lista(fonte)
        finally:
            shutil.rmtree(clone, ignore_errors=True)

    def joga(self, fonte):
        demo = Demo(fonte, comandos_do_documento('README.md', 'bash ferramentas/demo.sh')[0])
        try:
            # Compilar é o que demora; depois disso tudo responde na hora.
            demo.espera('Qual é o seu apelido\\?', limite=LIMITE_COMPILACAO)
            # A tela diz com que lista se joga e quando o jogo pontua.
            n = len(entradas_de(le('exemplos/curta.txt')))
            demo.espera('Lista de palavras: exemplos/curta.txt, %d entradas. O jogo termina no nível %d '
                        '.*mais de %d segundos\\.' % (n, nivel_final(n), n))
            demo.diz('ana')
            demo.espera('Você é homem ou mulher\\? Tecle O ou A\\.')
            demo.diz('a')
            mostrada = demo.espera('para você\\.\r\n([^ \r\n]+)[^\r\n]*\r\n')
            demo.diz(mostrada.group(1).decode('utf-8'))
            demo.diz('rr')
            fim = demo.espera('Não há récordes\r\n')
            self.assertNotIn(b'Errado', demo.saida.dados[mostrada.end():fim.start()])

            # A senha da sala fica no arquivo, fora do ps de todo usuário.
            if os.path.isdir('/proc/self'):
                linhas = linhas_de_comando_da_sessao(demo.processo.pid)
                self.assertTrue(any(b'servidor-local\0' in l for l in linhas), linhas)
                for linha in linhas:
                    self.assertNotIn(b'segredo', linha)

            # Quem entrou de outro terminal (o nc do README) sabe do fim sem
            # precisar escrever nada.
            with socket.create_connection(('127.0.0.1', demo.porta_pessoas)) as outra:
                outra.settimeout(15 * _escala())
                outra.sendall(b'bia\n')
                recebido = b''
                while 'Olá, bia!'.encode() not in recebido:
                    pedaco = outra.recv(4096)
                    self.assertTrue(pedaco, recebido)
                    recebido += pedaco
                demo.interrompe(self)
                while True:
                    pedaco = outra.recv(4096)
                    if not pedaco:
                        break
                    recebido += pedaco
                self.assertIn('*** O servidor local foi encerrado; até a próxima.\r\n'.encode(),
                              recebido)
            log = os.path.join(fonte, 'build', 'demo', 'sala', 'robo.log')
            with open(log, 'rb') as f:
                self.assertIn(b'Nenhum problema com a lista de palavras\r\n', f.read())
        finally:
            demo.fecha()

    def termina_com_a_entrada_fechada(self, fonte):
        """O Ctrl-D na pergunta do apelido (ou a entrada fechada desde o
        começo, "< /dev/null"): a demonstração sai sozinha, sem entrar na sala
        com um apelido que era o comando /sair."""
        demo = Demo(fonte, comandos_do_documento('README.md', 'bash ferramentas/demo.sh')[0])
        try:
            demo.processo.stdin.close()
            demo.espera('Qual é o seu apelido\\?', limite=LIMITE_COMPILACAO)
            demo.espera('\\*\\*\\* Até logo\\.')
            self.assertEqual(demo.processo.wait(20 * _escala()), 0)
            demo.saida.termina(5)
            self.assertNotIn('Olá, /sair'.encode(), demo.saida.dados)
            with self.assertRaises(ProcessLookupError):
                os.killpg(demo.processo.pid, 0)
        finally:
            demo.fecha()

    def joga_com_lista_do_gera_lista(self, fonte):
        """Os comandos de doc/gera-lista.md que fazem uma lista com o gera-lista que a
        demonstração compilou e jogam com ela (DEMO_LISTA)."""
        if not os.path.exists('/usr/share/dict/brazilian'):
            print('sem /usr/share/dict/brazilian (pacote wbrazilian): a demonstração com o '
                  'gera-lista fica de fora', file=sys.stderr)
            return
        faz, joga = comandos_do_documento('doc/gera-lista.md', 'build/demo/ferramentas/gera-lista ')[0], \
            comandos_do_documento('doc/gera-lista.md', 'DEMO_LISTA=')[0]
        feita = subprocess.run(['bash', '-c', faz], cwd=fonte, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE)
        self.assertEqual(feita.returncode, 0, feita.stderr)
        caminho = joga.split('=', 1)[1].split(' ', 1)[0]
        with open(os.path.join(fonte, caminho), 'rb') as f:
            n = len(entradas_de(f.read()))
        demo = Demo(fonte, joga)
        try:
            demo.espera('Lista de palavras: %s, %d entradas. O jogo termina no nível %d ' % (
                re.escape(caminho), n, nivel_final(n)), limite=LIMITE_COMPILACAO)
            demo.espera('Qual é o seu apelido\\?')
            demo.interrompe(self)
        finally:
            demo.fecha()


if __name__ == '__main__':
    principal()
