#!/usr/bin/env python3
"""A medida do ritmo da ponte IRC: 1, 5, 10 e 20 jogadores respondendo a
cada 1,5 s, em média, por um ngIRCd com os limites de fábrica, no modo
recomendado para um canal de jogo (respostas no canal, o robô responde no
canal, juntando).

Para cada tamanho: a mediana e o 95º percentil do atraso entre a resposta e
a palavra seguinte, as linhas e os bytes por segundo que a ponte mandou, e
as quedas (da ponte e das pessoas). Não é um teste: só mede e imprime.

    python3 bancada/enchente_irc.py [pasta de build]   (padrão: build/linux)

SEGUNDOS (padrão 40) é o tempo de jogo medido de cada tamanho; TAMANHOS
(padrão "1 5 10 20"); RODADAS (padrão 5) quantas vezes cada tamanho é medido.
Cada célula é a mediana das rodadas, com o mínimo e o máximo entre parênteses
quando eles diferem dela. Tudo fala só com 127.0.0.1.

O atraso de uma resposta tem duas modas: sai na hora quando o orçamento de
linhas da ponte tem vaga, ou espera a vaga seguinte (meio segundo, a 2 linhas
por segundo). A coluna "esperaram" conta as que esperaram mais de 250 ms;
quando ela anda perto da metade, a mediana de uma rodada cai numa moda ou na
outra, e só o conjunto das rodadas diz onde ela fica."""

import os
import random
import socket
import subprocess
import statistics
import sys
import threading
import time

raiz = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(raiz, 'testes', 'e2e'))
build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(raiz, 'build', 'linux')
os.environ.setdefault('ROBO_EXE', os.path.join(build, 'bot', 'robo'))
os.environ.setdefault('PONTE_IRC_EXE', os.path.join(build, 'ferramentas', 'ponte-irc'))

from fixture import Robo  # noqa: E402
from irc import INSTRUCAO, NgIrcd, PessoaIrc, Ponte, ngircd  # noqa: E402

SEGUNDOS = float(os.environ.get('SEGUNDOS', '40'))
TAMANHOS = [int(t) for t in os.environ.get('TAMANHOS', '1 5 10 20').split()]
RODADAS = int(os.environ.get('RODADAS', '5'))
# Uma resposta a cada 1,5 s em média, sorteada entre 1 e 2 s (com semente):
# num relógio exato de 1,5 s, três vezes o meio segundo entre duas linhas da
# ponte, a fase de cada jogador diante do orçamento fica presa à da primeira
# palavra dele, e a rodada inteira cai num só de dois regimes.
INTERVALO = (1.0, 2.0)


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
    def __init__(self, irc, apelido, fim, observador=False, semente=0):
        super().__init__(daemon=True)
        self.sorteio = random.Random(semente)
        self.pessoa = PessoaIrc(irc, apelido)
        self.pessoa.entra('#digitacao')
        self.apelido = apelido
        self.fim = fim
        self.observador = observador
        self.atrasos = []
        self.linhas = []      # (instante, bytes) de cada linha da ponte no canal
        self.caiu = False
        self.palavra = None
        self.enviada = None

    def _textos(self, limite):
        """Os pedaços para mim (e conta as linhas da ponte, se observador)."""
        m = self.pessoa.espera(lambda m: m.comando in (b'PRIVMSG', b'NOTICE', b'ERROR'), limite)
        if m.comando == b'ERROR':
            raise ConnectionError(m.bruta)
        if m.apelido != b'robo':
            return []
        if self.observador:
            self.linhas.append((time.monotonic(), len(m.bruta) - len(m.origem) - 2 + 2))
        meu = self.apelido.encode() + b': '
        return [p[len(meu):].decode() for p in m.parametros[-1].split(b' | ') if p.startswith(meu)]

    def run(self):
        try:
            self.pessoa.diz('#digitacao', 'a')
            ultima = 0.0
            while time.monotonic() < self.fim:
                for texto in self._textos(30):
                    # A palavra vem só, às vezes com um branco no fim.
                    texto = texto.rstrip(' ')
                    if texto.startswith(INSTRUCAO) or texto.startswith('Errado') or ' ' in texto:
                        continue
                    agora = time.monotonic()
                    if self.enviada is not None:
                        self.atrasos.append(agora - self.enviada)
                    self.palavra = texto
                    # Uma resposta depois do intervalo sorteado, ou logo que a
                    # palavra chegue.
                    pausa = ultima + self.sorteio.uniform(*INTERVALO) - agora
                    if pausa > 0:
                        time.sleep(pausa)
                    ultima = time.monotonic()
                    self.enviada = ultima
                    self.pessoa.diz('#digitacao', self.palavra)
        except (AssertionError, ConnectionError, OSError):
            if time.monotonic() < self.fim:
                self.caiu = True


def mede(n, rodada=0):
    with NgIrcd() as irc, Ponte(irc, canais=['#digitacao entrada=canal respostas=canal']) as ponte, \
            Robo(txt=palavras(3000)) as r:
        ponte.espera_saida('entrou em #digitacao')
        r.cfg = ponte.cfg_robo()
        r.grava_arquivo('robo.cfg', r.cfg)
        r.inicia()
        ponte.espera_saida('robô entrou')
        aquecimento = 5.0
        fim = time.monotonic() + aquecimento + SEGUNDOS + 3 * n * 0.2
        jogadores = [Jogador(irc, 'jog%02d' % i, fim, i == 0, semente=1000 * rodada + i)
                     for i in range(n)]
        inicio = time.monotonic()
        for j in jogadores:
            j.start()
        for j in jogadores:
            j.join(SEGUNDOS + 120)
        t0 = inicio + aquecimento + 3 * n * 0.2
        atrasos = sorted(a for j in jogadores for a in j.atrasos)
        linhas = [l for l in jogadores[0].linhas if l[0] >= t0]
        duracao = max(1e-9, fim - t0)
        quedas = sum(j.caiu for j in jogadores) + ponte.saida.dados.count('sem conexão'.encode())
        for j in jogadores:
            j.pessoa.fecha()
        return {
            'n': n, 'respostas': len(atrasos),
            'mediana': statistics.median(atrasos) if atrasos else float('nan'),
            'esperaram': sum(a > 0.25 for a in atrasos) / len(atrasos) if atrasos else float('nan'),
            'p95': atrasos[int(0.95 * (len(atrasos) - 1))] if atrasos else float('nan'),
            'linhas': len(linhas) / duracao, 'bytes': sum(b for _, b in linhas) / duracao,
            'quedas': quedas,
        }


def celula(valores, formato):
    """A mediana das rodadas e, se eles diferem dela, o mínimo e o máximo."""
    meio, menor, maior = (formato % v for v in (statistics.median(valores), min(valores),
                                               max(valores)))
    return meio if menor == maior == meio else '%s (%s–%s)' % (meio, menor, maior)


def origem():
    """De que commit e de quando são as figuras."""
    try:
        commit = subprocess.run(['git', '-C', raiz, 'log', '-1', '--format=%h'],
                                capture_output=True, text=True).stdout.strip()
        if commit and subprocess.run(['git', '-C', raiz, 'diff', '--quiet', 'HEAD', '--'],
                                     capture_output=True).returncode != 0:
            commit += ', com mudanças fora do commit'
    except OSError:
        commit = ''
    return 'commit %s; %s' % (commit or 'desconhecido', time.strftime('%Y-%m-%d'))


def main():
    if not ngircd():
        print('ngircd não instalado (apt-get install ngircd)')
        return 1
    print('%d rodadas de cada tamanho; %s' % (RODADAS, origem()))
    print('| jogadores | respostas | mediana | 95º percentil | esperaram | linhas/s | bytes/s '
          '| quedas |')
    print('|---|---|---|---|---|---|---|---|')
    for n in TAMANHOS:
        rodadas = [mede(n, r) for r in range(RODADAS)]
        coluna = lambda chave: [f[chave] for f in rodadas]  # noqa: E731
        print('| %d | %s | %s | %s | %s | %s | %s | %d |' % (
            n, celula(coluna('respostas'), '%d'),
            celula([1000 * v for v in coluna('mediana')], '%.0f ms'),
            celula([1000 * v for v in coluna('p95')], '%.0f ms'),
            celula([100 * v for v in coluna('esperaram')], '%.0f%%'),
            celula(coluna('linhas'), '%.2f').replace('.', ','),
            celula(coluna('bytes'), '%.0f'), sum(coluna('quedas'))),
            flush=True)
    return 0


if __name__ == '__main__':
    sys.exit(main())
