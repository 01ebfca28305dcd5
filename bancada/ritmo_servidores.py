#!/usr/bin/env python3
"""O ritmo que cada família de servidor IRC impõe a um cliente, medido com
clientes crus (sockets, 127.0.0.1) contra os servidores de servidores_irc.py,
com as regras de flood de fábrica.

Para cada família:
  - registro: a 004 inteira e as 005, como chegam;
  - ritmo: um emissor manda PRIVMSG (para um canal e para outro cliente) uma
    de cada vez, a seguinte assim que o receptor recebe a anterior (nada fica
    esperando no servidor); a rajada são as linhas que chegam antes do
    primeiro intervalo maior que LIMIAR, e o ritmo o das que chegam depois,
    por SEGUNDOS segundos; para linhas de 20, 100, 200 e 400 bytes (a linha
    inteira que o cliente manda, com o CRLF);
  - despejo: 40 linhas de 20 bytes (ou 8 de 100) num só send: as que chegam
    na hora e o ritmo das seguintes, agora com fila no servidor;
  - PING: o mesmo do ritmo, com um PING depois de cada PRIVMSG (esperando o PONG);
  - bloco: um cliente descansado manda k linhas de uma vez (um só send) e
    espera QUEDA segundos: caiu ou não, com que ERROR e em quanto tempo;
  - enchente: um cliente manda 25 linhas/s de 20 bytes (ou 10/s de 200) sem
    parar até cair (ou ENCHENTE segundos); no ERROR, quanto tinha mandado e
    quanto o receptor recebeu: a diferença é o que esperava no servidor sem
    processar; e quanto disso nem tinha sido lido (a Recv-Q do socket do
    servidor, pelo ss): é ali que se vê quando o servidor pára de ler.
O tempo é sempre o da chegada ao receptor, não o do envio. Cada medida roda
REPETICOES vezes (padrão 2); cada cliente descansa DESCANSO segundos depois
do registro antes de medir, para o crédito de fábrica estar cheio.

    python3 bancada/ritmo_servidores.py [família...]

Imprime o resumo e grava tudo em build/servidores-irc/ritmo.json. Nada fala
com outro endereço que não 127.0.0.1."""

import json
import os
import re
import select
import socket
import statistics
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import servidores_irc  # noqa: E402

REPETICOES = int(os.environ.get('REPETICOES', '2'))
SEGUNDOS = float(os.environ.get('SEGUNDOS', '10'))
DESCANSO = float(os.environ.get('DESCANSO', '12'))
QUEDA = float(os.environ.get('QUEDA', '4'))
ENCHENTE = float(os.environ.get('ENCHENTE', '25'))
LIMIAR = float(os.environ.get('LIMIAR', '0.08'))
TAMANHOS = (20, 100, 200, 400)
# Blocos em passos de raiz de 2: o limite fica entre dois vizinhos.
BLOCOS = {20: (4, 6, 8, 11, 16, 23, 32, 45, 64, 91, 128, 181, 256, 362, 512, 724, 1024, 2048, 4096),
          200: (1, 2, 3, 4, 6, 8, 11, 16, 23, 32, 45, 64, 91, 128, 256, 512)}
# 800 bytes de uma vez: menos que o menor limite (o do ircu, 1024).
DESPEJOS = ((20, 40), (100, 8))
# Mais rápido que o ritmo medido de todas as famílias, para a fila crescer.
ENCHENTES = ((20, 25.0), (200, 10.0))


class Cliente:
    """Um cliente IRC cru: uma thread lê e carimba cada linha com a hora de
    chegada, responde PING, e anota as PRIVMSG numeradas que recebe."""

    def __init__(self, porta, apelido):
        self.apelido = apelido
        self.porta = porta
        self.linhas = []          # (hora, linha)
        self.chegadas = {}        # número -> hora de chegada
        self.pongs = {}           # marca -> hora de chegada
        self.fim = None           # hora do fim da conexão
        self.erro = None          # a linha ERROR, se veio
        self.avisos = []          # NOTICE do servidor para este cliente
        self.cond = threading.Condition()
        self.trava = threading.Lock()

    _ultima_conexao = {}      # porta -> hora da última conexão aberta
    _trava_conexoes = threading.Lock()
    intervalo = {}            # porta -> intervalo mínimo entre conexões

    def conecta(self):
        with Cliente._trava_conexoes:
            espera = Cliente._ultima_conexao.get(self.porta, 0) + \
                Cliente.intervalo.get(self.porta, 0) - time.monotonic()
            if espera > 0:
                time.sleep(espera)
            Cliente._ultima_conexao[self.porta] = time.monotonic()
        self.s = socket.create_connection(('127.0.0.1', self.porta), timeout=10)
        self.s.settimeout(None)
        threading.Thread(target=self._le, daemon=True).start()
        self.manda('NICK %s\r\nUSER %s 0 * :bancada\r\n' % (self.apelido, self.apelido))

    def _le(self):
        dado = b''
        while True:
            try:
                pedaco = self.s.recv(65536)
            except OSError:
                pedaco = b''
            agora = time.monotonic()
            if not pedaco:
                with self.cond:
                    self.fim = agora
                    self.cond.notify_all()
                return
            dado += pedaco
            partes = dado.split(b'\n')
            dado = partes.pop()
            with self.cond:
                for bruta in partes:
                    linha = bruta.rstrip(b'\r').decode('utf-8', 'replace')
                    self.linhas.append((agora, linha))
                    self._anota(agora, linha)
                self.cond.notify_all()

    def _anota(self, agora, linha):
        if linha.startswith('PING '):
            self.manda('PONG %s\r\n' % linha[5:], silencioso=True)
        elif linha.startswith('ERROR'):
            self.erro = linha
        m = re.match(r':\S+ PRIVMSG \S+ :n(\d+)x', linha)
        if m:
            self.chegadas.setdefault(int(m.group(1)), agora)
            return
        m = re.match(r':\S+ PONG \S+ :?(p\d+)', linha)
        if m:
            self.pongs.setdefault(m.group(1), agora)
            return
        m = re.match(r':\S+ NOTICE \S+ :(.*)', linha)
        if m:
            self.avisos.append((agora, m.group(1)))

    def manda(self, texto, silencioso=False, limite=None):
        """Manda e devolve a hora; None se a conexão já não aceita, ou se não
        coube tudo em `limite` segundos (o servidor parou de ler). Sem mudar
        o modo do socket: a thread de leitura está num recv nele."""
        dado = texto.encode()
        prazo = None if limite is None else time.monotonic() + limite
        with self.trava:
            try:
                while dado:
                    resta = None if prazo is None else prazo - time.monotonic()
                    if resta is not None and resta <= 0:
                        return None
                    _, prontos, _ = select.select([], [self.s], [], resta)
                    if not prontos:
                        continue
                    try:
                        n = self.s.send(dado, socket.MSG_DONTWAIT)
                    except BlockingIOError:
                        continue
                    dado = dado[n:]
                return time.monotonic()
            except (OSError, ValueError):
                return None

    def espera(self, condicao, limite):
        prazo = time.monotonic() + limite
        with self.cond:
            while not condicao():
                resta = prazo - time.monotonic()
                if resta <= 0:
                    return False
                self.cond.wait(resta)
            return True

    def registra(self, limite=40):
        fim_motd = lambda: any(re.match(r':\S+ (376|422) ', l) for _, l in self.linhas)
        if not self.espera(lambda: fim_motd() or self.fim is not None, limite) or self.fim:
            raise RuntimeError('%s não registrou: %s' % (
                self.apelido, [l for _, l in self.linhas][-3:]))

    def entra(self, canal):
        self.manda('JOIN %s\r\n' % canal)
        ok = self.espera(lambda: any(re.match(r':%s!\S* JOIN :?%s' % (re.escape(self.apelido),
                                                                        re.escape(canal)), l)
                                     for _, l in self.linhas), 15)
        if not ok:
            raise RuntimeError('%s não entrou em %s: %s' % (
                self.apelido, canal, [l for _, l in self.linhas][-3:]))

    def fecha(self):
        try:
            self.s.close()
        except OSError:
            pass


def fila_no_kernel(porta_servidor, porta_cliente):
    """Os bytes que chegaram ao socket do servidor e ele ainda não leu (a
    Recv-Q do lado dele, pelo ss): quando cresce, o servidor parou de ler."""
    try:
        r = subprocess.run(['ss', '-tnH', 'state', 'established', '( sport = :%d and dport = :%d )'
                            % (porta_servidor, porta_cliente)], capture_output=True, text=True,
                           timeout=5)
        campos = r.stdout.split()
        return int(campos[0]) if campos else None
    except (OSError, ValueError, subprocess.TimeoutExpired):
        return None


def linha_de(alvo, numero, tamanho):
    """Uma PRIVMSG de exatamente `tamanho` bytes, com o CRLF."""
    cabeca = 'PRIVMSG %s :n%dx' % (alvo, numero)
    return cabeca + 'a' * max(0, tamanho - len(cabeca) - 2) + '\r\n'


_serie = [0]
_trava_serie = threading.Lock()


def apelido(prefixo):
    with _trava_serie:
        _serie[0] += 1
        return '%s%d' % (prefixo, _serie[0])


def par(porta, canal=None):
    """Um emissor e um receptor registrados, descansados, e no canal."""
    e, r = Cliente(porta, apelido('e')), Cliente(porta, apelido('r'))
    for c in (e, r):
        c.conecta()
    for c in (e, r):
        c.registra()
    if canal:
        r.entra(canal)
        e.entra(canal)
    return e, r


def fim_da_rajada(chegadas):
    """Quantas linhas chegaram antes do primeiro intervalo bem maior que os
    do começo (o dobro da mediana dos três primeiros, e mais que LIMIAR):
    alguns servidores (irc2) espaçam até as linhas da rajada, pelo laço
    deles. None enquanto não se sabe."""
    intervalos = [b - a for a, b in zip(chegadas, chegadas[1:])]
    if not intervalos:
        return None
    base = statistics.median(intervalos[:3])
    if base > 0.5:
        return 1          # sem fase rápida: cada linha já espera o ritmo
    limiar = max(LIMIAR, 2 * base)
    for i, v in enumerate(intervalos):
        if v > limiar:
            return i + 1
    return None


def ritmo(porta, tamanho, para_canal, com_ping=False):
    canal = '#' + apelido('c') if para_canal else None
    e, r = par(porta, canal)
    time.sleep(DESCANSO)
    alvo = canal or r.apelido
    chegadas, perdidas, pongs = [], 0, []
    fim_rajada = None
    inicio = time.monotonic()
    n = 0
    try:
        while n < 400:
            t = e.manda(linha_de(alvo, n, tamanho))
            if t is None:
                break
            if not r.espera(lambda: n in r.chegadas or e.fim is not None, 8):
                perdidas += 1
            if e.fim is not None:
                break
            if n in r.chegadas:
                chegadas.append(r.chegadas[n])
            if com_ping:
                marca = 'p%d' % n
                tp = e.manda('PING :%s\r\n' % marca)
                if tp is not None and e.espera(lambda: marca in e.pongs or e.fim is not None, 8) \
                        and marca in e.pongs:
                    pongs.append((tp, e.pongs[marca]))
            if fim_rajada is None:
                fim_rajada = fim_da_rajada(chegadas)
            if fim_rajada is not None and chegadas[-1] - chegadas[fim_rajada] >= SEGUNDOS:
                break
            n += 1
    finally:
        e.fecha()
        r.fecha()
    rajada = fim_rajada if fim_rajada is not None else len(chegadas)
    estaveis = chegadas[fim_rajada:] if fim_rajada is not None else []
    na_rajada = [b - a for a, b in zip(chegadas[:rajada], chegadas[1:rajada])]
    taxa = ((len(estaveis) - 1) / (estaveis[-1] - estaveis[0])) if len(estaveis) >= 3 else None
    intervalos = [round(b - a, 3) for a, b in zip(chegadas, chegadas[1:])]
    return {
        'tamanho': tamanho, 'alvo': 'canal' if para_canal else 'cliente', 'ping': com_ping,
        'rajada': rajada, 'linhas_s': taxa,
        'espaco_na_rajada': statistics.median(na_rajada) if na_rajada else None, 'bytes_s': taxa * tamanho if taxa else None,
        'perdidas': perdidas, 'caiu': e.erro or (e.fim is not None and 'fim') or None,
        'avisos': [a for _, a in e.avisos if 'flood' in a.lower() or 'throttl' in a.lower()][:3],
        'intervalos': intervalos[:60],
        'pong_atraso': [round(b - a, 3) for a, b in pongs][:60],
        'duracao': round(time.monotonic() - inicio, 2),
    }


def despejo(porta, tamanho, n):
    """n linhas num só send, abaixo do que derruba em qualquer família: as
    que chegam na hora e o ritmo das seguintes quando há fila no servidor
    (o ngIRCd, por exemplo, só cobra os comandos em fila)."""
    canal = '#' + apelido('d')
    e, r = par(porta, canal)
    time.sleep(DESCANSO)
    try:
        t0 = e.manda(''.join(linha_de(canal, i, tamanho) for i in range(n)))
        r.espera(lambda: len(r.chegadas) >= n or e.fim is not None, SEGUNDOS + 5)
        with r.cond:
            chegadas = sorted(r.chegadas.values())
        fim = fim_da_rajada(chegadas)
        rajada = fim if fim is not None else len(chegadas)
        estaveis = chegadas[rajada:] if fim is not None else []
        taxa = ((len(estaveis) - 1) / (estaveis[-1] - estaveis[0])) if len(estaveis) >= 3 else None
        return {'tamanho': tamanho, 'n': n, 'rajada': rajada, 'linhas_s': taxa,
                'bytes_s': taxa * tamanho if taxa else None, 'chegaram': len(chegadas),
                'caiu': e.erro or (e.fim is not None and 'fim') or None,
                'primeira_s': round(chegadas[0] - t0, 3) if chegadas else None,
                'chegadas_s': [round(c - t0, 3) for c in chegadas][:60]}
    finally:
        e.fecha()
        r.fecha()


def bloco(porta, tamanho, k):
    canal = '#' + apelido('b')
    e, r = par(porta, canal)
    time.sleep(DESCANSO)
    try:
        t = e.manda(''.join(linha_de(canal, i, tamanho) for i in range(k)), limite=QUEDA)
        parou = t is None and e.fim is None
        t = t or time.monotonic()
        e.espera(lambda: e.fim is not None, 1.0)
        fila = None if e.fim else fila_no_kernel(porta, e.s.getsockname()[1])
        e.espera(lambda: e.fim is not None, QUEDA - 1.0)
        return {'tamanho': tamanho, 'k': k, 'bytes': k * tamanho,
                'caiu': e.fim is not None, 'erro': e.erro, 'parou_de_ler_no_envio': parou,
                'nao_lido_1s': fila,
                'queda_s': round(e.fim - t, 3) if e.fim else None,
                'processadas': sum(1 for v in r.chegadas.values() if v <= (e.fim or 1e18))}
    finally:
        e.fecha()
        r.fecha()


def enchente(porta, tamanho, taxa):
    canal = '#' + apelido('f')
    e, r = par(porta, canal)
    time.sleep(DESCANSO)
    enviadas = []
    fila_max = 0
    local = e.s.getsockname()[1]
    inicio = time.monotonic()
    try:
        n = 0
        while e.fim is None and time.monotonic() - inicio < ENCHENTE:
            t = e.manda(linha_de(canal, n, tamanho), limite=2)
            if t is None:
                break
            enviadas.append(t)
            n += 1
            if n % int(taxa) == 0:
                fila_max = max(fila_max, fila_no_kernel(porta, local) or 0)
            proxima = inicio + n / taxa
            time.sleep(max(0, proxima - time.monotonic()))
        e.espera(lambda: e.fim is not None, QUEDA)
        fim = e.fim
        if fim is None:
            return {'tamanho': tamanho, 'taxa': taxa, 'caiu': False, 'enviadas': len(enviadas),
                    'processadas': len(r.chegadas), 'segundos': ENCHENTE,
                    'esperando': len(enviadas) - len(r.chegadas),
                    'esperando_bytes': (len(enviadas) - len(r.chegadas)) * tamanho,
                    'nao_lido_max': fila_max}
        mandadas = sum(1 for t in enviadas if t <= fim)
        processadas = sum(1 for v in r.chegadas.values() if v <= fim)
        return {'tamanho': tamanho, 'taxa': taxa, 'caiu': True, 'erro': e.erro, 'nao_lido_max': fila_max,
                'queda_s': round(fim - inicio, 2), 'enviadas': mandadas,
                'processadas': processadas, 'esperando': mandadas - processadas,
                'esperando_bytes': (mandadas - processadas) * tamanho}
    finally:
        e.fecha()
        r.fecha()


def em_paralelo(tarefas):
    """Roda (nome, função, argumentos) em threads; um atraso curto entre os
    inícios poupa o servidor de dezenas de registros no mesmo instante."""
    resultados = [None] * len(tarefas)

    def roda(i, f, args):
        try:
            resultados[i] = f(*args)
        except Exception as erro:  # a medida segue com as outras
            resultados[i] = {'falhou': str(erro), 'tarefa': [f.__name__] + list(args[1:])}
    threads = []
    for i, (f, args) in enumerate(tarefas):
        th = threading.Thread(target=roda, args=(i, f, args), daemon=True)
        th.start()
        threads.append(th)
        time.sleep(0.15)
    for th in threads:
        th.join()
    return resultados


def espacado(porta, tamanho, taxa, segundos):
    """Linhas de `tamanho` bytes espaçadas por igual, `taxa` por segundo,
    sem esperar a chegada (o padrão da ponte: ela manda no relógio do
    modelo, não no eco): quantas chegam e com que atraso do envio à
    chegada. Se o servidor não segura nada, o atraso fica no da máquina."""
    canal = '#' + apelido('q')
    e, r = par(porta, canal)
    time.sleep(DESCANSO)
    enviadas = {}
    try:
        inicio = time.monotonic()
        n = 0
        while True:
            alvo_t = inicio + n / taxa
            if alvo_t - inicio >= segundos:
                break
            espera = alvo_t - time.monotonic()
            if espera > 0:
                time.sleep(espera)
            t = e.manda(linha_de(canal, n, tamanho))
            if t is None:
                break
            enviadas[n] = t
            n += 1
        r.espera(lambda: len(r.chegadas) >= n or e.fim is not None, 10 + segundos)
        with r.cond:
            atrasos = sorted(r.chegadas[i] - enviadas[i] for i in r.chegadas if i in enviadas)
        return {'tamanho': tamanho, 'taxa': taxa, 'enviadas': n, 'chegaram': len(atrasos),
                'mediana_ms': round(1000 * statistics.median(atrasos), 1) if atrasos else None,
                'p95_ms': round(1000 * atrasos[int(0.95 * (len(atrasos) - 1))], 1) if atrasos else None,
                'max_ms': round(1000 * atrasos[-1], 1) if atrasos else None,
                'caiu': e.erro or (e.fim is not None and 'fim') or None}
    finally:
        e.fecha()
        r.fecha()


# Tamanhos e taxas do espaçado: 476 bytes é a linha cheia da ponte no canal.
ESPACADOS = {
    'ngircd': [(t, x) for t in (20, 200, 476) for x in (2.5, 2.9, 3.0, 3.3, 3.6, 4.0)],
    'inspircd': [(t, x) for t in (20, 476) for x in (0.9, 1.0, 1.1)],
}


def mede_espacado(familia):
    """Cada par de tamanho e taxa num par de clientes seu, todos ao mesmo
    tempo (o servidor mede cada conexão à parte)."""
    segundos = float(os.environ.get('SEGUNDOS_ESPACADO', '40'))
    with servidores_irc.FAMILIAS[familia]() as s:
        Cliente.intervalo[s.porta] = s.intervalo_conexoes
        tarefas = [(espacado, (s.porta, t, x, segundos)) for t, x in ESPACADOS.get(familia, [])]
        resultados = []
        for rep in range(REPETICOES):
            for r in em_paralelo(tarefas):
                r['repeticao'] = rep
                resultados.append(r)
    print('\n== %s: linhas espaçadas por igual, %.0f s cada, %d repetições' % (familia, segundos, REPETICOES))
    print('   tamanho | linhas/s | chegaram/mandadas | atraso: mediana | 95º | máximo | caiu')
    for t, x in ESPACADOS.get(familia, []):
        rs = [r for r in resultados if r.get('tamanho') == t and r.get('taxa') == x]
        print('   %4d B | %.1f | %s | %s ms | %s ms | %s ms | %s' % (
            t, x, ', '.join('%s/%s' % (r.get('chegaram'), r.get('enviadas')) for r in rs),
            faixa([r.get('mediana_ms') for r in rs], '%.0f'), faixa([r.get('p95_ms') for r in rs], '%.0f'),
            faixa([r.get('max_ms') for r in rs], '%.0f'), [r.get('caiu') or r.get('falhou') for r in rs if r.get('caiu') or r.get('falhou')] or '-'), flush=True)
    return resultados


def registro(porta):
    c = Cliente(porta, apelido('v'))
    c.conecta()
    c.registra()
    c.fecha()
    return [l for _, l in c.linhas if re.match(r':\S+ 00[45] ', l)]


def mede(familia):
    inicio = time.monotonic()
    saida = {'familia': familia}
    try:
        with servidores_irc.FAMILIAS[familia]() as s:
            Cliente.intervalo[s.porta] = s.intervalo_conexoes
            saida['pacote'] = s.pacote_deb
            saida['registro'] = registro(s.porta)
            saida['ritmo'], saida['despejo'] = [], []
            for rep in range(REPETICOES):
                tarefas = [(ritmo, (s.porta, t, True)) for t in TAMANHOS]
                tarefas += [(ritmo, (s.porta, t, False)) for t in (20, 200)]
                tarefas += [(ritmo, (s.porta, 20, True, True))]
                tarefas += [(despejo, (s.porta, t, n)) for t, n in DESPEJOS]
                for tarefa, r in zip(tarefas, em_paralelo(tarefas)):
                    r['repeticao'] = rep
                    saida['despejo' if tarefa[0] is despejo else 'ritmo'].append(r)
            saida['bloco'], saida['enchente'] = [], []
            # Em lotes, para não passar de umas 50 conexões ao mesmo tempo.
            for rep in range(REPETICOES):
                for lote in ([(bloco, (s.porta, 20, k)) for k in BLOCOS[20]],
                             [(bloco, (s.porta, 200, k)) for k in BLOCOS[200]] +
                             [(enchente, (s.porta, t, x)) for t, x in ENCHENTES]):
                    for tarefa, r in zip(lote, em_paralelo(lote)):
                        r['repeticao'] = rep
                        saida['bloco' if tarefa[0] is bloco else 'enchente'].append(r)
            s.para()
            s.log.seek(0)
            saida['saida_servidor'] = s.log.read()[-1500:]
    except servidores_irc.ServidorIndisponivel as erro:
        saida['indisponivel'] = str(erro)
        print('%s: INDISPONÍVEL: %s' % (familia, erro), flush=True)
    saida['duracao_s'] = round(time.monotonic() - inicio, 1)
    return saida


def faixa(valores, formato='%.2f'):
    valores = [v for v in valores if v is not None]
    if not valores:
        return '-'
    m = statistics.median(valores)
    texto = formato % m
    if min(valores) != max(valores):
        texto += ' (%s–%s)' % (formato % min(valores), formato % max(valores))
    return texto


def resume(res):
    print('\n== %s (%s) em %.0f s' % (res['familia'], res.get('pacote', '?'), res['duracao_s']))
    if 'indisponivel' in res:
        print('   indisponível:', res['indisponivel'])
        return
    for l in res['registro']:
        print('   ' + l)
    print('   ritmo (rajada [espaço entre as linhas dela] | linhas/s | bytes/s | perdidas):')
    for alvo, ping in (('canal', False), ('cliente', False), ('canal', True)):
        for t in TAMANHOS:
            rs = [r for r in res['ritmo'] if r.get('tamanho') == t and r.get('alvo') == alvo
                  and r.get('ping') == ping]
            if not rs:
                continue
            falhas = [r['falhou'] for r in rs if 'falhou' in r]
            rs = [r for r in rs if 'falhou' not in r]
            print('     %-7s %s %3d B: rajada %s [%s s] | %s l/s | %s B/s | perdidas %s%s%s' % (
                alvo, '+PING' if ping else '     ', t, faixa([r['rajada'] for r in rs], '%d'),
                faixa([r['espaco_na_rajada'] for r in rs], '%.3f'),
                faixa([r['linhas_s'] for r in rs]), faixa([r['bytes_s'] for r in rs], '%.0f'),
                faixa([r['perdidas'] for r in rs], '%d'),
                ' | caiu: %s' % [r['caiu'] for r in rs if r['caiu']] if any(r['caiu'] for r in rs) else '',
                ' | FALHOU: %s' % falhas if falhas else ''))
            if ping:
                print('       atraso do PONG (s): %s' % faixa([statistics.median(r['pong_atraso'])
                                                              for r in rs if r['pong_atraso']], '%.3f'))
    print('   despejo (n linhas num só send: rajada | linhas/s depois | chegaram em SEGUNDOS+5 s):')
    for t, n in DESPEJOS:
        rs = [r for r in res['despejo'] if r.get('tamanho') == t and r.get('n') == n]
        print('     %d x %d B: rajada %s | %s l/s | chegaram %s' % (
            n, t, faixa([r['rajada'] for r in rs], '%d'), faixa([r['linhas_s'] for r in rs]),
            faixa([r['chegaram'] for r in rs], '%d')))
    print('   bloco de uma vez (k linhas -> caiu em quantas repetições, ERROR):')
    for t, ks in BLOCOS.items():
        partes = []
        for k in ks:
            rs = [r for r in res['bloco'] if r.get('tamanho') == t and r.get('k') == k]
            quedas = sum(1 for r in rs if r.get('caiu'))
            partes.append('%d:%d/%d' % (k, quedas, len(rs)))
        print('     %3d B: %s' % (t, ' '.join(partes)))
        erros = {(r.get('erro') or '')[:100] for r in res['bloco'] if r.get('tamanho') == t and r.get('caiu')}
        tempos = [r['queda_s'] for r in res['bloco'] if r.get('tamanho') == t and r.get('caiu')]
        if erros:
            print('          ERROR: %s; queda depois do envio: %s s' % (sorted(erros), faixa(tempos, '%.3f')))
    print('   enchente (linhas/s fixas até cair):')
    for r in res['enchente']:
        if 'falhou' not in r:
            print('     %s' % json.dumps(r, ensure_ascii=False))
    falhas = [r for parte in ('ritmo', 'despejo', 'bloco', 'enchente') for r in res[parte] if 'falhou' in r]
    if falhas:
        print('   medidas que falharam (%d):' % len(falhas))
        for r in falhas[:10]:
            print('     %s: %s' % (r['tarefa'], r['falhou'][:200]))


def main():
    if sys.argv[1:2] == ['--espacado']:
        for f in sys.argv[2:] or list(ESPACADOS):
            mede_espacado(f)
        return
    familias = sys.argv[1:] or list(servidores_irc.FAMILIAS)
    inicio = time.monotonic()
    resultados = [None] * len(familias)

    def roda(i, f):
        resultados[i] = mede(f)
    # As famílias são servidores independentes: medem ao mesmo tempo.
    threads = [threading.Thread(target=roda, args=(i, f)) for i, f in enumerate(familias)]
    for th in threads:
        th.start()
    for th in threads:
        th.join()
    for r in resultados:
        resume(r)
    total = time.monotonic() - inicio
    print('\ntempo total: %.0f s' % total)
    destino = os.path.join(servidores_irc.CACHE, 'ritmo.json')
    os.makedirs(os.path.dirname(destino), exist_ok=True)
    with open(destino, 'w') as f:
        json.dump({'total_s': total, 'familias': resultados}, f, ensure_ascii=False, indent=1)
    print('detalhes em', destino)


if __name__ == '__main__':
    main()
