"""O cliente de console (jogador) ponta a ponta: num terminal de verdade (um
pty; sob o wine, o console do wine sobre ele), contra o servidor local e o
robô de verdade, joga até a pontuação com os acentos intactos nas duas
direções. Com ARQUIVO_WINDOWS (o ZIP do build Windows), desempacota o
arquivo e joga pelo próprio jogar.cmd dele, sob o cmd do wine."""

import os
import pty
import random
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import tty
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(__file__))
from fixture import (LIMITE_PADRAO, Robo, _escala, _mostra, com_lancador,  # noqa: E402
                     espera_jogo_de_mais_de_um_segundo, linha_de_comando, principal,
                     segundos_possiveis)
from servidor_local import ServidorLocal, porta_com_a_seguinte_livre  # noqa: E402

JOGADOR = os.environ.get('JOGADOR_EXE')
ARQUIVO = os.environ.get('ARQUIVO_WINDOWS')
RAIZ = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

PERGUNTA = 'Você é homem ou mulher? Tecle O ou A.'
INSTRUCAO = 'Escreva para mim todas as palavras que eu escrever para você.'

# Doze entradas acentuadas: o jogo termina no nível 16 (16 * 30 / 40 = 12).
ENTRADAS = ['ação AÇÃO Ação', 'coração', 'pão', 'maçã = fruta', 'café', 'avó',
            'árvore ÁRVORE', 'lâmpada', 'ônibus', 'pêssego', 'xícara = de chá', 'açúcar']
LISTA = ('\n'.join(ENTRADAS) + '\n').encode('latin-1')

# O console do wine redesenha a linha em edição com sequências de controle.
CONTROLE = re.compile(rb'\x1b\[[0-9;?]*[A-Za-z]')


class Terminal:
    """Um programa num pty: o que se tecla vai como teclas (Enter é CR), o
    que ele mostra volta em linhas de texto. O eco do que se teclou, que o
    terminal mostra antes de o programa ler a linha, sai da conta."""

    def __init__(self, argumentos, cwd=None):
        mestre, escravo = pty.openpty()
        if com_lancador():
            # O console do wine põe o terminal em modo cru quando sobe; antes
            # disso o modo de linhas trocaria o Enter (CR) por LF, que para
            # o console não é Enter. Cru desde o começo, o CR chega como CR.
            tty.setraw(escravo)
        ambiente = dict(os.environ, LANG='C.UTF-8')
        self.processo = subprocess.Popen(argumentos, cwd=cwd, stdin=escravo, stdout=escravo,
                                         stderr=escravo, env=ambiente, start_new_session=True)
        os.close(escravo)
        self.mestre = mestre
        self.bruto = b''
        self.lido = 0
        self.ecos = []
        self.fim = False

    def _le(self, prazo):
        resta = prazo - time.monotonic()
        if self.fim or resta <= 0:
            return False
        prontos, _, _ = select.select([self.mestre], [], [], resta)
        if not prontos:
            return False
        try:
            pedaco = os.read(self.mestre, 65536)
        except OSError:
            pedaco = b''
        if not pedaco:
            self.fim = True
            return False
        self.bruto += pedaco
        return True

    def linha(self, comeco=None, limite=LIMITE_PADRAO):
        """A próxima linha que o programa mostrou; se comeco for dado, ela
        tem de começar assim."""
        prazo = time.monotonic() + limite * _escala()
        while True:
            fim = self.bruto.find(b'\n', self.lido)
            if fim < 0:
                if not self._le(prazo) and (self.fim or time.monotonic() >= prazo):
                    raise AssertionError('nenhuma linha chegou; até aqui: %s' % _mostra(self.bruto[-3000:]))
                continue
            bruta = self.bruto[self.lido:fim]
            self.lido = fim + 1
            texto = CONTROLE.sub(b'', bruta).replace(b'\r', b'').decode('utf-8')
            if not texto:
                continue
            if self.ecos and texto == self.ecos[0]:
                self.ecos.pop(0)
                continue
            if comeco is not None and not texto.startswith(comeco):
                raise AssertionError('esperava %r..., chegou %r' % (comeco, texto))
            return texto

    def ate(self, comeco, limite=LIMITE_PADRAO):
        """Pula linhas até uma que comece assim, e a devolve."""
        prazo = time.monotonic() + limite * _escala()
        while True:
            texto = self.linha(limite=max(0.0, prazo - time.monotonic()) / _escala())
            if texto.startswith(comeco):
                return texto

    def tecla(self, texto):
        self.ecos.append(texto)
        os.write(self.mestre, texto.encode('utf-8') + b'\r')

    def espera_fim(self, limite=LIMITE_PADRAO):
        return self.processo.wait(limite * _escala())

    def fecha(self):
        if self.processo.poll() is None:
            os.killpg(self.processo.pid, signal.SIGKILL)
            self.processo.wait()
        os.close(self.mestre)


def joga_ate_a_pontuacao(teste, terminal, entradas):
    """Do gênero à pontuação, respondendo certo (a primeira palavra de cada
    entrada, uma vez em maiúsculas, outra não); a última resposta espera o
    relógio do robô passar de N segundos, para que o jogo pontue. Devolve a
    linha da pontuação e os segundos que o jogo pode ter durado."""
    # Cada palavra que o robô mostra vem das entradas, com os acentos: um
    # caractere estragado no caminho não estaria entre elas.
    palavras = {p for e in entradas for p in e.split(' ') if p}
    finais = (4 * len(entradas) + 2) // 3
    antes = time.time()
    terminal.tecla('a')
    terminal.linha(INSTRUCAO)
    partida = (antes, time.time())
    palavra = terminal.linha()
    for resposta in range(1, finais + 1):
        teste.assertLessEqual(set(palavra.split()), palavras, palavra)
        if resposta == finais:
            espera_jogo_de_mais_de_um_segundo(int(partida[1]) + len(entradas) - 1)
            antes = time.time()
        escrita = palavra.split(' ')[0]
        terminal.tecla(escrita.upper() if resposta % 2 else escrita)
        palavra = terminal.linha()
        while palavra.startswith('Aviso a todos: '):
            palavra = terminal.linha()
        teste.assertNotIn('Errado', palavra)
    teste.assertTrue(palavra.startswith('Parabéns! Você fez '), palavra)
    return palavra, segundos_possiveis(partida, (antes, time.time()))


def confere_pontos(teste, texto, possiveis, entradas):
    """Os pontos de um jogo sem erro, de S segundos, com as contas inteiras
    do robô: (40 * N / 30) * 10000 / S (cada erro somaria 5 a S)."""
    pontos = re.match(r'Parabéns! Você fez (\d+) pontos', texto)
    teste.assertIsNotNone(pontos, texto)
    teste.assertGreater(min(possiveis), len(entradas))
    nivel = 40 * len(entradas) // 30
    teste.assertIn(int(pontos.group(1)), [nivel * 10000 // s for s in possiveis])


@unittest.skipUnless(JOGADOR and os.environ.get('SERVIDOR_LOCAL_EXE'),
                     'jogador ou servidor-local não compilados (JOGADOR_EXE, SERVIDOR_LOCAL_EXE)')
class TesteJogador(unittest.TestCase):
    def test_joga_ate_a_pontuacao_com_acentos(self):
        with ServidorLocal() as srv, Robo(txt=LISTA, cfg=b'127.0.0.1 %d praca segredo\n' % srv.porta_robo) as r:
            r.inicia()
            srv.espera_sala_aberta()
            terminal = Terminal(linha_de_comando(JOGADOR, str(srv.porta_pessoas)))
            try:
                self.joga_pelo_jogador(srv, terminal)
            except AssertionError as falha:
                # O que o servidor viu diz se a linha teclada chegou a ele.
                raise AssertionError('%s\nservidor: %s' % (falha, _mostra(srv.saida.dados[-3000:]))) from None
            finally:
                terminal.fecha()
            srv.processo.kill()
            self.assertEqual(r.espera_fim(), 0)

    def joga_pelo_jogador(self, srv, terminal):
        """Do apelido à pontuação e ao /sair, pelo terminal do jogador."""
        terminal.linha('*** Bem-vindo')
        terminal.linha('*** Qual é o seu apelido?')
        terminal.tecla('Zé')
        terminal.linha('*** Olá, Zé!')
        terminal.linha('A qualquer momento tecle RR para ver os récordes')
        terminal.linha(PERGUNTA)
        srv.espera_saida('para o robô: U+praca Zé\n')
        texto, possiveis = joga_ate_a_pontuacao(self, terminal, ENTRADAS)
        confere_pontos(self, texto, possiveis, ENTRADAS)
        terminal.tecla('/sair')
        terminal.ate('*** Até logo, Zé.')
        terminal.linha('*** conexão encerrada')
        self.assertEqual(terminal.espera_fim(), 0)

    def test_fim_do_teclado_sai_da_sala(self):
        # O Ctrl-D (Linux) ou o Ctrl-Z (Windows) vale como /sair. Pela
        # entrada num cano: sem terminal, os bytes passam como estão.
        with ServidorLocal() as srv:
            feito = subprocess.run(linha_de_comando(JOGADOR, str(srv.porta_pessoas)),
                                   input='Zé\n/quem\n'.encode('utf-8'), capture_output=True,
                                   timeout=LIMITE_PADRAO * _escala())
            self.assertEqual(feito.returncode, 0, feito.stderr)
            linhas = feito.stdout.replace(b'\r', b'').decode('utf-8').split('\n')
            for comeco in ('*** Olá, Zé!', '*** Na sala praca: Zé; o robô não está.',
                           '*** Até logo, Zé.', '*** conexão encerrada'):
                self.assertTrue(any(l.startswith(comeco) for l in linhas), (comeco, linhas))

    def test_argumentos_e_servidor_ausente(self):
        with socket.socket() as livre:
            livre.bind(('127.0.0.1', 0))
            porta = livre.getsockname()[1]
        casos = [
            (['--versao'], 0, 'jogador ', 'saida'),
            (['--ajuda'], 0, 'uso: jogador', 'saida'),
            (['-h'], 0, 'uso: jogador', 'saida'),
            (['--help!'], 2, 'argumento inválido: --help!', 'erro'),
            (['0'], 2, 'argumento inválido: 0', 'erro'),
            (['4001', '4002'], 2, 'argumento inválido: 4002', 'erro'),
            (['-e', 'nao.existe.invalid', '4001'], 2, 'endereço desconhecido', 'erro'),
            # O motivo com o texto de sempre, também no Windows, cujo runtime
            # não conhece os erros de socket.
            ([str(porta)], 1, 'não consigo me ligar a 127.0.0.1:%d (Connection refused)' % porta, 'erro'),
        ]
        for argumentos, status, trecho, onde in casos:
            feito = subprocess.run(linha_de_comando(JOGADOR, *argumentos), stdin=subprocess.DEVNULL,
                                   capture_output=True, timeout=LIMITE_PADRAO * _escala())
            self.assertEqual(feito.returncode, status, argumentos)
            texto = (feito.stdout if onde == 'saida' else feito.stderr).decode('utf-8')
            self.assertIn(trecho, texto, argumentos)


def porta_fora_das_efemeras():
    """Uma porta livre, com a seguinte também livre, abaixo da faixa de onde
    o sistema tira as portas de saída: o jogar.cmd precisa de portas fixas
    no robo.cfg, e os outros testes, que rodam junto, abrem conexões o tempo
    todo; uma delas não toma a porta entre a escolha e o servidor subir."""
    for _ in range(50):
        porta = random.randrange(20000, 30000)
        with socket.socket() as a, socket.socket() as b:
            try:
                a.bind(('127.0.0.1', porta))
                b.bind(('127.0.0.1', porta + 1))
            except OSError:
                continue
            return porta
    return porta_com_a_seguinte_livre()


def processos_com(trecho):
    """Os processos cuja linha de comando contém trecho (bytes, uma
    expressão regular: sob o wine os argumentos vêm separados por espaço)."""
    achados = []
    for nome in os.listdir('/proc'):
        if not nome.isdigit():
            continue
        try:
            with open('/proc/%s/cmdline' % nome, 'rb') as f:
                if re.search(trecho, f.read()):
                    achados.append(int(nome))
        except OSError:
            pass
    return achados


CONTEUDO = ['LEIA-ME.txt', 'curta.txt', 'gera-lista.exe', 'jogador.exe', 'jogar.cmd', 'ponte-irc.exe',
            'ponte.conf', 'robo.cfg', 'robo.exe', 'robo.txt', 'servidor-local.exe']


@unittest.skipUnless(ARQUIVO and com_lancador(), 'sem o arquivo Windows (ARQUIVO_WINDOWS) e o wine')
class TesteArquivo(unittest.TestCase):
    def setUp(self):
        self.pasta = tempfile.mkdtemp(prefix='arquivo-windows-')
        with zipfile.ZipFile(ARQUIVO) as z:
            z.extractall(self.pasta)
        pastas = os.listdir(self.pasta)
        self.assertEqual(len(pastas), 1, pastas)
        self.raiz = os.path.join(self.pasta, pastas[0])

    def tearDown(self):
        shutil.rmtree(self.pasta, ignore_errors=True)

    def test_o_que_vem_no_arquivo(self):
        self.assertEqual(sorted(os.listdir(self.raiz)), CONTEUDO)
        # Os textos em CR LF (o cmd e o Bloco de Notas), com os bytes dos
        # exemplos: as listas continuam Latin-1.
        for nome in ('robo.cfg', 'robo.txt', 'curta.txt'):
            with open(os.path.join(self.raiz, nome), 'rb') as f:
                texto = f.read()
            with open(os.path.join(RAIZ, 'exemplos', nome), 'rb') as f:
                self.assertEqual(texto, f.read().replace(b'\n', b'\r\n'), nome)
        for nome in ('jogar.cmd', 'LEIA-ME.txt', 'ponte.conf'):
            with open(os.path.join(self.raiz, nome), 'rb') as f:
                texto = f.read()
            self.assertEqual(texto.count(b'\n'), texto.count(b'\r\n'), nome)
        # O exemplo da ponte com os caminhos e conselhos do Windows.
        with open(os.path.join(self.raiz, 'ponte.conf'), 'rb') as f:
            exemplo = f.read()
        self.assertIn(b'# ca = C:\\robo\\autoridade.pem\r\n', exemplo)
        self.assertIn(b'ponte-irc.exe --testa ponte.conf', exemplo)
        for linux in (b'/etc/', b'chmod', b'man '):
            self.assertNotIn(linux, exemplo)

    def test_jogar_cmd_joga_ate_a_pontuacao_com_acentos(self):
        # O jogar.cmd só copia o robo.cfg se a pasta do jogo não tem um: o
        # teste põe lá o seu, com portas livres.
        jogo = os.path.join(self.raiz, 'jogo')
        os.mkdir(jogo)
        porta = porta_fora_das_efemeras()
        with open(os.path.join(jogo, 'robo.cfg'), 'wb') as f:
            f.write(b'127.0.0.1 %d praca segredo\r\n' % porta)
        with open(os.path.join(self.raiz, 'curta.txt'), 'rb') as f:
            entradas = [l.decode('latin-1') for l in f.read().split(b'\r\n') if l and not l.startswith(b'#')]
        terminal = Terminal(linha_de_comando('cmd', '/c', 'jogar.cmd'), cwd=self.raiz)
        try:
            self.joga_pelo_jogar_cmd(terminal, jogo, porta, entradas)
        except AssertionError as falha:
            # O que o robô e o servidor disseram explica quase toda falha aqui.
            conta = []
            for nome in ('robo.log', 'servidor.saida'):
                try:
                    with open(os.path.join(jogo, nome), 'rb') as f:
                        conta.append('%s: %s' % (nome, _mostra(f.read())))
                except OSError as erro:
                    conta.append('%s: %s' % (nome, erro))
            raise AssertionError('%s\n%s' % (falha, '\n'.join(conta))) from None
        finally:
            terminal.fecha()
            # O taskkill do wine não escolhe pela janela: o servidor que o
            # jogar.cmd fecharia no Windows fecha aqui, pelo Ctrl-C; o robô
            # sai com ele.
            for pid in processos_com(rb'robo\.cfg[\x00 ]%d\b' % (porta + 1)):
                os.kill(pid, signal.SIGINT)
            prazo = time.monotonic() + LIMITE_PADRAO * _escala()
            while processos_com(re.escape(jogo.encode())) and time.monotonic() < prazo:
                time.sleep(0.1)

    def joga_pelo_jogar_cmd(self, terminal, jogo, porta, entradas):
        """Da janela do jogar.cmd: o apelido, o jogo até a pontuação, /sair."""
        terminal.ate('Servidor local na porta %d' % (porta + 1), limite=6 * LIMITE_PADRAO)
        terminal.ate('*** Bem-vindo')
        terminal.linha('*** Qual é o seu apelido?')
        terminal.tecla('Zé')
        terminal.linha('*** Olá, Zé!')
        # O robô entra logo depois de o servidor subir: antes ou depois de a
        # pessoa chegar.
        linha = terminal.linha()
        if linha.startswith('*** O robô ainda não chegou'):
            terminal.linha('*** O robô entrou na sala.')
            linha = terminal.linha()
        self.assertTrue(linha.startswith('A qualquer momento tecle RR'), linha)
        terminal.linha(PERGUNTA)
        texto, possiveis = joga_ate_a_pontuacao(self, terminal, entradas)
        confere_pontos(self, texto, possiveis, entradas)
        # Depois da pontuação, a palavra de um jogo novo.
        terminal.tecla('/sair')
        terminal.ate('*** Até logo, Zé.')
        terminal.linha('*** conexão encerrada')
        terminal.linha('Fim. Os recordes ficam em')
        with open(os.path.join(jogo, 'robo.hi'), 'rb') as f:
            self.assertIn(b'Z\xe9', f.read())


if __name__ == '__main__':
    principal()
