#!/usr/bin/env python3
"""O que o ngIRCd de fábrica deixa um cliente só mandar, medido com clientes
crus num laço de eventos: o teto de quem cumprimenta uma multidão e de quem
manda linhas cheias ao canal.

O ngIRCd (conn.c, irc.c do 26.1) cobra assim, em segundos inteiros do
relógio dele:
  - cada leitura do socket processa no máximo 3 comandos; se sobra linha
    inteira no buffer, a conexão para até o segundo seguinte;
  - a primeira leitura de cada segundo é de graça; as seguintes, no mesmo
    segundo, somam bytes, e passando de 256 a conexão para até o segundo
    seguinte (o que já foi lido é processado);
  - PRIVMSG e NOTICE, a canal ou a pessoa, custam o mesmo: nada por linha e
    1 s por alvo a mais ("PRIVMSG a,b" para até o segundo seguinte; com k
    alvos, k-1 segundos), mesmo que o servidor entregue todos na hora.

Os padrões, cada um com um emissor e RECEPTORES receptores (padrão 250):
  - uma: uma linha por envio, 2,9 por segundo espaçadas por igual (o ritmo
    que a ponte usava);
  - lotes: LOTE linhas num envio só (padrão 3), um envio a cada 0,5 s;
  - lotes3: o mesmo, um envio a cada 1/3 s (mais que o ngIRCd deixa);
  - juntos2: "PRIVMSG a,b" numa linha, uma por segundo;
  - despejo: todas de uma vez (a fila fica no servidor).
Cada receptor recebe uma linha com o tamanho do cumprimento (TAMANHO, padrão
128 bytes com o CR LF: "PRIVMSG gen001 :A qualquer momento ... | Você é
homem ou mulher? Tecle O ou A."). A medida diz quando chegou a última e o
ritmo médio; e, com CHEIAS=1, o mesmo para linhas cheias (476 bytes) a um
canal, LOTE por envio a cada 0,5 s, por SEGUNDOS (padrão 30): quantas
chegaram e o atraso do envio à chegada.

    python3 bancada/multidao_ngircd.py [padrão...]

Tudo fala só com 127.0.0.1."""

import os
import resource
import selectors
import socket
import statistics
import sys
import time

raiz = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(raiz, 'testes', 'e2e'))
from irc import AVISO_RR, PERGUNTA, NgIrcd  # noqa: E402

RECEPTORES = int(os.environ.get('RECEPTORES', '250'))
TAMANHO = int(os.environ.get('TAMANHO', '128'))
LOTE = int(os.environ.get('LOTE', '3'))
SEGUNDOS = float(os.environ.get('SEGUNDOS', '30'))
DESCANSO = float(os.environ.get('DESCANSO', '3'))
TAMANHO_CHEIA = int(os.environ.get('TAMANHO_CHEIA', '476'))
PERIODO = float(os.environ.get('PERIODO', '0.5'))
CUMPRIMENTO = '%s | %s' % (AVISO_RR, PERGUNTA)


class Conexao:
    def __init__(self, porta, apelido):
        self.apelido = apelido
        self.s = socket.create_connection(('127.0.0.1', porta), timeout=30)
        self.s.setblocking(False)
        self.entrada = b''
        self.saida = b''
        self.registrado = False
        self.chegadas = {}    # número -> hora
        self.erro = None


class Laco:
    """Todas as conexões num laço só: lê, responde PING, carimba a chegada
    de cada PRIVMSG numerada ("n17x...")."""

    def __init__(self, porta):
        self.porta = porta
        self.sel = selectors.DefaultSelector()
        self.conexoes = []

    def abre(self, apelido):
        c = Conexao(self.porta, apelido)
        self.sel.register(c.s, selectors.EVENT_READ, c)
        self.conexoes.append(c)
        self.manda(c, 'NICK %s\r\nUSER %s 0 * :bancada\r\n' % (apelido, apelido))
        return c

    def manda(self, c, texto):
        c.saida += texto.encode('utf-8')
        try:
            while c.saida:
                k = c.s.send(c.saida)
                c.saida = c.saida[k:]
        except BlockingIOError:
            pass
        except OSError as e:
            c.erro = str(e)
        self.sel.modify(c.s, selectors.EVENT_READ | (selectors.EVENT_WRITE if c.saida else 0), c)

    def volta(self, espera):
        for chave, eventos in self.sel.select(max(0.0, espera)):
            c = chave.data
            if eventos & selectors.EVENT_WRITE:
                self.manda(c, '')
            if not eventos & selectors.EVENT_READ:
                continue
            try:
                pedaco = c.s.recv(1 << 16)
            except BlockingIOError:
                continue
            except OSError as e:
                pedaco, c.erro = b'', str(e)
            agora = time.monotonic()
            if not pedaco:
                c.erro = c.erro or 'fechou'
                self.sel.unregister(c.s)
                continue
            c.entrada += pedaco
            *linhas, c.entrada = c.entrada.split(b'\n')
            for bruta in linhas:
                linha = bruta.rstrip(b'\r')
                partes = linha.split(b' ')
                if partes[0] == b'PING':
                    self.manda(c, 'PONG %s\r\n' % linha[5:].decode('utf-8', 'replace'))
                elif linha.startswith(b'ERROR'):
                    c.erro = linha.decode('utf-8', 'replace')
                elif len(partes) > 1 and partes[1] == b'001':
                    c.registrado = True
                elif len(partes) > 3 and partes[1] == b'PRIVMSG' and partes[3].startswith(b':n'):
                    numero = partes[3][2:].split(b'x', 1)[0]
                    if numero.isdigit():
                        c.chegadas.setdefault(int(numero), agora)

    def ate(self, condicao, limite):
        prazo = time.monotonic() + limite
        while not condicao() and time.monotonic() < prazo:
            self.volta(min(0.2, prazo - time.monotonic()))
        return condicao()


def linha(alvos, numero, tamanho):
    """Uma PRIVMSG de `tamanho` bytes para um alvo (com o CR LF), com o
    texto do cumprimento depois do número; o mesmo texto para vários."""
    cabeca = 'PRIVMSG %s :n%dx ' % (','.join(alvos), numero)
    corpo = CUMPRIMENTO
    texto = (cabeca + corpo).encode('utf-8')
    falta = tamanho - len(texto) - 2
    if falta > 0:
        texto += b'.' * falta
    elif falta < 0:
        texto = texto[:len(texto) + falta]
    return texto.decode('utf-8', 'ignore') + '\r\n'


def prepara(laco, n):
    emissor = laco.abre('emissor')
    receptores = [laco.abre('gen%03d' % i) for i in range(n)]
    if not laco.ate(lambda: all(c.registrado for c in laco.conexoes), 120):
        raise RuntimeError('nem todos registraram')
    # O crédito do emissor cheio: o registro também conta.
    laco.ate(lambda: False, DESCANSO)
    return emissor, receptores


def plano(padrao, n):
    """(hora relativa, [linhas do envio]) de cada envio do padrão."""
    envios = []
    if padrao == 'uma':
        envios = [(i / 2.9, [(i, [i])]) for i in range(n)]
    elif padrao in ('lotes', 'lotes3'):
        periodo = 0.5 if padrao == 'lotes' else 1 / 3
        envios = [(k * periodo, [(i, [i]) for i in range(k * LOTE, min(n, (k + 1) * LOTE))])
                  for k in range((n + LOTE - 1) // LOTE)]
    elif padrao == 'juntos2':
        envios = [(k * 1.0, [(2 * k, [2 * k, 2 * k + 1][:n - 2 * k])]) for k in range((n + 1) // 2)]
    elif padrao == 'despejo':
        envios = [(0.0, [(i, [i]) for i in range(n)])]
    return envios


def cumprimenta(porta, padrao, n):
    laco = Laco(porta)
    emissor, receptores = prepara(laco, n)
    try:
        inicio = time.monotonic()
        for quando, linhas in plano(padrao, n):
            laco.ate(lambda: False, inicio + quando - time.monotonic())
            laco.manda(emissor, ''.join(linha(['gen%03d' % a for a in alvos], numero, TAMANHO)
                                        for numero, alvos in linhas))
        laco.ate(lambda: all(r.chegadas for r in receptores) or emissor.erro, 600)
        chegadas = [min(r.chegadas.values()) - inicio for r in receptores if r.chegadas]
        return {'padrao': padrao, 'cumprimentadas': len(chegadas),
                'ultima': max(chegadas) if chegadas else float('nan'),
                'por_segundo': len(chegadas) / max(chegadas) if chegadas else 0.0,
                'queda': emissor.erro}
    finally:
        for c in laco.conexoes:
            c.s.close()


def cheias(porta):
    """Linhas de TAMANHO_CHEIA bytes (padrão 476, a linha cheia da ponte)
    a um canal, LOTE por envio a cada PERIODO s (padrão 0,5)."""
    laco = Laco(porta)
    emissor = laco.abre('emissor')
    receptor = laco.abre('receptor')
    laco.ate(lambda: emissor.registrado and receptor.registrado, 60)
    laco.manda(receptor, 'JOIN #q\r\n')
    laco.ate(lambda: False, 1)
    laco.manda(emissor, 'JOIN #q\r\n')
    laco.ate(lambda: False, DESCANSO)
    enviadas = {}
    try:
        inicio = time.monotonic()
        k = 0
        while k * PERIODO < SEGUNDOS:
            laco.ate(lambda: False, inicio + k * PERIODO - time.monotonic())
            agora = time.monotonic()
            numeros = range(k * LOTE, (k + 1) * LOTE)
            laco.manda(emissor, ''.join(linha(['#q'], i, TAMANHO_CHEIA) for i in numeros))
            for i in numeros:
                enviadas[i] = agora
            k += 1
        laco.ate(lambda: len(receptor.chegadas) >= len(enviadas) or emissor.erro, 60)
        atrasos = sorted(receptor.chegadas[i] - enviadas[i] for i in receptor.chegadas if i in enviadas)
        return {'enviadas': len(enviadas), 'chegaram': len(atrasos),
                'linhas_s': len(atrasos) / (max(receptor.chegadas.values()) - inicio) if atrasos else 0.0,
                'mediana_ms': 1000 * statistics.median(atrasos) if atrasos else float('nan'),
                'p95_ms': 1000 * atrasos[int(0.95 * (len(atrasos) - 1))] if atrasos else float('nan'),
                'max_ms': 1000 * atrasos[-1] if atrasos else float('nan'), 'queda': emissor.erro}
    finally:
        for c in laco.conexoes:
            c.s.close()


def main():
    _, rigido = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (rigido, rigido))
    padroes = sys.argv[1:] or ['uma', 'lotes', 'lotes3', 'juntos2', 'despejo']
    with open('/proc/loadavg') as f:
        carga = ' '.join(f.read().split()[:3])
    print('%d receptores, linhas de %d bytes, lote de %d; %s UTC; carga %s' % (
        RECEPTORES, TAMANHO, LOTE, time.strftime('%Y-%m-%d %H:%M', time.gmtime()), carga), flush=True)
    with NgIrcd(maximo=RECEPTORES + 20) as irc:
        if os.environ.get('CHEIAS') == '1':
            r = cheias(irc.porta)
            print('| %d bytes, %d por envio a cada %.2f s | %d/%d | %.2f linhas/s | mediana %.0f ms | p95 %.0f ms '
                  '| máx %.0f ms | queda %s |' % (TAMANHO_CHEIA, LOTE, PERIODO, r['chegaram'], r['enviadas'], r['linhas_s'],
                                                 r['mediana_ms'], r['p95_ms'], r['max_ms'], r['queda'] or '-'),
                  flush=True)
        for padrao in padroes if padroes != ['cheias'] else []:
            r = cumprimenta(irc.porta, padrao, RECEPTORES)
            print('| %s | %d cumprimentadas | a última em %.1f s | %.2f por segundo | queda %s |' % (
                padrao, r['cumprimentadas'], r['ultima'], r['por_segundo'], r['queda'] or '-'), flush=True)
    return 0


if __name__ == '__main__':
    sys.exit(main())
