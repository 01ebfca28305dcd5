#!/usr/bin/env python3
"""Quantos jogadores a ponte IRC serve num canal de jogo, por dois modelos de
jogador, com o gerador de carga mostrado não ser o limite.

Os modelos de jogador:
  - "anterior": responde de 1 a 2 s depois da resposta anterior dele (o de
    bancada/enchente_irc.py): quem recebe a palavra atrasada responde logo;
  - "chegada": digita de 1,3 a 1,7 s depois que a palavra chega, como uma
    pessoa que lê e escreve.

O gerador é um laço de eventos (selectors) por processo, com até POR_LACO
jogadores (padrão 200) em sockets não bloqueantes, nunca uma thread por
jogador, e se mede: o tempo de processador do laço mais ocupado na janela
(em % de um núcleo) e o atraso entre a hora marcada de cada resposta e a
hora em que ela saiu de fato. Com o processador bem abaixo de um núcleo
e o atraso de saída em milissegundos, a mediana medida é da ponte e do
servidor, não do gerador.

    python3 bancada/capacidade_irc.py [pasta de build]   (padrão: build/linux)

FAMILIAS (padrão "ngircd inspircd", os do sistema: apt-get install ngircd
inspircd), MODELOS (padrão "anterior chegada"), TAMANHOS (por família:
TAMANHOS_NGIRCD, padrão "100 125 150"; TAMANHOS_INSPIRCD, padrão "35 40 50"),
SEGUNDOS (padrão 20, medidos depois que todos têm a primeira palavra, mais 5
de folga), RODADAS (padrão 2), ISENCAO=1 (o servidor isenta a ponte, só ela,
como em doc/isencao.md, e a ponte roda com sem-ritmo = sim), MULTIDAO=n (em
vez do jogo, n pessoas entram de uma vez num canal no modo padrão, em
privado, e a medida diz em quanto tempo todas receberam o cumprimento),
SERVICO=1 (a ponte ligada ao servidor como um servidor, doc/servico-irc.md,
e o jogo em privado, o modo padrão: cada jogador recebe a palavra e responde
em privado; TAMANHOS_* padrão "1000"), QUEDA=1 (com SERVICO=1: no meio
da janela, um netsplit (no ngIRCd, um segundo servidor ligado ao primeiro
cai) e, depois, o servidor da ponte reinicia; cada jogador que cai se liga
de novo com o mesmo apelido, e a medida conta as partidas perdidas: quem
recebe o cumprimento de novo depois de ter começado). Cada linha da
saída é uma rodada; a primeira diz o commit, o dia e a carga da máquina. Tudo
fala só com 127.0.0.1."""

import atexit
import errno
import heapq
import multiprocessing
import os
import random
import resource
import selectors
import socket
import statistics
import subprocess
import sys
import time

raiz = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(raiz, 'testes', 'e2e'))
build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(raiz, 'build', 'linux'))
os.environ.setdefault('ROBO_EXE', os.path.join(build, 'bot', 'robo'))
os.environ.setdefault('PONTE_IRC_EXE', os.path.join(build, 'ferramentas', 'ponte-irc'))

from fixture import Robo  # noqa: E402
from irc import INSTRUCAO, PERGUNTA, InspIrcd, Mensagem, NgIrcd, Ponte, porta_livre  # noqa: E402
sys.path.insert(0, os.path.join(raiz, 'bancada'))
# As palavras da lista e o que se lê do registro da ponte são os da medida antiga.
from enchente_irc import modelo as modelo_da_ponte, palavras, quedas_da_ponte  # noqa: E402

CANAL = '#digitacao'
SEGUNDOS = float(os.environ.get('SEGUNDOS', '20'))
RODADAS = int(os.environ.get('RODADAS', '2'))
MODELOS = os.environ.get('MODELOS', 'anterior chegada').split()
ISENCAO = os.environ.get('ISENCAO', '') == '1'
SERVICO = os.environ.get('SERVICO', '') == '1'
QUEDA = SERVICO and os.environ.get('QUEDA', '') == '1'
# Depois de se ligar de novo, quem respondeu e não teve a palavra seguinte
# nesse tempo manda a resposta de novo: a dele pode ter morrido com o
# servidor (uma resposta repetida é um erro na partida, não a perde).
REENVIO = 8.0
# reconexao-minima da ponte com QUEDA=1: um servidor que volta leva segundos
# para aceitar mil conexões de uma vez, e quem não voltou até 30 s depois da
# queda sai da partida.
RELIGA_PONTE = int(os.environ.get('RELIGA_PONTE', '20'))
TAMANHOS = {
    'ngircd': [int(t) for t in os.environ.get('TAMANHOS_NGIRCD', '1000' if SERVICO else '100 125 150').split()],
    'inspircd': [int(t) for t in os.environ.get('TAMANHOS_INSPIRCD', '1000' if SERVICO else '35 40 50').split()],
}
SERVIDORES = {'ngircd': NgIrcd, 'inspircd': InspIrcd}
POR_LACO = int(os.environ.get('POR_LACO', '200'))
PAUSAS = {'anterior': (1.0, 2.0), 'chegada': (1.3, 1.7)}


def donos(texto):
    """(dono, pedaço) de cada texto de uma linha do robô no canal: o
    "apelido: " vem uma vez por sequência; None é para todos."""
    dono = None
    for pedaco in texto.split(' | '):
        if pedaco.startswith('Aviso a todos'):
            dono = None
        else:
            i = pedaco.find(': ')
            if i > 0 and ' ' not in pedaco[:i]:
                dono, pedaco = pedaco[:i], pedaco[i + 2:]
        yield dono, pedaco.rstrip(' ')


class Jogador:
    def __init__(self, apelido, sorteio):
        self.apelido = apelido
        self.sorteio = sorteio
        self.s = None
        self.entrada = b''
        self.saida = b''
        self.registrado = False
        self.respondeu = False
        self.enviada = None     # hora em que a última palavra saiu
        self.ultima = 0.0
        self.primeira = None
        self.caiu = None
        self.palavra = None     # a última palavra recebida
        self.religou = None     # quando se ligou de novo, até a palavra seguinte
        self.reconexoes = 0
        self.conectando = None   # desde quando o connect da volta espera
        self.perdeu = False     # recebeu o cumprimento de novo no meio da partida


class Gerador:
    """Todos os jogadores num laço só."""

    def __init__(self, porta, apelidos, modelo, semente):
        self.sel = selectors.DefaultSelector()
        self.modelo = modelo
        self.pausa = PAUSAS[modelo]
        self.jogadores = {}
        self.agenda = []          # (hora marcada, série, apelido, texto)
        self.serie = 0
        self.atrasos = []         # (hora, atraso da resposta à palavra seguinte)
        self.atrasos_saida = []   # (hora, saída de fato - hora marcada)
        self.linhas_canal = []    # (hora, bytes) das linhas do robô no canal
        self.observador = apelidos[0]
        self.multidao = False      # a multidão: cada um espera o cumprimento em privado
        self.privado = SERVICO     # o jogo em privado: cada um lê o que é dele
        self.porta = porta
        self.religar = []          # (quando tentar, apelido) de quem caiu
        for i, apelido in enumerate(apelidos):
            j = Jogador(apelido, random.Random(semente * 100000 + int(apelido[3:])))
            j.s = socket.create_connection(('127.0.0.1', porta), timeout=30)
            j.s.setblocking(False)
            self.jogadores[j.apelido] = j
            self.sel.register(j.s, selectors.EVENT_READ, j)
            self.manda(j, 'NICK %s\r\nUSER %s 0 * :carga\r\n' % (j.apelido, j.apelido))

    def religa(self, j, agora):
        """Quem caiu com o servidor se liga de novo, com o mesmo apelido; o
        connect não bloqueia o laço (o servidor que volta aceita as
        conexões aos poucos)."""
        s = socket.socket()
        s.setblocking(False)
        if s.connect_ex(('127.0.0.1', self.porta)) not in (0, errno.EINPROGRESS):
            s.close()
            self.religar.append((agora + 0.2, j.apelido))
            return
        j.s, j.entrada, j.saida, j.registrado = s, b'', b'', False
        j.conectando = agora
        self.sel.register(s, selectors.EVENT_WRITE, j)

    def desiste(self, j, agora):
        """Um connect ou um registro que não anda recomeça: a fila de
        conexões do servidor que volta transborda, e o SYN que o núcleo
        repete espera 1, 2, 4, 8 s..."""
        self.sel.unregister(j.s)
        j.s.close()
        j.conectando = None
        j.caiu = j.caiu or 'recomeçou'
        self.religa(j, agora)

    def conectou(self, j, agora):
        j.conectando = None
        if j.s.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR) != 0:
            self.sel.unregister(j.s)
            j.s.close()
            self.religar.append((agora + 0.2, j.apelido))
            return
        j.caiu = None
        j.religou = agora
        j.reconexoes += 1
        self.sel.modify(j.s, selectors.EVENT_READ, j)
        self.manda(j, 'NICK %s\r\nUSER %s 0 * :carga\r\n' % (j.apelido, j.apelido))

    def manda(self, j, texto):
        if j.caiu is not None:
            return
        j.saida += texto.encode('utf-8')
        self.escreve(j)

    def escreve(self, j):
        try:
            while j.saida:
                k = j.s.send(j.saida)
                j.saida = j.saida[k:]
        except BlockingIOError:
            pass
        except OSError as erro:
            j.caiu = str(erro)
        if j.caiu is None:
            self.sel.modify(j.s, selectors.EVENT_READ | (selectors.EVENT_WRITE if j.saida else 0), j)

    def marca(self, j, quando, texto):
        self.serie += 1
        heapq.heappush(self.agenda, (quando, self.serie, j.apelido, texto))

    def palavra(self, j, texto, agora):
        if j.primeira is None:
            j.primeira = agora
        if j.enviada is not None:
            self.atrasos.append((agora, agora - j.enviada))
            j.enviada = None
        if self.modelo == 'anterior':
            quando = max(agora, j.ultima + j.sorteio.uniform(*self.pausa))
        else:
            quando = agora + j.sorteio.uniform(*self.pausa)
        self.marca(j, quando, texto)

    def trata(self, j, linha, agora):
        m = Mensagem(linha)
        if m.comando == b'PING':
            self.manda(j, 'PONG :%s\r\n' % (m.parametros[-1].decode('utf-8', 'replace') if m.parametros else ''))
        elif m.comando == b'001':
            j.registrado = True
            if not self.multidao:
                self.manda(j, 'JOIN %s\r\n' % CANAL)
        elif self.multidao and m.comando == b'PRIVMSG' and m.apelido == b'robo':
            if PERGUNTA.encode() in m.parametros[-1] and j.primeira is None:
                j.primeira = agora
        elif m.comando == b'ERROR':
            j.caiu = linha.decode('utf-8', 'replace')[:200]
        elif self.privado and m.comando == b'PRIVMSG' and m.apelido == b'robo' and len(m.parametros) >= 2:
            if m.parametros[0].lower() != j.apelido.encode():
                return
            for texto in m.parametros[-1].decode('utf-8', 'replace').split(' | '):
                texto = texto.rstrip(' ')
                if texto.startswith(PERGUNTA):
                    if not j.respondeu:
                        j.respondeu = True
                        self.marca(j, agora, 'a')
                    elif j.palavra is not None:
                        # O cumprimento de novo: a partida recomeçou.
                        j.perdeu = True
                        self.marca(j, agora, 'a')
                elif not texto.startswith(INSTRUCAO) and ' ' not in texto and texto.isalpha():
                    j.palavra = texto
                    j.religou = None
                    self.palavra(j, texto, agora)
        elif m.comando == b'PRIVMSG' and m.apelido == b'robo' and len(m.parametros) >= 2:
            if m.parametros[0].lower() != CANAL.encode():
                return
            # Uma linha do canal chega a todos: quem mede e reparte é o
            # primeiro jogador deste laço, os outros só a leem.
            if j.apelido != self.observador:
                return
            self.linhas_canal.append((agora, len(linha) - len(m.origem) + 1))
            for dono, texto in donos(m.parametros[-1].decode('utf-8', 'replace')):
                alvos = [self.jogadores[dono]] if dono in self.jogadores else \
                    (list(self.jogadores.values()) if dono is None else [])
                for alvo in alvos:
                    if texto.startswith(PERGUNTA):
                        if not alvo.respondeu:
                            alvo.respondeu = True
                            self.marca(alvo, agora, 'a')
                    elif dono is not None and not texto.startswith(INSTRUCAO) and ' ' not in texto \
                            and texto.isalpha():
                        self.palavra(alvo, texto, agora)

    def volta(self, prazo):
        """Uma volta do laço: responde o que venceu e lê o que chegou."""
        agora = time.monotonic()
        for quando, apelido in [x for x in self.religar if x[0] <= agora]:
            self.religar.remove((quando, apelido))
            self.religa(self.jogadores[apelido], agora)
        for j in self.jogadores.values():
            if j.conectando is not None and agora - j.conectando > 1.0:
                self.desiste(j, agora)
            elif j.religou is not None and not j.registrado and j.caiu is None and agora - j.religou > 5.0:
                self.desiste(j, agora)
            if j.religou is not None and j.registrado and agora - j.religou > REENVIO and j.palavra:
                j.religou = agora  # de novo, até a palavra seguinte chegar
                self.marca(j, agora, j.palavra)
        while self.agenda and self.agenda[0][0] <= agora:
            quando, _, apelido, texto = heapq.heappop(self.agenda)
            j = self.jogadores[apelido]
            if j.caiu is not None or not j.registrado:
                continue  # a resposta morre com a conexão; o reenvio a refaz
            self.manda(j, 'PRIVMSG %s :%s\r\n' % ('robo' if self.privado else CANAL, texto))
            saiu = time.monotonic()
            self.atrasos_saida.append((saiu, saiu - quando))
            if texto != 'a':
                j.ultima = saiu
                j.enviada = saiu
        espera = prazo - agora
        if self.agenda:
            espera = min(espera, self.agenda[0][0] - agora)
        for chave, eventos in self.sel.select(max(0.0, espera)):
            j = chave.data
            if j.conectando is not None:
                self.conectou(j, time.monotonic())
                continue
            if eventos & selectors.EVENT_WRITE:
                self.escreve(j)
            if eventos & selectors.EVENT_READ:
                try:
                    pedaco = j.s.recv(1 << 16)
                except BlockingIOError:
                    continue
                except OSError as erro:
                    pedaco, j.caiu = b'', str(erro)
                if not pedaco:
                    j.caiu = j.caiu or 'o servidor fechou a conexão'
                    self.sel.unregister(j.s)
                    j.s.close()
                    if QUEDA:
                        self.religar.append((time.monotonic() + 0.2, j.apelido))
                    continue
                agora = time.monotonic()
                if j.registrado and not self.multidao and not self.privado and j.apelido != self.observador \
                        and not j.entrada \
                        and pedaco.endswith(b'\n') and b'PING' not in pedaco and b'ERROR' not in pedaco:
                    # No canal cada um recebe a conversa de todos: só o
                    # primeiro lê as linhas; os outros só olham se há PING.
                    continue
                j.entrada += pedaco
                *linhas, j.entrada = j.entrada.split(b'\n')
                for linha in linhas:
                    self.trata(j, linha.rstrip(b'\r'), agora)

    def roda_ate(self, condicao, prazo):
        while time.monotonic() < prazo and not condicao():
            self.volta(min(prazo, time.monotonic() + 0.5))

    def fecha(self):
        for j in self.jogadores.values():
            try:
                j.s.close()
            except OSError:
                pass


def pings_da_ponte(ponte):
    """Os PINGs da janela que a ponte mandou (as linhas "-> PING" do -v; ligada
    como servidor, o PING de servidor em que a ponte os traduz)."""
    dados = ponte.saida.dados
    return (dados.count(b'-> PING :ponte-irc-') + dados.count(b'-> :jogo.servico PING jogo.servico ') +
            dados.count(b'-> :0JG PING '))


def laco(porta, apelidos, modelo, rodada, pronto, inicio, resultado):
    """Um processo do gerador: um laço de eventos com a sua parte dos
    jogadores. Diz quando todos têm a primeira palavra e mede a janela que
    o processo principal marca (o relógio monotônico é o mesmo)."""
    g = Gerador(porta, apelidos, modelo, rodada)
    try:
        g.roda_ate(lambda: all(j.primeira is not None for j in g.jogadores.values()), time.monotonic() + 240)
        pronto.set()
        g.roda_ate(lambda: inicio.value > 0, time.monotonic() + 300)
        t0 = inicio.value
        fim = t0 + SEGUNDOS
        g.roda_ate(lambda: False, t0)
        cpu0 = time.process_time()
        g.roda_ate(lambda: False, fim)
        cpu = (time.process_time() - cpu0) / SEGUNDOS
        g.roda_ate(lambda: False, time.monotonic() + 2)
    finally:
        g.fecha()
    resultado.put({
        'atrasos': [a for t, a in g.atrasos if t0 <= t < fim],
        'saidas': [a for t, a in g.atrasos_saida if t0 <= t < fim],
        'linhas': [b for t, b in g.linhas_canal if t0 <= t < fim] if apelidos[0] == 'jog000' else None,
        'sem_palavra': sum(j.primeira is None for j in g.jogadores.values()),
        'quedas': sum(j.caiu is not None for j in g.jogadores.values()),
        'reconexoes': sum(j.reconexoes for j in g.jogadores.values()),
        'perdidas': sum(j.perdeu for j in g.jogadores.values()),
        'esperando': sum(j.religou is not None for j in g.jogadores.values()),
        'sem_registro': sum(not j.registrado for j in g.jogadores.values()),
        'cpu': cpu,
    })


# A ligação como servidor (doc/servico-irc.md), o bloco de cada família.
LIGACAO = {'modo': 'servico', 'ligacao-nome': 'jogo.servico', 'ligacao-senha-envio': 'vai',
           'ligacao-senha-recebimento': 'vem', 'apelidos-reserva': None}


def ligacao(familia):
    """(opções do servidor, chaves da ponte, porta da ponte) da ligação."""
    if familia == 'ngircd':
        bloco = ('[Server]\n\tName = jogo.servico\n\tHost = 127.0.0.1\n\tMyPassword = vai\n'
                 '\tPeerPassword = vem\n\tPassive = yes\n')
        return {'extra': bloco}, dict(LIGACAO, **{'ligacao-par': 'irc.teste'}), None
    porta = porta_livre()
    bloco = ('<module name="spanningtree">\n<bind address="127.0.0.1" port="%d" type="servers">\n'
             '<link name="jogo.servico" ipaddr="127.0.0.1" port="%d" allowmask="127.0.0.1" '
             'sendpass="vem" recvpass="vai">\n' % (porta, porta))
    return {'extra': bloco}, dict(LIGACAO, **{'ligacao-par': 'irc.local', 'ligacao-protocolo': 'inspircd',
                                             'ligacao-sid': '0JG'}), porta


def mede(familia, n, modelo, rodada):
    opcoes = {'isencao': True} if ISENCAO else {}
    extra = {'sem-ritmo': 'sim'} if ISENCAO else {}
    if ISENCAO:
        extra.update(SERVIDORES[familia].chaves_isencao())
    porta_ponte = None
    canal = CANAL + ' entrada=canal respostas=canal'
    if SERVICO:
        opcoes, extra, porta_ponte = ligacao(familia)
        canal = CANAL
    # Um laço a cada POR_LACO jogadores (padrão 200): no canal cada um
    # recebe a conversa de todos, e com 800 um laço só passa de 80 % de um
    # núcleo.
    quantos = max(1, (n + POR_LACO - 1) // POR_LACO)
    outro = None
    if QUEDA:
        # A primeira tentativa da ponte vem de RELIGA_PONTE/2 a RELIGA_PONTE s
        # depois da queda: os jogadores, que tentam a cada 0,2 s, já estão
        # no burst da volta.
        extra.update({'reconexao-minima': str(RELIGA_PONTE), 'reconexao-maxima': str(2 * RELIGA_PONTE)})
        if familia == 'ngircd':
            outro = porta_livre()
            opcoes = dict(opcoes, porta=porta_livre())
            opcoes['extra'] += ('[Server]\n\tName = b.teste\n\tHost = 127.0.0.1\n\tMyPassword = senhaB\n'
                                '\tPeerPassword = senhaA\n\tPassive = yes\n')
    with SERVIDORES[familia](maximo=max(1000, n + 20), **opcoes) as irc, \
            Ponte(irc, canais=[canal], extra=extra, porta=porta_ponte) as ponte, \
            Robo(txt=palavras(3000)) as r:
        b = None
        if outro is not None:
            # O segundo servidor, que cai no meio da janela (o netsplit).
            b = NgIrcd(porta=outro, nome='b.teste', extra=(
                '[Limits]\n\tConnectRetry = 5\n[Server]\n\tName = irc.teste\n\tHost = 127.0.0.1\n'
                '\tPort = %d\n\tMyPassword = senhaA\n\tPeerPassword = senhaB\n' % irc.porta))
            b.__enter__()
            atexit.register(b.__exit__, None, None, None)
        ponte.espera_saida('entrou em ' + CANAL, limite=60)
        r.cfg = ponte.cfg_robo()
        r.grava_arquivo('robo.cfg', r.cfg)
        r.inicia()
        ponte.espera_saida('robô entrou')
        contexto = multiprocessing.get_context('fork')
        inicio = contexto.Value('d', 0.0)
        resultado = contexto.Queue()
        prontos, processos = [], []
        for k in range(quantos):
            apelidos = ['jog%03d' % i for i in range(k, n, quantos)]
            pronto = contexto.Event()
            p = contexto.Process(target=laco, args=(irc.porta, apelidos, modelo, rodada, pronto, inicio, resultado))
            p.start()
            prontos.append(pronto)
            processos.append(p)
        prazo = time.monotonic() + 250
        for pronto in prontos:
            pronto.wait(max(0, prazo - time.monotonic()))
        pings0 = pings_da_ponte(ponte)
        inicio.value = time.monotonic() + 5
        if QUEDA:
            if b is not None:
                ponte.espera_saida('SERVER b.teste', limite=60)
            time.sleep(max(0.0, inicio.value + SEGUNDOS / 4 - time.monotonic()))
            if b is not None:
                b.__exit__(None, None, None)
            time.sleep(max(0.0, inicio.value + SEGUNDOS / 2 - time.monotonic()))
            irc.para()
            irc.inicia()
            ponte.espera_saida('a ligação voltou', limite=60)
        time.sleep(max(0.0, inicio.value + SEGUNDOS - time.monotonic()))
        pings = pings_da_ponte(ponte) - pings0
        partes = [resultado.get(timeout=120) for _ in processos]
        for p in processos:
            p.join(30)
        atrasos = sorted(a for x in partes for a in x['atrasos'])
        saidas = sorted(a for x in partes for a in x['saidas'])
        linhas = next(x['linhas'] for x in partes if x['linhas'] is not None)
        quedas = sum(x['quedas'] for x in partes) + quedas_da_ponte(ponte)
        return {
            'respostas': len(atrasos), 'sem_palavra': sum(x['sem_palavra'] for x in partes),
            'mediana': statistics.median(atrasos) if atrasos else float('nan'),
            'p95': atrasos[int(0.95 * (len(atrasos) - 1))] if atrasos else float('nan'),
            'linhas_s': len(linhas) / SEGUNDOS, 'bytes_s': sum(linhas) / SEGUNDOS,
            'pings_s': pings / SEGUNDOS, 'lacos': quantos,
            'cpu': max(x['cpu'] for x in partes),
            'saida_p95': saidas[int(0.95 * (len(saidas) - 1))] if saidas else float('nan'),
            'saida_max': saidas[-1] if saidas else float('nan'),
            'quedas': quedas, 'modelo': modelo_da_ponte(ponte),
            'perdidas': sum(x['perdidas'] for x in partes), 'reconexoes': sum(x['reconexoes'] for x in partes),
            'volta': volta_da_ponte(ponte), 'esperando': sum(x['esperando'] for x in partes),
            'sem_registro': sum(x['sem_registro'] for x in partes),
        }


def volta_da_ponte(ponte):
    """O que a ponte disse da volta da ligação."""
    texto = ponte.saida.dados.decode('utf-8', 'replace')
    i = texto.rfind('a ligação voltou: ')
    if i < 0:
        return ''
    depois = texto[texto.rfind('a ligação caiu'):]
    # As entradas depois da queda são partidas que recomeçaram (as saídas
    # contariam também quem o gerador fecha no fim).
    return '%s; depois da queda, o robô viu %d entradas' % (
        texto[i + len('a ligação voltou: '):].split('\n')[0], depois.count('para o robô: U+'))



def multidao(familia, n):
    """n pessoas entram de uma vez num canal de jogo no modo padrão (em
    privado): quantas receberam o cumprimento, e em quanto tempo."""
    with SERVIDORES[familia](maximo=max(1000, n + 20)) as irc, Ponte(irc, canais=[CANAL]) as ponte, \
            Robo(txt=palavras(3000)) as r:
        ponte.espera_saida('entrou em ' + CANAL, limite=60)
        r.cfg = ponte.cfg_robo()
        r.grava_arquivo('robo.cfg', r.cfg)
        r.inicia()
        ponte.espera_saida('robô entrou')
        g = Gerador(irc.porta, ['gen%03d' % i for i in range(n)], 'chegada', 0)
        g.multidao = True
        try:
            g.roda_ate(lambda: all(j.registrado for j in g.jogadores.values()), time.monotonic() + 120)
            inicio = time.monotonic()
            for j in g.jogadores.values():
                g.manda(j, 'JOIN %s\r\n' % CANAL)
            g.roda_ate(lambda: all(j.primeira is not None for j in g.jogadores.values()), inicio + 900)
        finally:
            g.fecha()
        chegadas = [j.primeira - inicio for j in g.jogadores.values() if j.primeira is not None]
        quedas = sum(j.caiu is not None for j in g.jogadores.values()) + quedas_da_ponte(ponte)
        return len(chegadas), max(chegadas) if chegadas else 0.0, quedas, modelo_da_ponte(ponte)


def origem():
    try:
        commit = subprocess.run(['git', '-C', raiz, 'log', '-1', '--format=%h'],
                                capture_output=True, text=True).stdout.strip()
        if commit and subprocess.run(['git', '-C', raiz, 'diff', '--quiet', 'HEAD', '--'],
                                     capture_output=True).returncode != 0:
            commit += ', com mudanças fora do commit'
    except OSError:
        commit = ''
    with open('/proc/loadavg') as f:
        carga = ' '.join(f.read().split()[:3])
    return 'commit %s; %s; carga da máquina %s; %d núcleos' % (
        commit or 'desconhecido', time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime()), carga, os.cpu_count())


def main():
    # Centenas de sockets neste processo e no servidor, que herda o limite.
    _, rigido = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (rigido, rigido))
    familias = os.environ.get('FAMILIAS', 'ngircd inspircd').split()
    if os.environ.get('MULTIDAO'):
        n = int(os.environ['MULTIDAO'])
        print('multidão de %d, em privado; %s' % (n, origem()), flush=True)
        for familia in familias:
            for rodada in range(RODADAS):
                quantas, segundos, quedas, usado = multidao(familia, n)
                print('| %s | %d | %d cumprimentadas | a última em %.1f s | quedas %d | %s |' % (
                    familia, rodada, quantas, segundos, quedas, usado), flush=True)
        return 0
    print('%d rodada(s) de %.0f s; %s%s%s' % (RODADAS, SEGUNDOS, origem(),
                                               '; ISENÇÃO e sem-ritmo' if ISENCAO else '',
                                               '; LIGADA COMO SERVIDOR, jogo em privado' if SERVICO else ''),
          flush=True)
    print('| família | modelo | jogadores | rodada | respostas | mediana | 95º percentil | linhas/s '
          '| bytes/s | PINGs/s | laços do gerador, CPU do mais ocupado | saída do gerador p95 / máx | quedas | modelo da ponte |')
    print('|---|---|---|---|---|---|---|---|---|---|---|---|---|---|', flush=True)
    for familia in familias:
        for modelo in MODELOS:
            for n in TAMANHOS[familia]:
                for rodada in range(RODADAS):
                    try:
                        f = mede(familia, n, modelo, rodada)
                    except Exception as erro:  # noqa: BLE001 - a medida segue com as outras
                        print('| %s | %s | %d | %d | falhou: %s |' % (familia, modelo, n, rodada, str(erro)[:300]),
                              flush=True)
                        continue
                    print('| %s | %s | %d | %d | %d%s | %.0f ms | %.0f ms | %s | %.0f | %s | %d, %.0f %% | %.1f / %.1f ms '
                          '| %d | %s |' % (
                              familia, modelo, n, rodada, f['respostas'],
                              ' (%d sem palavra)' % f['sem_palavra'] if f['sem_palavra'] else '',
                              1000 * f['mediana'], 1000 * f['p95'], ('%.2f' % f['linhas_s']).replace('.', ','),
                              f['bytes_s'], ('%.2f' % f['pings_s']).replace('.', ','), f['lacos'], 100 * f['cpu'],
                              1000 * f['saida_p95'], 1000 * f['saida_max'], f['quedas'], f['modelo']),
                          flush=True)
                    if QUEDA:
                        print('|  | queda no meio: %d reconexões de jogadores, %d partidas perdidas, %d ainda à espera '
                              'da palavra, %d sem registro; a ponte: %s |' % (
                                  f['reconexoes'], f['perdidas'], f['esperando'], f['sem_registro'], f['volta']),
                              flush=True)
    return 0


if __name__ == '__main__':
    sys.exit(main())
