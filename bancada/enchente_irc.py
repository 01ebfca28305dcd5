#!/usr/bin/env python3
"""A medida do ritmo da ponte IRC: 1, 5, 10 e 20 jogadores respondendo a
cada 1,5 s por um ngIRCd com os limites de fábrica, no modo recomendado para
um canal de jogo (respostas no canal, o robô responde no canal, juntando).

Para cada tamanho: a mediana e o 95º percentil do atraso entre a resposta e
a palavra seguinte, as linhas e os bytes por segundo que a ponte mandou, e
as quedas (da ponte e das pessoas). Não é um teste: só mede e imprime.

    python3 bancada/enchente_irc.py [pasta de build]   (padrão: build/linux)

SEGUNDOS (padrão 40) é o tempo de jogo medido de cada tamanho; TAMANHOS
(padrão "1 5 10 20"). Tudo fala só com 127.0.0.1."""

import os
import socket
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
INTERVALO = 1.5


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
    def __init__(self, irc, apelido, fim, observador=False):
        super().__init__(daemon=True)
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
                    # Uma resposta a cada 1,5 s, ou logo que a palavra chegue.
                    pausa = ultima + INTERVALO - agora
                    if pausa > 0:
                        time.sleep(pausa)
                    ultima = time.monotonic()
                    self.enviada = ultima
                    self.pessoa.diz('#digitacao', self.palavra)
        except (AssertionError, ConnectionError, OSError):
            if time.monotonic() < self.fim:
                self.caiu = True


def mede(n):
    with NgIrcd() as irc, Ponte(irc, canais=['#digitacao entrada=canal respostas=canal']) as ponte, \
            Robo(txt=palavras(3000)) as r:
        ponte.espera_saida('entrou em #digitacao')
        r.cfg = ponte.cfg_robo()
        r.grava_arquivo('robo.cfg', r.cfg)
        r.inicia()
        ponte.espera_saida('robô entrou')
        aquecimento = 5.0
        fim = time.monotonic() + aquecimento + SEGUNDOS + 3 * n * 0.2
        jogadores = [Jogador(irc, 'jog%02d' % i, fim, i == 0) for i in range(n)]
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
            'p95': atrasos[int(0.95 * (len(atrasos) - 1))] if atrasos else float('nan'),
            'linhas': len(linhas) / duracao, 'bytes': sum(b for _, b in linhas) / duracao,
            'quedas': quedas,
        }


def main():
    if not ngircd():
        print('ngircd não instalado (apt-get install ngircd)')
        return 1
    print('| jogadores | respostas | mediana | p95 | linhas/s | bytes/s | quedas |')
    print('|---|---|---|---|---|---|---|')
    for n in TAMANHOS:
        f = mede(n)
        print('| %d | %d | %.0f ms | %.0f ms | %.2f | %.0f | %d |' % (
            f['n'], f['respostas'], 1000 * f['mediana'], 1000 * f['p95'], f['linhas'], f['bytes'],
            f['quedas']),
            flush=True)
    return 0


if __name__ == '__main__':
    sys.exit(main())
