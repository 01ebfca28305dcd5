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
import os
import random
import re
import socket
import statistics
import subprocess
import sys
import threading
import time

raiz = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(raiz, 'testes', 'e2e'))
sys.path.insert(0, os.path.join(raiz, 'bancada'))
build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(raiz, 'build', 'linux'))
os.environ.setdefault('ROBO_EXE', os.path.join(build, 'bot', 'robo'))
os.environ.setdefault('PONTE_IRC_EXE', os.path.join(build, 'ferramentas', 'ponte-irc'))

from fixture import Robo  # noqa: E402
from irc import INSTRUCAO, PERGUNTA, NgIrcd, PessoaIrc, Ponte, ngircd, pedacos_para  # noqa: E402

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


class Jogador(threading.Thread):
    def __init__(self, irc, apelido, modo, fim, observador=False, semente=0):
        super().__init__(daemon=True)
        self.sorteio = random.Random(semente)
        self.pessoa = PessoaIrc(irc, apelido)
        self.pessoa.entra(CANAL)
        self.apelido = apelido
        self.modo = modo
        self.alvo = CANAL if modo == 'canal' else 'robo'
        self.fim = fim
        self.observador = observador
        self.atrasos = []
        self.linhas = []      # (instante, bytes, poupados) de cada linha da ponte que conto
        self.caiu = False
        self.porque = ''
        self.enviada = None
        self.respondeu = False
        self.primeira = threading.Event()   # a primeira palavra chegou

    def _textos(self, limite):
        m = self.pessoa.espera(lambda m: m.comando in (b'PRIVMSG', b'NOTICE', b'ERROR'), limite)
        if m.comando == b'ERROR':
            raise ConnectionError(m.bruta)
        if m.apelido != b'robo':
            return []
        no_canal = m.parametros[0].lower() == CANAL.encode()
        # No modo canal o observador conta as linhas do canal; nos modos
        # privados cada um conta as suas.
        if (no_canal and self.observador) or (not no_canal and self.modo != 'canal'):
            extra = poupado(m.parametros[-1].decode('utf-8', 'replace')) if no_canal else 0
            self.linhas.append((time.monotonic(), len(m.bruta) - len(m.origem) - 2 + 2, extra))
        texto = m.parametros[-1].decode('utf-8', 'replace')
        if no_canal:
            return pedacos_para(texto, self.apelido) if self.modo == 'canal' else []
        return texto.split(' | ')

    def run(self):
        try:
            ultima = 0.0
            while time.monotonic() < self.fim:
                try:
                    textos = self._textos(min(60, max(1, self.fim - time.monotonic())))
                except AssertionError:
                    # Esperar muito não é cair; a conexão fechada é.
                    if fechou(self.pessoa.s):
                        raise ConnectionError('o servidor fechou a conexão')
                    continue
                for texto in textos:
                    texto = texto.rstrip(' ')
                    # A pergunta pode vir duas vezes (a da sala, a quem já
                    # estava, e a de quem entra): só a primeira se responde.
                    if texto.startswith(PERGUNTA):
                        if not self.respondeu:
                            self.respondeu = True
                            self.pessoa.diz(self.alvo, 'a')
                        continue
                    # A palavra vem só; o resto (instrução, erro, avisos) não.
                    if texto.startswith(INSTRUCAO) or ' ' in texto or not texto.isalpha():
                        continue
                    agora = time.monotonic()
                    self.primeira.set()
                    if self.enviada is not None:
                        self.atrasos.append((agora, agora - self.enviada))
                    pausa = ultima + self.sorteio.uniform(*INTERVALO) - agora
                    if pausa > 0:
                        time.sleep(pausa)
                    ultima = time.monotonic()
                    self.enviada = ultima
                    self.pessoa.diz(self.alvo, texto)
        except (ConnectionError, OSError) as erro:
            if time.monotonic() < self.fim:
                self.caiu = True
                self.porque = str(erro)[:300]


def fechou(s):
    try:
        return s.recv(1, socket.MSG_PEEK | socket.MSG_DONTWAIT) == b''
    except BlockingIOError:
        return False
    except OSError:
        return True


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


def espaca(irc):
    """O irc2 fecha, sem dizer nada, conexões do mesmo endereço que chegam
    perto demais umas das outras."""
    time.sleep(getattr(irc, 'intervalo_conexoes', 0.0))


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
        # Cada um começa a ler (e a responder aos PINGs do servidor) logo que
        # entra: com 150, quem esperasse os outros entrarem cairia por PING.
        jogadores = []
        for i in range(n):
            espaca(irc)
            jogadores.append(Jogador(irc, 'jog%03d' % i, modo, time.monotonic() + 3600, i == 0,
                                     semente=1000 * rodada + i))
            jogadores[-1].start()
        # O aquecimento: até todos terem a primeira palavra (os cumprimentos
        # e as instruções de todos já passaram), mais 5 s; no máximo 180 s.
        prazo = time.monotonic() + 180
        for j in jogadores:
            j.primeira.wait(max(0, prazo - time.monotonic()))
        t0 = time.monotonic() + 5
        fim = t0 + SEGUNDOS
        for j in jogadores:
            j.fim = fim
        for j in jogadores:
            j.join(SEGUNDOS + 180)
        # Só o que chegou dentro da janela medida: depois do fim cada um ainda
        # lê a linha que esperava.
        atrasos = sorted(a for j in jogadores for t, a in j.atrasos if t0 <= t < fim)
        linhas = [l for j in jogadores for l in j.linhas if t0 <= l[0] < fim]
        quedas = sum(j.caiu for j in jogadores) + quedas_da_ponte(ponte)
        for j in jogadores:
            if j.caiu:
                print('  %s %s %d: %s caiu: %s' % (familia, modo, n, j.apelido, j.porque), file=sys.stderr)
        poupados = sum(p for _, _, p in linhas)
        bytes_ = sum(b for _, b, _ in linhas)
        usado = modelo(ponte)
        for j in jogadores:
            j.pessoa.fecha()
        return {
            'respostas': len(atrasos),
            'mediana': statistics.median(atrasos) if atrasos else float('nan'),
            'p95': atrasos[int(0.95 * (len(atrasos) - 1))] if atrasos else float('nan'),
            'linhas': len(linhas) / SEGUNDOS, 'bytes': bytes_ / SEGUNDOS,
            'poupou': poupados / max(1, bytes_), 'quedas': quedas, 'modelo': usado,
        }


class Chegante(threading.Thread):
    """Uma pessoa da multidão: entra e espera o cumprimento, lendo sempre
    (e respondendo aos PINGs do servidor) enquanto espera."""

    def __init__(self, irc, apelido, prazo):
        super().__init__(daemon=True)
        self.pessoa = PessoaIrc(irc, apelido)
        self.prazo = prazo
        self.quando = None
        self.caiu = False

    def run(self):
        # Um segundo de cada vez: o prazo só é marcado quando todos entraram.
        while time.monotonic() < self.prazo:
            try:
                m = self.pessoa.espera(lambda m: m.apelido == b'robo' and PERGUNTA.encode() in m.parametros[-1]
                                       or m.comando == b'ERROR', 1)
            except AssertionError:
                continue
            except OSError:
                self.caiu = True
                return
            if m.comando == b'ERROR':
                self.caiu = True
            else:
                self.quando = time.monotonic()
            return


def multidao(familia, n):
    """n pessoas entram de uma vez num canal de jogo, no modo padrão: cada
    uma espera o cumprimento em privado."""
    with servidor(familia) as irc, Ponte(irc, canais=[CANAL]) as ponte, Robo(txt=palavras(3000)) as r:
        liga_robo(ponte, r)
        limite = 900.0
        pessoas = []
        for i in range(n):
            espaca(irc)
            pessoas.append(Chegante(irc, 'gente%03d' % i, time.monotonic() + 3600))
            pessoas[-1].start()
        inicio = time.monotonic()
        for p in pessoas:
            p.prazo = inicio + limite
            p.pessoa.manda('JOIN ' + CANAL)
        for p in pessoas:
            p.join(limite + 60)
        chegadas = [p.quando - inicio for p in pessoas if p.quando is not None]
        quedas = quedas_da_ponte(ponte) + sum(p.caiu for p in pessoas)
        usado = modelo(ponte)
        for p in pessoas:
            p.pessoa.fecha()
        return {'cumprimentadas': len(chegadas), 'segundos': max(chegadas) if chegadas else 0.0,
                'quedas': quedas, 'modelo': usado}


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
            saida.append('| %s | %s | %d | %s | %s | %s | %s | %s | %s | %d | %s |' % (
                familia, modo, n, celula(coluna('respostas'), '%d'),
                celula([1000 * v for v in coluna('mediana')], '%.0f ms'),
                celula([1000 * v for v in coluna('p95')], '%.0f ms'),
                celula(coluna('linhas'), '%.2f').replace('.', ','),
                celula(coluna('bytes'), '%.0f'),
                celula([100 * v for v in coluna('poupou')], '%.0f%%') if modo == 'canal' else '—',
                sum(coluna('quedas')), rodadas[0]['modelo']))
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
    if servidores_irc is None and not ngircd():
        print('ngircd não instalado (apt-get install ngircd)')
        return 1
    lista = familias()
    print('%d rodada(s) de %.0f s; famílias %s; %s' % (RODADAS, SEGUNDOS, ' '.join(lista), origem()),
          flush=True)
    cabecalho = ('| família | modo | jogadores | respostas | mediana | 95º percentil | linhas/s '
                 '| bytes/s | poupou | quedas | modelo |\n|---|---|---|---|---|---|---|---|---|---|---|')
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
