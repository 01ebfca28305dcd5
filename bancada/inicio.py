#!/usr/bin/env python3
"""Início do robô com listas de 10^4, 10^5 e 10^6 palavras: tempo e pico de
memória do processo real (carga da lista e procura de repetidas; a
configuração aponta para uma porta fechada de 127.0.0.1, então o processo
termina logo depois, na conexão recusada), contra `LC_ALL=C sort -f` do mesmo
arquivo no mesmo núcleo. Vale o menor tempo de processador de algumas
repetições, menos o piso do mesmo comando sobre uma lista de uma palavra.

    inicio.py <robo> <núcleo> [repetições]
"""

import os
import random
import shutil
import subprocess
import sys
import tempfile


def palavras(n, semente):
    """n palavras distintas (mesmo com a caixa dobrada), minúsculas e acentos
    Latin-1, em ordem embaralhada, como um dicionário que não está em ordem."""
    gerador = random.Random(semente)
    letras = b'abcdefghijlmnopqrstuvxz\xe1\xe9\xed\xf3\xfa\xe3\xf5\xe7'
    vistas = set()
    saida = []
    while len(saida) < n:
        tamanho = gerador.randint(4, 12)
        p = bytes(gerador.choice(letras) for _ in range(tamanho))
        if p in vistas:
            continue
        vistas.add(p)
        saida.append(p)
    return saida


def mede(comando, pasta, nucleo, repeticoes):
    """Menor tempo de processador (usuário + sistema, do processo e dos que
    ele esperou) de algumas repetições, e o maior pico de memória. Tempo de
    processador, não de relógio: num núcleo disputado por vizinhos, esperar a
    vez não é trabalho do programa."""
    melhor_tempo, pico, status = None, 0, None
    for _ in range(repeticoes):
        # O pico vem de /usr/bin/time, que é pequeno: medido a partir deste
        # processo, o filho contaria a memória do Python de antes do exec.
        relatorio = os.path.join(pasta, 'tempo.txt')
        processo = subprocess.Popen(['/usr/bin/time', '-o', relatorio, '-f', '%e %M %x', 'taskset', '-c',
                                     str(nucleo)] + comando, cwd=pasta, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        _, _, uso = os.wait4(processo.pid, 0)
        processo.returncode = 0
        gasto = uso.ru_utime + uso.ru_stime
        with open(relatorio) as f:
            campos = f.read().split()
        kib, status = int(campos[-2]), int(campos[-1])
        melhor_tempo = gasto if melhor_tempo is None else min(melhor_tempo, gasto)
        pico = max(pico, kib * 1024)
    return melhor_tempo, pico, status


def main():
    robo, nucleo = sys.argv[1], sys.argv[2]
    repeticoes = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    pasta = tempfile.mkdtemp(prefix='bancada-inicio-')
    try:
        shutil.copy(robo, os.path.join(pasta, 'robo'))
        with open(os.path.join(pasta, 'robo.cfg'), 'wb') as f:
            f.write(b'127.0.0.1 1 sala senha\n')
        # O piso de cada um: o mesmo comando sobre uma lista de uma palavra.
        # Com listas pequenas criar o processo (carregar as bibliotecas, o
        # invólucro de time, taskset e env) custa tanto quanto o trabalho, e
        # esse custo não é o da carga nem o da ordenação.
        with open(os.path.join(pasta, 'robo.txt'), 'wb') as f:
            f.write(b'a\n')
        piso_robo, _, _ = mede(['./robo'], pasta, nucleo, repeticoes)
        piso_sort, _, _ = mede(['env', 'LC_ALL=C', 'sort', '-f', '-o', '/dev/null', 'robo.txt'], pasta, nucleo,
                               repeticoes)
        print('piso (lista de uma palavra): robo %.4f s, sort %.4f s' % (piso_robo, piso_sort))
        print('%-8s %10s %10s %7s %10s %10s %7s %6s' % ('palavras', 'robo_s', 'sort_s', 'razao', 'pico_MiB',
                                                      'limite_MiB', 'razao', 'alvo'))
        falhas = 0
        for n in (10**4, 10**5, 10**6):
            lista = palavras(n, n)
            texto = b''.join(p + b'\n' for p in lista)
            caminho = os.path.join(pasta, 'robo.txt')
            with open(caminho, 'wb') as f:
                f.write(texto)
            t_robo, pico, status = mede(['./robo'], pasta, nucleo, repeticoes)
            with open(os.path.join(pasta, 'robo.log'), 'rb') as f:
                log = f.read()
            if b'Nenhum problema com a lista de palavras' not in log:
                print('o rob\u00f4 recusou a lista de %d palavras (status %s): %r' % (n, status, log[:200]))
                return 1
            t_sort, _, _ = mede(['env', 'LC_ALL=C', 'sort', '-f', '-o', '/dev/null', 'robo.txt'], pasta, nucleo,
                                repeticoes)
            limite = len(texto) + 24 * n + 8 * 1024 * 1024
            # Tempos já sem o piso; nunca abaixo de um microssegundo.
            t_robo = max(t_robo - piso_robo, 1e-6)
            t_sort = max(t_sort - piso_sort, 1e-6)
            ok = t_robo <= t_sort / 2 and pico <= limite
            falhas += 0 if ok else 1
            print('%-8d %10.4f %10.4f %7.3f %10.2f %10.2f %7.3f %6s' % (
                n, t_robo, t_sort, t_robo / t_sort, pico / 2**20, limite / 2**20, pico / limite,
                'ok' if ok else 'FALHA'))
    finally:
        shutil.rmtree(pasta, ignore_errors=True)
    return 1 if falhas else 0


if __name__ == '__main__':
    sys.exit(main())
