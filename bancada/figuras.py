#!/usr/bin/env python3
"""Lê os JSON do Google Benchmark e imprime as razões sobre os pisos.

    figuras.py protocolo <json>
    figuras.py diretorio <json>
    figuras.py ponta <arquivo com as linhas da carga>
"""

import json
import re
import statistics
import sys


def resultados(caminho):
    with open(caminho) as f:
        dados = json.load(f)
    return [b for b in dados['benchmarks'] if b.get('run_type', 'iteration') == 'iteration']


def protocolo(caminho):
    # Cada repetição é uma amostra; vale a mediana (a máquina é compartilhada
    # e uma repetição atrapalhada por um vizinho não deve decidir a figura).
    por_nome = {}
    for b in resultados(caminho):
        por_nome.setdefault(b['name'].split('/')[0], []).append(b)
    robo, piso = por_nome['BM_Protocolo'], por_nome['BM_PisoLinhas']
    linhas = robo[0]['linhas']
    ns_robo = sorted(b['real_time'] * 1e6 / linhas for b in robo)   # real_time em ms
    ns_piso = statistics.median(b['real_time'] * 1e6 / linhas for b in piso)
    mediana = statistics.median(ns_robo)
    taxa = 1e9 / mediana
    print('protocolo: %.0f ns/linha (%.2f M linhas/s; mediana de %d, melhor %.0f ns); piso %.1f ns/linha; '
          'razao %.1f; alvo >= 2 M linhas/s: %s'
          % (mediana, taxa / 1e6, len(ns_robo), ns_robo[0], ns_piso, mediana / ns_piso,
             'ok' if taxa >= 2e6 else 'FALHA'))


def diretorio(caminho):
    tabela = {}
    profundidade = {}
    for b in resultados(caminho):
        nome, n = b['name'].split('/')[:2]
        n = int(n)
        tabela.setdefault(nome, {})[n] = b['real_time']   # ns por operação
        profundidade[n] = int(b.get('profundidade', 0))
        if 'visitados' in b:
            tabela.setdefault('nos visitados/busca', {})[n] = b['visitados']
    ns = sorted(profundidade)
    print('%-24s' % 'diretorio (ns/op)' + ''.join('%12s' % ('n=%d' % n) for n in ns) + '%10s %6s' % ('10^6/10^3', 'alvo'))
    for nome in ('   nos visitados/busca', 'BM_BuscaQuente', 'BM_BuscaAtivos', 'BM_RetiraInsereAtivos', 'BM_BuscaTodos', 'BM_RetiraInsereTodos'):
        linha = tabela.get(nome.strip(), {})
        if not linha:
            continue
        razao = linha[ns[-1]] / linha[ns[0]]
        # O alvo é o crescimento do algoritmo, log n: nós visitados por busca.
        # Os tempos somam a isso a hierarquia de memória (caches, TLB) e são
        # informação.
        alvo = ('ok' if razao <= 3 else 'FALHA') if 'visitados' in nome else '(info)'
        print('%-24s' % nome[3:] + ''.join('%12.1f' % linha[n] for n in ns) + '%10.2f %6s' % (razao, alvo))
    print('%-24s' % 'profundidade' + ''.join('%12d' % profundidade[n] for n in ns))


def ponta(caminho):
    melhores = {}
    with open(caminho) as f:
        for linha in f:
            m = re.search(r'modo=(\w+).*linhas_por_segundo=(\d+).*jogadas_por_segundo=(\d+)', linha)
            if m:
                modo, taxa, jogadas = m.group(1), int(m.group(2)), int(m.group(3))
                if taxa > melhores.get(modo, (0, 0))[0]:
                    melhores[modo] = (taxa, jogadas)
    if 'robo' not in melhores or 'eco' not in melhores:
        print('ponta a ponta: faltou medida (%s)' % sorted(melhores))
        return
    robo, eco = melhores['robo'], melhores['eco']
    razao = robo[0] / eco[0]
    print('ponta a ponta: robo %d respostas/s (%d jogadas/s); eco %d linhas/s; razao %.2f; alvo >= 0.5: %s'
          % (robo[0], robo[1], eco[0], razao, 'ok' if razao >= 0.5 else 'FALHA'))


if __name__ == '__main__':
    {'protocolo': protocolo, 'diretorio': diretorio, 'ponta': ponta}[sys.argv[1]](sys.argv[2])
