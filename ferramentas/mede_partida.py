#!/usr/bin/env python3
"""Quantas respostas um jogo pontuado leva, pelo tamanho da lista.

Para cada tamanho N, faz uma lista com o gera-lista e a dá ao robô de verdade
(pelo servidor roteirizado dos testes, em 127.0.0.1); uma jogadora que nunca
erra lê cada palavra mostrada e a devolve, até o robô dar os parabéns. Conta
as respostas e converte em minutos no ritmo de uma pessoa (uma palavra a cada
2 s). Um jogo de N segundos ou menos vale 0 pontos: a coluna do fim diz se,
nesse ritmo, o jogo passa de N segundos.

É uma medida, não um teste: imprime a tabela de doc/gera-lista.md.

    ferramentas/mede_partida.py [TAMANHO ...]

ROBO_EXE e GERA_LISTA_EXE dão os executáveis (padrão: build/linux);
GERA_LISTA_DICIONARIO, o dicionário (padrão: o do gera-lista).
"""

import os
import subprocess
import sys
import tempfile

raiz = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(raiz, 'testes', 'e2e'))
from fixture import Robo  # noqa: E402

SEGUNDOS_POR_PALAVRA = 2.0
TAMANHOS = [30, 60, 100, 150, 200, 300, 372, 1000, 30000]


def faz_lista(n, pasta):
    exe = os.environ.get('GERA_LISTA_EXE', os.path.join(raiz, 'build/linux/ferramentas/gera-lista'))
    destino = os.path.join(pasta, 'lista-%d.txt' % n)
    linha = [exe, '-n', str(n), destino]
    if os.environ.get('GERA_LISTA_DICIONARIO'):
        linha[1:1] = ['-d', os.environ['GERA_LISTA_DICIONARIO']]
    subprocess.run(linha, check=True, stdout=subprocess.DEVNULL)
    with open(destino, 'rb') as f:
        return f.read()


def joga_sem_errar(lista):
    """Respostas de uma jogadora sem erro até a pontuação do jogo."""
    with Robo(txt=lista) as r:
        r.entra()
        r.envia(b'S+sala\r\nU+sala ana\r\nS=sala\r\n')
        r.espera_linha()   # "A qualquer momento tecle RR ..."
        r.espera_linha()   # a pergunta do gênero
        r.envia(b'Umsala ana a\r\n')
        r.espera_linha()   # "Escreva para mim ..."
        respostas = 0
        while True:
            linha = r.espera_linha()
            if linha.startswith(b'ana Parab'):
                break
            if not linha.startswith(b'ana '):
                continue   # o aviso à sala
            palavra = linha[4:].split(b' ')[0]
            r.envia(b'Umsala ana ' + palavra + b'\r\n')
            respostas += 1
        r.fecha_conexao()
        r.espera_fim()
        return respostas


def main():
    tamanhos = [int(a) for a in sys.argv[1:]] or TAMANHOS
    os.environ.setdefault('ROBO_EXE', os.path.join(raiz, 'build/linux/bot/robo'))
    print('| N (entradas) | respostas até pontuar | minutos a 2 s por palavra | passa de N segundos |')
    print('|---|---|---|---|')
    with tempfile.TemporaryDirectory(prefix='mede-partida-') as pasta:
        for n in tamanhos:
            respostas = joga_sem_errar(faz_lista(n, pasta))
            segundos = respostas * SEGUNDOS_POR_PALAVRA
            minutos = segundos / 60
            texto = ('%.1f' % minutos) if minutos < 120 else ('%.0f (%.1f h)' % (minutos, minutos / 60))
            print('| %d | %d | %s | %s |' % (n, respostas, texto.replace('.', ','),
                                             'sim' if segundos > n else 'não'), flush=True)


if __name__ == '__main__':
    main()
