#!/usr/bin/env python3
"""A ponta a ponta lado a lado: o piso de eco, o robô e um robô anterior,
em rodadas intercaladas, e a escala do robô em número de jogadores.

    lado_a_lado.py <build> [robô anterior]

<build> é uma pasta de build Release (a de roda.sh serve): dela vêm
bancada/bancada_carga, bancada/bancada_eco e bot/robo. O robô anterior é um
executável do robô de outro commit (um build de `git archive <commit>`, por
exemplo); sem ele, só o eco, o robô de agora e o par em Python
(bancada/par_python.py, um robô mínimo do mesmo desenho de fio num laço de
eventos com selectors).

Cada rodada roda cada par uma vez, numa ordem que gira de rodada em rodada
(eco, robô, anterior; depois robô, anterior, eco; ...), para que um vizinho
barulhento não caia sempre no mesmo. A figura é a mediana das rodadas. Ao
lado das palavras por segundo vai o tempo de processador do par por palavra
(de /proc, lido pela carga no começo e no fim da janela), que sente bem menos
os vizinhos que a vazão: é a medida principal numa máquina compartilhada.
Uma palavra é uma jogada: a linha que a carga responde (para o eco, a linha
que volta).

O piso só vale se não for a carga o limite: cada linha mostra também o tempo
de processador da carga, em % de um núcleo, na rodada do eco.

Ambiente: ECO_ANTERIOR (um bancada_eco de outro commit, medido ao lado
como "eco-ant"), RODADAS (padrão 7), SEGUNDOS (janela, padrão 3), JOGADORES (a
comparação, padrão 3000), SALAS (padrão 30), ESCALA (os números de jogadores
da tabela de escala, padrão "300 3000 30000"; vazio pula a escala) e
NUCLEOS="carga par" (padrão: os dois últimos que o processo pode usar).
Tudo fala só com 127.0.0.1.
"""

import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

RODADAS = int(os.environ.get('RODADAS', '7'))
SEGUNDOS = int(os.environ.get('SEGUNDOS', '3'))
JOGADORES = int(os.environ.get('JOGADORES', '3000'))
SALAS = int(os.environ.get('SALAS', '30'))
ESCALA = [int(x) for x in os.environ.get('ESCALA', '300 3000 30000').split()]
CPU_CARGA_MAXIMA = 80

# Os alvos.
ALVO_RAZAO = 0.6
ALVO_US_PALAVRA = 0.32
ALVO_ESCALA = 0.15
ALVO_PYTHON = 8.0

PAR_PYTHON = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'par_python.py')


def nucleos():
    if os.environ.get('NUCLEOS'):
        escolhidos = [int(x) for x in os.environ['NUCLEOS'].split()]
        if len(escolhidos) != 2:
            sys.exit('NUCLEOS precisa de dois números: o da carga e o do par')
        return escolhidos
    permitidos = sorted(os.sched_getaffinity(0))
    if len(permitidos) < 2:
        sys.exit('a carga e o par precisam de dois núcleos')
    return permitidos[-2:]


def rodada(build, modo, executavel, jogadores, pasta_base):
    """Uma medida: devolve o dicionário da linha da carga, ou None. modo é
    'eco' (o executável é um eco; None, o do build) ou outro nome (um robô)."""
    carga_nucleo, par_nucleo = nucleos()
    pasta = tempfile.mkdtemp(dir=pasta_base)
    carga = subprocess.Popen(
        ['taskset', '-c', str(carga_nucleo), os.path.join(build, 'bancada', 'bancada_carga'),
          'eco' if modo.startswith('eco') else 'robo', pasta, str(SEGUNDOS), str(jogadores), str(SALAS)],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    cfg = os.path.join(pasta, 'robo.cfg')
    limite = time.time() + 10
    while not os.path.exists(cfg) and time.time() < limite:
        time.sleep(0.02)
    if modo.startswith('eco'):
        eco = executavel or os.path.join(build, 'bancada', 'bancada_eco')
        par = subprocess.Popen(['taskset', '-c', str(par_nucleo), eco, cfg],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    elif modo == 'python':
        par = subprocess.Popen(['taskset', '-c', str(par_nucleo), sys.executable, PAR_PYTHON, pasta],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    else:
        # O robô acha os arquivos pelo próprio nome: uma cópia chamada robo.
        shutil.copy(executavel, os.path.join(pasta, 'robo'))
        par = subprocess.Popen(['taskset', '-c', str(par_nucleo), './robo'], cwd=pasta,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(os.path.join(pasta, 'par.pid.tmp'), 'w') as f:
        f.write(str(par.pid))
    os.rename(os.path.join(pasta, 'par.pid.tmp'), os.path.join(pasta, 'par.pid'))
    try:
        saida, erro = carga.communicate(timeout=SEGUNDOS + 60)
    except subprocess.TimeoutExpired:
        carga.kill()
        saida, erro = carga.communicate()
    try:
        par.wait(timeout=10)
    except subprocess.TimeoutExpired:
        par.send_signal(signal.SIGKILL)
        par.wait()
    shutil.rmtree(pasta, ignore_errors=True)
    for linha in saida.splitlines():
        if linha.startswith('carga '):
            campos = dict(re.findall(r'(\w+)=(-?[\d.]+|\w+)', linha))
            jogadas = float(campos['jogadas'])
            us = float(campos.get('cpu_par_us', -1))
            if jogadas <= 0 or us < 0:
                return None
            return {
                'palavras_s': float(campos['jogadas_por_segundo']),
                'us_palavra': us / jogadas,
                'cpu_carga': float(campos['cpu_carga']),
                'cpu_par': float(campos['cpu_par']),
            }
    sys.stderr.write('rodada %s %d: sem medida (%s)\n' % (modo, jogadores, erro.strip()))
    return None


def mediana(medidas, campo):
    valores = [m[campo] for m in medidas if m is not None]
    return statistics.median(valores) if valores else float('nan')


def compara(build, anterior, pasta_base):
    pares = [('eco', None), ('robo', os.path.join(build, 'bot', 'robo'))]
    if anterior:
        pares.append(('anterior', anterior))
    if os.environ.get('ECO_ANTERIOR'):
        pares.append(('eco-ant', os.path.abspath(os.environ['ECO_ANTERIOR'])))
    pares.append(('python', None))
    medidas = {nome: [] for nome, _ in pares}
    for r in range(RODADAS):
        ordem = pares[r % len(pares):] + pares[:r % len(pares)]
        for nome, executavel in ordem:
            medidas[nome].append(rodada(build, nome, executavel, JOGADORES, pasta_base))
    print('lado a lado: %d jogadores em %d salas, %d rodadas de %d s, mediana'
          % (JOGADORES, SALAS, RODADAS, SEGUNDOS))
    print('%-10s %14s %10s %14s %12s %12s' % ('par', 'M palavras/s', 'razão/eco', 'CPU µs/palavra',
                                             'CPU par %', 'CPU carga %'))
    eco = mediana(medidas['eco'], 'palavras_s')
    ok = True
    for nome, _ in pares:
        m = medidas[nome]
        taxa = mediana(m, 'palavras_s')
        print('%-10s %14.2f %10.2f %14.3f %12.0f %12.0f'
              % (nome, taxa / 1e6, taxa / eco, mediana(m, 'us_palavra'), mediana(m, 'cpu_par'),
                 mediana(m, 'cpu_carga')))
    carga_eco = mediana(medidas['eco'], 'cpu_carga')
    if not carga_eco <= CPU_CARGA_MAXIMA:
        print('a carga usou %.0f %% de um núcleo com o eco: ela pode ser o limite do piso' % carga_eco)
        ok = False
    faixa = [m['palavras_s'] / 1e6 for m in medidas['robo'] if m]
    if faixa:
        print('robô: faixa das rodadas %.2f–%.2f M palavras/s' % (min(faixa), max(faixa)))
    razao = mediana(medidas['robo'], 'palavras_s') / eco
    us = mediana(medidas['robo'], 'us_palavra')
    if 'eco-ant' in medidas:
        print('robô sobre o eco anterior: %.2f' % (mediana(medidas['robo'], 'palavras_s')
                                                   / mediana(medidas['eco-ant'], 'palavras_s')))
    python = mediana(medidas['robo'], 'palavras_s') / mediana(medidas['python'], 'palavras_s')
    print('alvo razão >= %.1f: %s (%.2f); alvo CPU <= %.2f µs/palavra: %s (%.3f); '
          'alvo >= %.0f vezes o par em Python: %s (%.1f)'
          % (ALVO_RAZAO, 'ok' if razao >= ALVO_RAZAO else 'não', razao,
             ALVO_US_PALAVRA, 'ok' if us <= ALVO_US_PALAVRA else 'não', us,
             ALVO_PYTHON, 'ok' if python >= ALVO_PYTHON else 'não', python))
    return ok and razao >= ALVO_RAZAO and us <= ALVO_US_PALAVRA and python >= ALVO_PYTHON


def escala(build, pasta_base):
    robo = os.path.join(build, 'bot', 'robo')
    medidas = {n: [] for n in ESCALA}
    pisos = {n: [] for n in ESCALA}
    # Intercaladas também: uma rodada passa por todos os tamanhos, o eco e o
    # robô lado a lado em cada um (o eco mostra o que é da carga em laço
    # fechado: com poucos jogadores há poucas jogadas em voo por volta).
    for r in range(RODADAS):
        for n in ESCALA[r % len(ESCALA):] + ESCALA[:r % len(ESCALA)]:
            pisos[n].append(rodada(build, 'eco', None, n, pasta_base))
            medidas[n].append(rodada(build, 'robo', robo, n, pasta_base))
    print('escala: %d salas, mediana de %d rodadas' % (SALAS, RODADAS))
    # O que o robô gasta a mais que o eco na mesma rodada: o que é do próprio
    # robô, sem o custo de cada volta do laço fechado, que é o mesmo nos dois
    # e, com poucas jogadas em voo, se divide por poucas palavras.
    a_mais = {}
    for n in ESCALA:
        a_mais[n] = [{'us_palavra': m['us_palavra'] - e['us_palavra']}
                     for m, e in zip(medidas[n], pisos[n]) if m is not None and e is not None]
    print('%-10s %14s %14s %14s %14s %14s' % ('jogadores', 'M palavras/s', 'CPU µs/palavra', 'eco M pal/s',
                                              'eco µs/palavra', 'a mais que eco'))
    for n in ESCALA:
        print('%-10d %14.2f %14.3f %14.2f %14.3f %14.3f' % (n, mediana(medidas[n], 'palavras_s') / 1e6,
                                                            mediana(medidas[n], 'us_palavra'),
                                                            mediana(pisos[n], 'palavras_s') / 1e6,
                                                            mediana(pisos[n], 'us_palavra'),
                                                            mediana(a_mais[n], 'us_palavra')))
    us = [mediana(medidas[n], 'us_palavra') for n in ESCALA]
    taxa = [mediana(medidas[n], 'palavras_s') for n in ESCALA]
    var_us = max(us) / min(us) - 1
    var_taxa = max(taxa) / min(taxa) - 1
    ok = var_us <= ALVO_ESCALA and var_taxa <= ALVO_ESCALA
    print('do menor ao maior: CPU µs/palavra +%.0f %%, palavras/s +%.0f %%; alvo <= %.0f %%: %s'
          % (var_us * 100, var_taxa * 100, ALVO_ESCALA * 100, 'ok' if ok else 'não'))
    extra = [mediana(a_mais[n], 'us_palavra') for n in ESCALA]
    if min(extra) > 0:
        print('o que o robô gasta a mais que o eco, do menor ao maior: +%.0f %% '
              '(o alvo acima é o dos números crus)' % ((max(extra) / min(extra) - 1) * 100))
    return ok


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    build = os.path.abspath(sys.argv[1])
    anterior = os.path.abspath(sys.argv[2]) if len(sys.argv) == 3 else None
    if shutil.which('taskset') is None:
        sys.exit('falta o taskset (util-linux)')
    pasta_base = tempfile.mkdtemp(prefix='lado-a-lado-')
    try:
        ok = compara(build, anterior, pasta_base) if RODADAS > 0 else True
        if ESCALA:
            ok = escala(build, pasta_base) and ok
    finally:
        shutil.rmtree(pasta_base, ignore_errors=True)
    sys.exit(0 if ok else 1)


if __name__ == '__main__':
    main()
