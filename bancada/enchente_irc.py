#!/usr/bin/env python3
"""A medida do ritmo da ponte IRC, em cada família de servidor instalada e em
cada modo: N jogadores respondendo, cada um, depois de um intervalo sorteado
entre 1 e 2 s (1,5 s em média), com a configuração padrão da ponte (o ritmo
que ela aprende do servidor; nenhum ritmo-* no arquivo).

Os modos: "canal" (entrada=canal respostas=canal, o recomendado para um canal
de jogo: as respostas de vários jogadores numa linha só), "privado" (o padrão:
cada um em conversa privada com a ponte, por PRIVMSG) e "notice"
(respostas=notice). Para cada família, modo e tamanho: a mediana e o 95º
percentil do atraso entre a resposta e a palavra seguinte, as linhas e os
bytes por segundo que a ponte mandou, as quedas (da ponte e das pessoas), e o
modelo de ritmo que a ponte escolheu. Depois, a multidão: MULTIDAO pessoas
entram de uma vez num canal de jogo no modo padrão, e a medida diz quantas
receberam o cumprimento, em quanto tempo, e se alguém caiu. Não é um teste:
só mede e imprime.

O gerador de carga é um laço de eventos (selectors, sockets não
bloqueantes), nunca uma thread por jogador, e se mede: a coluna "o gerador"
diz quanto de um núcleo o laço usou na janela medida e, no 95º percentil,
quanto cada resposta saiu depois da hora marcada. Com o laço bem abaixo de
um núcleo e a saída em milissegundos, o atraso medido é da ponte e do
servidor.

    python3 bancada/enchente_irc.py [pasta de build]   (padrão: build/linux)

FAMILIAS (padrão: todas as que bancada/servidores_irc.py sabe subir, ou só
"ngircd"), MODOS (padrão "canal privado notice"), TAMANHOS (padrão
"1 5 10 20 50 100 150"), SEGUNDOS (padrão 20: o tempo de jogo medido de cada
tamanho, depois do aquecimento), RODADAS (padrão 1), MULTIDAO (padrão 250; 0
pula), PARALELO (padrão 1: quantas famílias medem ao mesmo tempo, cada uma no
seu processo; o ritmo é do servidor, não da máquina, e a máquina mal
trabalha). Cada célula é a mediana das rodadas, com o mínimo e o máximo entre
parênteses quando eles diferem dela. Tudo fala só com 127.0.0.1.

A economia do apelido uma vez: no modo canal, cada linha que a ponte manda
traz o apelido de um jogador uma vez para cada sequência de textos dele; a
coluna "poupou" diz quantos bytes a mais as mesmas linhas teriam com o
apelido na frente de cada texto, como a ponte fazia antes."""

import concurrent.futures
import heapq
import os
import random
import re
import resource
import selectors
import socket
import statistics
import subprocess
import sys
import time

raiz = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(raiz, 'testes', 'e2e'))
sys.path.insert(0, os.path.join(raiz, 'bancada'))
build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(raiz, 'build', 'linux'))
os.environ.setdefault('ROBO_EXE', os.path.join(build, 'bot', 'robo'))
os.environ.setdefault('PONTE_IRC_EXE', os.path.join(build, 'ferramentas', 'ponte-irc'))

from fixture import Robo  # noqa: E402
from irc import INSTRUCAO, PERGUNTA, Mensagem, NgIrcd, Ponte, ngircd  # noqa: E402

try:
    import servidores_irc  # noqa: E402
except ImportError:
    servidores_irc = None

SEGUNDOS = float(os.environ.get('SEGUNDOS', '20'))
TAMANHOS = [int(t) for t in os.environ.get('TAMANHOS', '1 5 10 20 50 100 150').split()]
MODOS = os.environ.get('MODOS', 'canal privado notice').split()
RODADAS = int(os.environ.get('RODADAS', '1'))
MULTIDAO = int(os.environ.get('MULTIDAO', '250'))
PARALELO = int(os.environ.get('PARALELO', '1'))
# Uma resposta a cada 1,5 s em média, sorteada entre 1 e 2 s (com semente):
# num relógio exato, a fase de cada jogador diante do orçamento fica presa à
# da primeira palavra dele, e a rodada inteira cai num só regime.
INTERVALO = (1.0, 2.0)
CANAL = '#digitacao'
LINHA_DO_MODO = {
    'canal': CANAL + ' entrada=canal respostas=canal',
    'privado': CANAL,
    'notice': CANAL + ' respostas=notice',
}


def familias():
    pedidas = os.environ.get('FAMILIAS')
    if pedidas:
        return pedidas.split()
    if servidores_irc is not None:
        return list(servidores_irc.FAMILIAS)
    return ['ngircd']


def servidor(familia):
    """Um servidor da família, num context manager com .porta."""
    if servidores_irc is not None:
        return servidores_irc.FAMILIAS[familia]()
    if familia != 'ngircd':
        raise RuntimeError('sem bancada/servidores_irc.py, só o ngircd')
    return NgIrcd()


def palavras(n):
    """n palavras distintas de seis letras: o jogo não termina na medida."""
    saida = []
    letras = 'bcdfgjlmnprstv'
    for i in range(n):
        p, k = '', i
        for _ in range(3):
            p += letras[k % len(letras)] + 'aeiou'[(k // len(letras)) % 5]
            k //= len(letras) * 5
        saida.append(p)
    return ('\n'.join(saida) + '\n').encode('latin-1')


class Jogador:
    def __init__(self, apelido, semente):
        self.apelido = apelido
        self.sorteio = random.Random(semente)
        self.s = None
        self.entrada = b''
        self.saida = b''
        self.registrado = False
        self.respondeu = False
        self.enviada = None     # hora em que a última resposta saiu
        self.ultima = 0.0
        self.primeira = None    # hora da primeira palavra (ou do cumprimento, na multidão)
        self.caiu = None


class Gerador:
    """Todos os jogadores num laço de eventos só (selectors, sockets não
    bloqueantes): nenhuma thread por jogador. Mede a si mesmo: o tempo de
    processador do laço na janela e o atraso entre a hora marcada de cada
    resposta e a hora em que ela saiu."""

    def __init__(self, porta, apelidos, modo, semente, intervalo_conexoes=0.0, multidao=False):
        self.porta = porta
        self.sel = selectors.DefaultSelector()
        self.modo = modo
        self.alvo = CANAL if modo == 'canal' else 'robo'
        self.multidao = multidao
        self.jogadores = {}
        self.por_abrir = [Jogador(a, semente * 100000 + i) for i, a in enumerate(apelidos)]
        self.por_abrir.reverse()
        self.intervalo = intervalo_conexoes
        self.proxima_conexao = 0.0
        self.observador = apelidos[0]
        self.agenda = []          # (hora marcada, série, apelido, texto)
        self.serie = 0
        self.atrasos = []         # (hora, atraso da resposta à palavra seguinte)
        self.saidas = []          # (hora, saída de fato - hora marcada)
        self.linhas = []          # (hora, bytes, poupados) de cada linha da ponte contada

    def abre_o_que_falta(self, agora):
        # O irc2 fecha, sem dizer nada, conexões do mesmo endereço que
        # chegam perto demais umas das outras: elas abrem espaçadas, e quem
        # já abriu segue lendo (e respondendo aos PINGs) enquanto isso.
        while self.por_abrir and agora >= self.proxima_conexao:
            j = self.por_abrir.pop()
            j.s = socket.create_connection(('127.0.0.1', self.porta), timeout=30)
            j.s.setblocking(False)
            self.jogadores[j.apelido] = j
            self.sel.register(j.s, selectors.EVENT_READ, j)
            self.manda(j, 'NICK %s\r\nUSER %s 0 * :carga\r\n' % (j.apelido, j.apelido))
            self.proxima_conexao = time.monotonic() + self.intervalo
            if self.intervalo > 0:
                break

    def manda(self, j, texto):
        j.saida += texto.encode('utf-8')
        try:
            while j.saida:
                k = j.s.send(j.saida)
                j.saida = j.saida[k:]
        except BlockingIOError:
            pass
        except OSError as erro:
            j.caiu = str(erro)
        try:
            self.sel.modify(j.s, selectors.EVENT_READ | (selectors.EVENT_WRITE if j.saida else 0), j)
        except (KeyError, ValueError):
            pass

    def marca(self, j, quando, texto):
        self.serie += 1
        heapq.heappush(self.agenda, (quando, self.serie, j.apelido, texto))

    def textos(self, j, texto, agora):
        for t in texto:
            t = t.rstrip(' ')
            # A pergunta pode vir duas vezes (a da sala, a quem já estava, e
            # a de quem entra): só a primeira se responde.
            if t.startswith(PERGUNTA):
                if not j.respondeu:
                    j.respondeu = True
                    self.marca(j, agora, 'a')
                continue
            # A palavra vem só; o resto (instrução, erro, avisos) não.
            if t.startswith(INSTRUCAO) or ' ' in t or not t.isalpha():
                continue
            if j.primeira is None:
                j.primeira = agora
            if j.enviada is not None:
                self.atrasos.append((agora, agora - j.enviada))
                j.enviada = None
            self.marca(j, max(agora, j.ultima + j.sorteio.uniform(*INTERVALO)), t)

    def trata(self, j, linha, agora):
        m = Mensagem(linha)
        if m.comando == b'PING':
            self.manda(j, 'PONG :%s\r\n' % (m.parametros[-1].decode('utf-8', 'replace') if m.parametros else ''))
        elif m.comando == b'001':
            j.registrado = True
            if not self.multidao:
                self.manda(j, 'JOIN %s\r\n' % CANAL)
        elif m.comando == b'ERROR':
            j.caiu = linha.decode('utf-8', 'replace')[:200]
        elif m.comando in (b'PRIVMSG', b'NOTICE') and m.apelido == b'robo' and len(m.parametros) >= 2:
            texto = m.parametros[-1].decode('utf-8', 'replace')
            no_canal = m.parametros[0].lower() == CANAL.encode()
            if self.multidao:
                if not no_canal and PERGUNTA in texto and j.primeira is None:
                    j.primeira = agora
                return
            # No modo canal o observador conta as linhas do canal e as reparte
            # a quem são; nos modos privados cada um conta as suas.
            if no_canal and self.modo == 'canal' and j.apelido == self.observador:
                self.linhas.append((agora, len(m.bruta) - len(m.origem) - 2 + 2, poupado(texto)))
                for dono, pedacos in repartidos(texto):
                    alvos = [self.jogadores[dono]] if dono in self.jogadores else \
                        (list(self.jogadores.values()) if dono is None else [])
                    for alvo in alvos:
                        self.textos(alvo, pedacos, agora)
            elif not no_canal and self.modo != 'canal':
                self.linhas.append((agora, len(m.bruta) - len(m.origem) - 2 + 2, 0))
                self.textos(j, texto.split(' | '), agora)

    def volta(self, prazo):
        agora = time.monotonic()
        self.abre_o_que_falta(agora)
        while self.agenda and self.agenda[0][0] <= agora:
            quando, _, apelido, texto = heapq.heappop(self.agenda)
            j = self.jogadores[apelido]
            self.manda(j, 'PRIVMSG %s :%s\r\n' % (self.alvo, texto))
            saiu = time.monotonic()
            self.saidas.append((saiu, saiu - quando))
            if texto != 'a':
                j.ultima = saiu
                j.enviada = saiu
        espera = prazo - agora
        if self.agenda:
            espera = min(espera, self.agenda[0][0] - agora)
        if self.por_abrir:
            espera = min(espera, self.proxima_conexao - agora)
        for chave, eventos in self.sel.select(max(0.0, espera)):
            j = chave.data
            if eventos & selectors.EVENT_WRITE:
                self.manda(j, '')
            if not eventos & selectors.EVENT_READ:
                continue
            try:
                pedaco = j.s.recv(1 << 16)
            except BlockingIOError:
                continue
            except OSError as erro:
                pedaco, j.caiu = b'', str(erro)
            if not pedaco:
                j.caiu = j.caiu or 'o servidor fechou a conexão'
                self.sel.unregister(j.s)
                continue
            agora = time.monotonic()
            if self.modo == 'canal' and not self.multidao and j.registrado and j.apelido != self.observador \
                    and not j.entrada and pedaco.endswith(b'\n') and b'PING' not in pedaco \
                    and b'ERROR' not in pedaco:
                # No canal cada um recebe a conversa de todos: só o
                # observador lê as linhas; os outros só olham se há PING.
                continue
            j.entrada += pedaco
            *linhas, j.entrada = j.entrada.split(b'\n')
            for linha in linhas:
                self.trata(j, linha.rstrip(b'\r'), agora)

    def roda_ate(self, condicao, prazo):
        while time.monotonic() < prazo and not condicao():
            self.volta(min(prazo, time.monotonic() + 0.5))

    def todos(self, condicao):
        return not self.por_abrir and all(condicao(j) for j in self.jogadores.values())

    def fecha(self):
        for j in self.jogadores.values():
            try:
                j.s.close()
            except OSError:
                pass


def repartidos(texto):
    """(dono, [pedaços]) de uma linha do robô no canal: o "apelido: " vem
    uma vez por sequência de textos da mesma pessoa, um texto sem ele é de
    quem veio antes, e None é para todos ("Aviso a todos", ou antes de
    qualquer apelido)."""
    dono, pedacos, saida = None, [], []
    for pedaco in texto.split(' | '):
        novo = dono
        if pedaco.startswith('Aviso a todos'):
            novo = None
        else:
            m = re.match(r'^([^ ]+): (.*)$', pedaco, re.S)
            if m:
                novo, pedaco = m.group(1), m.group(2)
        if novo != dono and pedacos:
            saida.append((dono, pedacos))
            pedacos = []
        dono = novo
        pedacos.append(pedaco)
    if pedacos:
        saida.append((dono, pedacos))
    return saida


def poupado(texto):
    """Os bytes que o apelido na frente de cada texto somaria a esta linha."""
    dono, extra = None, 0
    for pedaco in texto.split(' | '):
        m = re.match(r'^([^ ]+): ', pedaco)
        if pedaco.startswith('Aviso a todos'):
            dono = None
        elif m:
            dono = m.group(1)
        elif dono is not None:
            extra += len(dono.encode()) + 2
    return extra


def modelo(ponte):
    """A linha do registro da ponte que diz que ritmo ela escolheu."""
    for linha in ponte.saida.dados.decode('utf-8', 'replace').split('\n'):
        if 'ritmo' in linha and 'ponte-irc:' in linha and '->' not in linha and '<-' not in linha:
            return linha.split('ponte-irc: ', 1)[1].strip()
    return '?'


def quedas_da_ponte(ponte):
    dados = ponte.saida.dados
    return sum(dados.count(t.encode()) for t in ('sem conexão', 'o servidor encerrou', 'ERROR'))


def liga_robo(ponte, r):
    ponte.espera_saida('entrou em ' + CANAL, limite=60)
    r.cfg = ponte.cfg_robo()
    r.grava_arquivo('robo.cfg', r.cfg)
    r.inicia()
    ponte.espera_saida('robô entrou')


def mede(familia, modo, n, rodada=0):
    with servidor(familia) as irc, Ponte(irc, canais=[LINHA_DO_MODO[modo]]) as ponte, \
            Robo(txt=palavras(3000)) as r:
        liga_robo(ponte, r)
        g = Gerador(irc.porta, ['jog%03d' % i for i in range(n)], modo, rodada,
                    getattr(irc, 'intervalo_conexoes', 0.0))
        try:
            # O aquecimento: até todos terem a primeira palavra (os
            # cumprimentos e as instruções de todos já passaram), mais 5 s;
            # no máximo 180 s depois da última conexão aberta.
            g.roda_ate(lambda: not g.por_abrir, time.monotonic() + 600)
            g.roda_ate(lambda: g.todos(lambda j: j.primeira is not None), time.monotonic() + 180)
            t0 = time.monotonic() + 5
            fim = t0 + SEGUNDOS
            g.roda_ate(lambda: False, t0)
            cpu0 = time.process_time()
            g.roda_ate(lambda: False, fim)
            cpu = (time.process_time() - cpu0) / SEGUNDOS
            # Depois do fim cada um ainda lê a linha que esperava.
            g.roda_ate(lambda: False, time.monotonic() + 2)
        finally:
            g.fecha()
        # Só o que chegou dentro da janela medida.
        atrasos = sorted(a for t, a in g.atrasos if t0 <= t < fim)
        saidas = sorted(a for t, a in g.saidas if t0 <= t < fim)
        linhas = [l for l in g.linhas if t0 <= l[0] < fim]
        caidos = [j for j in g.jogadores.values() if j.caiu is not None]
        for j in caidos:
            print('  %s %s %d: %s caiu: %s' % (familia, modo, n, j.apelido, j.caiu), file=sys.stderr)
        poupados = sum(p for _, _, p in linhas)
        bytes_ = sum(b for _, b, _ in linhas)
        return {
            'respostas': len(atrasos),
            'mediana': statistics.median(atrasos) if atrasos else float('nan'),
            'p95': atrasos[int(0.95 * (len(atrasos) - 1))] if atrasos else float('nan'),
            'linhas': len(linhas) / SEGUNDOS, 'bytes': bytes_ / SEGUNDOS,
            'poupou': poupados / max(1, bytes_), 'quedas': len(caidos) + quedas_da_ponte(ponte),
            'modelo': modelo(ponte), 'cpu': cpu,
            'saida_p95': saidas[int(0.95 * (len(saidas) - 1))] if saidas else 0.0,
        }


def multidao(familia, n):
    """n pessoas entram de uma vez num canal de jogo, no modo padrão: cada
    uma espera o cumprimento em privado."""
    with servidor(familia) as irc, Ponte(irc, canais=[CANAL]) as ponte, Robo(txt=palavras(3000)) as r:
        liga_robo(ponte, r)
        limite = 900.0
        g = Gerador(irc.porta, ['gente%03d' % i for i in range(n)], 'privado', 0,
                    getattr(irc, 'intervalo_conexoes', 0.0), multidao=True)
        try:
            g.roda_ate(lambda: g.todos(lambda j: j.registrado), time.monotonic() + 600)
            inicio = time.monotonic()
            for j in g.jogadores.values():
                g.manda(j, 'JOIN %s\r\n' % CANAL)
            g.roda_ate(lambda: g.todos(lambda j: j.primeira is not None or j.caiu is not None), inicio + limite)
        finally:
            g.fecha()
        chegadas = [j.primeira - inicio for j in g.jogadores.values() if j.primeira is not None]
        quedas = quedas_da_ponte(ponte) + sum(j.caiu is not None for j in g.jogadores.values())
        return {'cumprimentadas': len(chegadas), 'segundos': max(chegadas) if chegadas else 0.0,
                'quedas': quedas, 'modelo': modelo(ponte)}


def celula(valores, formato):
    meio, menor, maior = (formato % v for v in (statistics.median(valores), min(valores),
                                               max(valores)))
    return meio if menor == maior == meio else '%s (%s–%s)' % (meio, menor, maior)


def origem():
    try:
        commit = subprocess.run(['git', '-C', raiz, 'log', '-1', '--format=%h'],
                                capture_output=True, text=True).stdout.strip()
        if commit and subprocess.run(['git', '-C', raiz, 'diff', '--quiet', 'HEAD', '--'],
                                     capture_output=True).returncode != 0:
            commit += ', com mudanças fora do commit'
    except OSError:
        commit = ''
    return 'commit %s; %s' % (commit or 'desconhecido', time.strftime('%Y-%m-%d'))


def mede_familia(familia):
    """As linhas da tabela de uma família, prontas."""
    saida = []
    for modo in MODOS:
        for n in TAMANHOS:
            try:
                rodadas = [mede(familia, modo, n, r) for r in range(RODADAS)]
            except Exception as erro:  # noqa: BLE001 - a medida segue com as outras
                saida.append('| %s | %s | %d | falhou: %s |' % (familia, modo, n, str(erro)[:200]))
                continue
            coluna = lambda chave: [f[chave] for f in rodadas]  # noqa: E731
            saida.append('| %s | %s | %d | %s | %s | %s | %s | %s | %s | %d | %s | %s |' % (
                familia, modo, n, celula(coluna('respostas'), '%d'),
                celula([1000 * v for v in coluna('mediana')], '%.0f ms'),
                celula([1000 * v for v in coluna('p95')], '%.0f ms'),
                celula(coluna('linhas'), '%.2f').replace('.', ','),
                celula(coluna('bytes'), '%.0f'),
                celula([100 * v for v in coluna('poupou')], '%.0f%%') if modo == 'canal' else '—',
                sum(coluna('quedas')),
                '%.0f %%, %.1f ms' % (100 * max(coluna('cpu')), 1000 * max(coluna('saida_p95'))),
                rodadas[0]['modelo']))
            print(saida[-1], flush=True)
    if MULTIDAO > 0:
        try:
            m = multidao(familia, MULTIDAO)
            saida.append('| %s | multidão | %d | %d cumprimentadas em %.0f s | quedas %d | %s |' % (
                familia, MULTIDAO, m['cumprimentadas'], m['segundos'], m['quedas'], m['modelo']))
        except Exception as erro:  # noqa: BLE001
            saida.append('| %s | multidão | %d | falhou: %s |' % (familia, MULTIDAO, str(erro)[:200]))
        print(saida[-1], flush=True)
    return saida


def main():
    # Centenas de sockets neste processo e no servidor, que herda o limite.
    _, rigido = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (rigido, rigido))
    if servidores_irc is None and not ngircd():
        print('ngircd não instalado (apt-get install ngircd)')
        return 1
    lista = familias()
    print('%d rodada(s) de %.0f s; famílias %s; %s' % (RODADAS, SEGUNDOS, ' '.join(lista), origem()),
          flush=True)
    cabecalho = ('| família | modo | jogadores | respostas | mediana | 95º percentil | linhas/s '
                 '| bytes/s | poupou | quedas | o gerador: CPU do laço, saída p95 | modelo |\n'
                 '|---|---|---|---|---|---|---|---|---|---|---|---|')
    print(cabecalho, flush=True)
    if PARALELO > 1:
        with concurrent.futures.ProcessPoolExecutor(PARALELO) as grupo:
            tabelas = list(grupo.map(mede_familia, lista))
    else:
        tabelas = [mede_familia(f) for f in lista]
    print('\n' + cabecalho)
    for t in tabelas:
        print('\n'.join(t))
    return 0


if __name__ == '__main__':
    sys.exit(main())
