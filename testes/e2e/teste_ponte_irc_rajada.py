"""A ponte IRC sob uma rajada, ponta a ponta: um servidor IRC de roteiro em
127.0.0.1 manda de uma vez, num só send, 1.500 falas de 300 jogadores; a
ponte entrega ao robô de verdade e cada fala tem de receber a sua resposta
no IRC (o robô descarta o que não cabe no seu anel de envio).

Entre a ponte e o robô fica um repassador, a rede entre os dois no pior
caso: entrega ao robô de uma vez tudo o que a ponte mandou enquanto ele
esperava, e não o lê enquanto ele trata isso numa passada só. O que foi
entregue assim tem de caber, no pior caso, no anel do robô. (No Linux a
fila de envio do socket do robô cresce até 4 MiB e guarda, por ele, o que
o anel não guardaria: é por isso que o teste conta também o que foi
entregue, e não só as respostas.)"""

import os
import socket
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from fixture import LIMITE_PADRAO, Robo, _escala, principal  # noqa: E402
from irc import AVISO_RR, INSTRUCAO, PERGUNTA, Ponte  # noqa: E402

JOGADORES = 300
FALAS = 5  # cada jogador: o gênero e quatro pedidos de récordes

# As respostas mais pesadas que uma fala provoca: a tabela de récordes
# cheia, com nomes de 39 caracteres (o mais que ela guarda), são onze linhas;
# os apelidos têm 16 caracteres, o mais que o robô guarda. Sem " | " em
# texto nenhum: é o que a ponte põe entre os textos que saem juntos para o
# mesmo alvo.
LISTA = b'gato\nrato\npato\nsapo\n'
RECORDES = b''.join(b'0 %d %s\n' % (2000000000 - i, ((b'recordista%d' % i) * 4)[:39]) for i in range(10))


class PortaDoServidor:
    def __init__(self, porta):
        self.porta = porta


class ServidorDeRoteiro:
    """Aceita a ponte, lê tudo o que ela manda numa linha de execução
    própria e guarda as linhas, respondendo aos PINGs; o teste manda o que
    quiser."""

    def __init__(self):
        self.escuta = socket.socket()
        self.escuta.bind(('127.0.0.1', 0))
        self.escuta.listen(1)
        self.porta = self.escuta.getsockname()[1]
        self.conexao = None
        self.linhas = []
        self.mudou = threading.Condition()
        self.leitor = None

    def aceita(self, limite):
        self.escuta.settimeout(limite)
        self.conexao, _ = self.escuta.accept()
        self.conexao.settimeout(None)
        self.leitor = threading.Thread(target=self._le, daemon=True)
        self.leitor.start()

    def _le(self):
        resto = b''
        while True:
            try:
                pedaco = self.conexao.recv(65536)
            except OSError:
                pedaco = b''
            if not pedaco:
                with self.mudou:
                    self.linhas.append(None)
                    self.mudou.notify_all()
                return
            resto += pedaco
            *completas, resto = resto.split(b'\r\n')
            # Como um servidor de verdade, responde a cada PING depois de ler
            # o que veio antes dele: é assim que a ponte sabe o que já passou.
            pongs = b''.join(b':srv PONG srv ' + l[5:] + b'\r\n' for l in completas if l.startswith(b'PING '))
            if pongs:
                try:
                    self.conexao.sendall(pongs)
                except OSError:
                    pass
            with self.mudou:
                self.linhas.extend(completas)
                self.mudou.notify_all()

    def espera(self, condicao, limite):
        """Espera condicao(linhas) ser verdade; False no fim do prazo."""
        prazo = time.monotonic() + limite
        with self.mudou:
            while not condicao(self.linhas):
                falta = prazo - time.monotonic()
                if falta <= 0 or (self.linhas and self.linhas[-1] is None):
                    return False
                self.mudou.wait(falta)
            return True

    def registra(self, limite):
        """Aceita a ponte, registra-a e espera o JOIN dela."""
        self.aceita(limite)
        if not self.espera(lambda ls: any(l and l.startswith(b'USER ') for l in ls), limite):
            return False
        self.manda(b':srv 001 robo :oi\r\n')
        return self.espera(lambda ls: b'JOIN #digitacao' in ls, limite)

    def manda(self, dados):
        self.conexao.sendall(dados)

    def fecha(self):
        for s in (self.conexao, self.escuta):
            if s is not None:
                s.close()


def textos_por_jogador(linhas):
    """Os textos do robô que chegaram a cada jogador (NOTICE, juntos por
    " | " quando saem numa mensagem só), na ordem."""
    textos = {}
    for linha in linhas:
        if linha is None or not linha.startswith(b'NOTICE j'):
            continue
        alvo, texto = linha[len(b'NOTICE '):].split(b' :', 1)
        textos.setdefault(alvo, []).extend(texto.split(b' | '))
    return textos


def contas(linhas):
    return {alvo: len(t) for alvo, t in textos_por_jogador(linhas).items()}


def no_canal(nomes):
    """O eco do JOIN da ponte e a lista de nomes de #digitacao."""
    lista = b''.join(b':srv 353 robo = #digitacao :%s\r\n' % b' '.join(nomes[i:i + 50])
                     for i in range(0, len(nomes), 50))
    return b':robo!u@h JOIN #digitacao\r\n' + lista + b':srv 366 robo #digitacao :fim\r\n'


class Repassador:
    """Entre o robô (que liga aqui) e a porta do robô da ponte."""

    @staticmethod
    def liga(ponte, robo, limite):
        """O robô de verdade, ligado à ponte através de um repassador."""
        meio = Repassador(ponte.porta_robo)
        robo.cfg = b'127.0.0.1 %d praca segredo\n' % meio.porta
        robo.grava_arquivo('robo.cfg', robo.cfg)
        robo.inicia()
        meio.aceita(limite)
        return meio

    def __init__(self, porta_ponte):
        self.porta_ponte = porta_ponte
        self.escuta = socket.socket()
        # Herdada pela conexão aceita: o robô não tem onde pôr o que não lemos.
        self.escuta.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        self.escuta.bind(('127.0.0.1', 0))
        self.escuta.listen(1)
        self.porta = self.escuta.getsockname()[1]
        self.robo = self.ponte = None
        self.guardado = b''
        self.segura = False      # o que vem da ponte espera
        self.para = threading.Event()  # limpo: não lê o robô
        self.para.set()
        self.trava = threading.Lock()

    def aceita(self, limite):
        self.escuta.settimeout(limite)
        self.robo, _ = self.escuta.accept()
        self.ponte = socket.create_connection(('127.0.0.1', self.porta_ponte), timeout=limite)
        for s in (self.robo, self.ponte):
            s.settimeout(None)
            s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        threading.Thread(target=self._do_robo, daemon=True).start()
        threading.Thread(target=self._da_ponte, daemon=True).start()

    def _do_robo(self):
        while True:
            self.para.wait()
            try:
                dados = self.robo.recv(65536)
                if not dados:
                    break
                self.ponte.sendall(dados)
            except OSError:
                break
        self.ponte.close()

    def _da_ponte(self):
        while True:
            try:
                dados = self.ponte.recv(65536)
            except OSError:
                dados = b''
            if not dados:
                break
            with self.trava:
                if self.segura:
                    self.guardado += dados
                    continue
            self.robo.sendall(dados)
        self.robo.close()

    def prende(self):
        with self.trava:
            self.segura = True
        self.para.clear()

    def solta_para_o_robo(self):
        """Entrega de uma vez o que esperava; devolve o que era."""
        with self.trava:
            self.segura = False
            dados, self.guardado = self.guardado, b''
        self.robo.sendall(dados)
        return dados

    def le_o_robo(self):
        self.para.set()

    def fecha(self):
        for s in (self.robo, self.ponte, self.escuta):
            if s is not None:
                s.close()


def pior_caso(linhas):
    """Quantos bytes, no pior caso, o robô pode mandar em resposta a estas
    linhas, pelos tamanhos dos textos dele: uma fala, três linhas de até 118
    bytes; "rr", o título e dez récordes (1027); S= e U+ (numa sala aberta,
    como aqui), os dois textos das boas-vindas (2n + 111)."""
    total = 0
    for linha in linhas.split(b'\r\n'):
        if linha.startswith(b'Um'):
            texto = linha.split(b' ', 2)[2] if linha.count(b' ') >= 2 else b''
            total += 1027 if texto.split(b' ')[0].lower() == b'rr' else 354
        elif linha.startswith(b'S='):
            total += 2 * min(16, len(linha) - 2) + 111
        elif linha.startswith(b'U+'):
            total += 2 * min(16, len(linha.split(b' ')[1])) + 111
    return total


def tempo_de_cpu(pid):
    with open('/proc/%d/stat' % pid) as f:
        campos = f.read().rsplit(')', 1)[1].split()
    return int(campos[11]) + int(campos[12])


def quieto(medida, janela=0.5):
    """Espera a medida (a saída de um processo, o tempo de CPU dele) ficar
    parada por uma janela inteira."""
    prazo = time.monotonic() + LIMITE_PADRAO * _escala()
    antes = medida()
    while time.monotonic() < prazo:
        time.sleep(janela)
        agora = medida()
        if agora == antes:
            return
        antes = agora


@unittest.skipIf(os.environ.get('ROBO_LANCADOR') or not os.path.exists('/proc/self/stat'), 'só no Linux')
class TesteRajada(unittest.TestCase):
    def test_cada_fala_de_uma_rajada_recebe_a_sua_resposta(self):
        limite = LIMITE_PADRAO * _escala()
        nomes = [b'jogador%09d' % i for i in range(JOGADORES)]
        srv = ServidorDeRoteiro()
        meio = None
        try:
            # Entrada em privado ou no canal: o jogo liga depois da lista, e o
            # cumprimento da sala vai ao canal, uma linha só; as respostas por
            # NOTICE, cada jogador um alvo.
            with Ponte(PortaDoServidor(srv.porta), canais=['#digitacao entrada=ambos respostas=notice'],
                       extra={'sem-ritmo': 'sim'}) as ponte, \
                    Robo(txt=LISTA, cfg=None, hi=RECORDES) as robo:
                self.assertTrue(srv.registra(limite))
                srv.manda(no_canal(nomes))
                ponte.espera_saida('entrou em #digitacao')
                meio = Repassador.liga(ponte, robo, limite)
                # A sala aberta chega ao canal: o robô já tem os 300 jogadores.
                aviso = ('PRIVMSG #digitacao :' + AVISO_RR).encode('utf-8')
                self.assertTrue(srv.espera(lambda ls: any(l and l.startswith(aviso) for l in ls), limite))

                # A rajada: cinco voltas pelos 300, tudo num send só.
                falas = [b'o'] + [b'rr'] * (FALAS - 1)
                rajada = b''.join(b':%s!u@h PRIVMSG robo :%s\r\n' % (nome, fala)
                                  for fala in falas for nome in nomes)
                # O pior caso: o que a ponte entregar enquanto lê a rajada
                # chega ao robô de uma vez, e ninguém o lê enquanto ele trata
                # tudo numa passada.
                meio.prende()
                inicio = time.monotonic()
                srv.manda(rajada)
                quieto(lambda: len(ponte.saida.dados))
                entregue = meio.solta_para_o_robo()
                quieto(lambda: tempo_de_cpu(robo.processo.pid))
                meio.le_o_robo()

                # O gênero tem duas respostas (a instrução e a palavra), cada
                # pedido de récordes onze (o título e as dez linhas).
                esperadas = 2 + 11 * (FALAS - 1)

                # Sem prazo de desempenho: espera enquanto chegam respostas
                # (o limite só impede um teste preso); o tempo da rajada
                # inteira aparece na saída, para a bancada.
                chegadas = [0, inicio]

                def andou(linhas):
                    total = sum(contas(linhas).values())
                    if total != chegadas[0]:
                        chegadas[0], chegadas[1] = total, time.monotonic()
                    return total >= esperadas * JOGADORES

                chegou_tudo = False
                while not chegou_tudo and time.monotonic() - chegadas[1] < limite:
                    chegou_tudo = srv.espera(andou, 1)
                    if srv.linhas and srv.linhas[-1] is None:
                        break
                decorrido = chegadas[1] - inicio
                time.sleep(0.5)  # nada além do esperado chega depois
                with srv.mudou:
                    textos = textos_por_jogador(srv.linhas)
                quantos = {n: len(t) for n, t in textos.items()}
                faltam = {n: esperadas - quantos.get(n, 0) for n in nomes if quantos.get(n, 0) != esperadas}
                print('rajada de %d falas: %d respostas de %d em %.2f s' % (
                    JOGADORES * FALAS, sum(quantos.values()), esperadas * JOGADORES, decorrido))
                # O que a ponte entregou ao robô antes de ele responder cabe,
                # no pior caso, nos 2046 bytes que o anel dele guarda.
                self.assertLessEqual(pior_caso(entregue), 2046, '%d falas entregues de uma vez' % (
                    entregue.count(b'\r\nUm') + entregue.startswith(b'Um')))
                self.assertTrue(chegou_tudo, 'faltam respostas: %r' % dict(list(faltam.items())[:10]))
                self.assertEqual(faltam, {})
                # Na ordem de cada um: a instrução, a palavra, e os récordes
                # quatro vezes, do título à décima linha.
                titulo = 'Récordes dos últimos 15 dias'.encode('utf-8')
                for nome in nomes:
                    t = textos[nome]
                    self.assertEqual(t[0], INSTRUCAO.encode('utf-8'), nome)
                    self.assertEqual([t[k] for k in range(2, esperadas, 11)], [titulo] * (FALAS - 1), nome)
                    self.assertTrue(t[esperadas - 1].startswith(b'1999999991 '), nome)
        finally:
            if meio is not None:
                meio.fecha()
            srv.fecha()

    def test_cada_um_de_uma_multidao_ganha_o_seu_cumprimento(self):
        """Respostas em privado: a ponte entra num canal com 300 pessoas, e o
        robô cumprimenta cada uma (dois textos) quando ela entra na sala já
        ligada. O que a ponte entrega de uma vez cabe no anel dele, e ninguém
        fica sem o seu; o canal não recebe cumprimento nenhum."""
        limite = LIMITE_PADRAO * _escala()
        nomes = [b'jogador%09d' % i for i in range(JOGADORES)]
        srv = ServidorDeRoteiro()
        meio = None
        try:
            with Ponte(PortaDoServidor(srv.porta), canais=['#digitacao respostas=notice'],
                       extra={'sem-ritmo': 'sim'}) as ponte, Robo(txt=LISTA, cfg=None) as robo:
                self.assertTrue(srv.registra(limite))
                meio = Repassador.liga(ponte, robo, limite)
                ponte.espera_saida('robô entrou')
                meio.prende()
                srv.manda(no_canal(nomes))
                quieto(lambda: len(ponte.saida.dados))
                entregue = meio.solta_para_o_robo()
                quieto(lambda: tempo_de_cpu(robo.processo.pid))
                meio.le_o_robo()
                cumprimento = [AVISO_RR.encode('utf-8'), PERGUNTA.encode('utf-8')]
                self.assertTrue(srv.espera(lambda ls: all(
                    n in c and c[n] >= 2 for c in [contas(ls)] for n in nomes), limite))
                time.sleep(0.5)  # nada além do esperado chega depois
                with srv.mudou:
                    textos = textos_por_jogador(srv.linhas)
                    ao_canal = [l for l in srv.linhas if l and l.startswith(b'PRIVMSG #digitacao')]
                self.assertLessEqual(pior_caso(entregue), 2046)
                self.assertEqual({n: textos[n] for n in nomes}, {n: cumprimento for n in nomes})
                self.assertEqual(ao_canal, [])
        finally:
            if meio is not None:
                meio.fecha()
            srv.fecha()


if __name__ == '__main__':
    principal()
