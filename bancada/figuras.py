#!/usr/bin/env python3
"""Lê os JSON do Google Benchmark e imprime as razões sobre os pisos.

    figuras.py protocolo <json>
    figuras.py diretorio <json>
    figuras.py ponta <arquivo com as linhas da carga>

Sai com 1 quando um alvo não foi alcançado (ou a medida não vale), 0 quando
todos foram.
"""

import json
import re
import statistics
import sys


# Os alvos: linhas do servidor por segundo dentro do processo; razão da
# ponta a ponta sobre o eco. Acima de CPU_CARGA_MAXIMA por cento de um núcleo
# a carga poderia ser o limite da rodada, e a rodada não conta.
ALVO_PROTOCOLO = 4e6
ALVO_PONTA = 0.6
CPU_CARGA_MAXIMA = 80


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
    ok = taxa >= ALVO_PROTOCOLO
    print('protocolo: %.0f ns/linha (%.2f M linhas/s; mediana de %d, melhor %.0f ns); piso %.1f ns/linha; '
          'razao %.1f; alvo >= %.0f M linhas/s: %s'
          % (mediana, taxa / 1e6, len(ns_robo), ns_robo[0], ns_piso, mediana / ns_piso, ALVO_PROTOCOLO / 1e6,
             'ok' if ok else 'FALHA'))
    return ok


def diretorio(caminho):
    ok = True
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
        ok = ok and alvo != 'FALHA'
        print('%-24s' % nome[3:] + ''.join('%12.1f' % linha[n] for n in ns) + '%10.2f %6s' % (razao, alvo))
    print('%-24s' % 'profundidade' + ''.join('%12d' % profundidade[n] for n in ns))
    return ok


def ponta(caminho):
    # Por número de jogadores, a melhor rodada de cada modo entre aquelas em
    # que a carga não foi o limite; a razão só sai quando há as duas.
    rodadas = {}
    with open(caminho) as f:
        for linha in f:
            campos = dict(re.findall(r'(\w+)=(-?[\d.]+|\w+)', linha))
            if 'modo' not in campos:
                continue
            rodadas.setdefault(int(campos['jogadores']), {}).setdefault(campos['modo'], []).append(
                (float(campos['linhas_por_segundo']), float(campos['jogadas_por_segundo']),
                 float(campos['cpu_carga']), float(campos['cpu_par'])))
    if not rodadas:
        print('ponta a ponta: nenhuma medida')
        return False
    ok = True
    for jogadores in sorted(rodadas):
        melhores = {}
        for modo in ('eco', 'robo'):
            validas = [r for r in rodadas[jogadores].get(modo, []) if 0 <= r[2] <= CPU_CARGA_MAXIMA]
            todas = rodadas[jogadores].get(modo, [])
            if validas:
                melhores[modo] = max(validas)
            elif todas:
                print('ponta a ponta, %d jogadores: a carga usou %.0f %% de um n\u00facleo com o %s (acima de %d %%, '
                      'ou sem medida): a carga seria o limite, n\u00e3o h\u00e1 raz\u00e3o'
                      % (jogadores, min(r[2] for r in todas), modo, CPU_CARGA_MAXIMA))
            else:
                print('ponta a ponta, %d jogadores: faltou a medida do %s' % (jogadores, modo))
        if len(melhores) < 2:
            ok = False
            continue
        robo, eco = melhores['robo'], melhores['eco']
        razao = robo[0] / eco[0]
        alcancou = razao >= ALVO_PONTA
        ok = ok and alcancou
        print('ponta a ponta, %d jogadores: robo %.2f M linhas/s (%.2f M jogadas/s; CPU robo %.0f %%, carga %.0f %%); '
              'eco %.2f M linhas/s (CPU eco %.0f %%, carga %.0f %%); razao %.2f; alvo >= %.1f: %s'
              % (jogadores, robo[0] / 1e6, robo[1] / 1e6, robo[3], robo[2], eco[0] / 1e6, eco[3], eco[2], razao,
                 ALVO_PONTA, 'ok' if alcancou else 'FALHA'))
    return ok


if __name__ == '__main__':
    medida = {'protocolo': protocolo, 'diretorio': diretorio, 'ponta': ponta}[sys.argv[1]]
    sys.exit(0 if medida(sys.argv[2]) else 1)
