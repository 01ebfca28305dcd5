"""A ponte IRC ao lado de uma enxurrada de CTCP, num servidor de verdade
(ngIRCd; InspIRCd quando instalado), com o robô de verdade: pessoas no canal
mandam CTCP PING de 280 bytes, cada uma uma vez por segundo, enquanto ana
joga em privado. As respostas do jogo não esperam atrás das respostas CTCP,
e estas não passam da parte pequena do orçamento que lhes cabe."""

import os
import re
import select
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from fixture import LIMITE_PADRAO, Robo, principal  # noqa: E402
from irc import (AVISO_RR, INSTRUCAO, PERGUNTA, InspIrcd, NgIrcd, PessoaIrc, Ponte, inspircd,  # noqa: E402
                 ngircd)

LISTA = b'gato\ncasa\nbola\nfaca\nrato\n'
PING_LONGO = b'\x01PING ' + b'9' * 280 + b'\x01'


class Enxurrada(threading.Thread):
    """As pessoas da enxurrada, cada uma um CTCP PING por segundo à ponte,
    em rodízio; conta as respostas que voltam e responde aos PINGs do
    servidor. O ritmo é o do ataque, não uma espera do teste."""

    def __init__(self, pessoas):
        super().__init__(daemon=True)
        self.pessoas = pessoas
        self.parar = threading.Event()
        self.respostas = 0
        self.respondida = threading.Event()
        self.mandadas = 0
        self.restos = {p.s: p.recebido for p in pessoas}

    def _le(self):
        prontos, _, _ = select.select([p.s for p in self.pessoas], [], [], 0)
        for s in prontos:
            try:
                dados = s.recv(65536)
            except OSError:
                continue
            resto = self.restos[s] + dados
            *linhas, self.restos[s] = resto.split(b'\r\n')
            for linha in linhas:
                if linha.startswith(b'PING'):
                    s.sendall(b'PONG' + linha[4:] + b'\r\n')
                elif b' NOTICE ' in linha and b':\x01PING ' in linha and linha.startswith(b':robo!'):
                    self.respostas += 1
                    self.respondida.set()

    def run(self):
        intervalo = 1.0 / len(self.pessoas)
        i = 0
        while not self.parar.is_set():
            p = self.pessoas[i % len(self.pessoas)]
            p.s.sendall(b'PRIVMSG robo :' + PING_LONGO + b'\r\n')
            self.mandadas += 1
            i += 1
            self._le()
            self.parar.wait(intervalo)
        self._le()


def responde_errado(teste, pessoa):
    """Depois de uma resposta errada: o "Errado..." e a palavra seguinte;
    os avisos à sala (o nível que cai) podem vir no meio."""
    errado = False
    while True:
        texto = pessoa.fala_do_robo()
        if texto.startswith('Aviso a todos'):
            continue
        if errado:
            return texto
        teste.assertTrue(texto.startswith('Errado'), texto)
        errado = True


def ctcp_atras_do_jogo(saida):
    """As linhas do -v da ponte em que uma resposta CTCP saiu com uma
    resposta do jogo (a ana) esperando na fila."""
    esperando = False
    erradas = []
    for linha in saida.decode('utf-8', 'replace').split('\n'):
        if 'do robô:     ana ' in linha:
            esperando = True
        elif '-> PRIVMSG ana :' in linha or '-> NOTICE ana :' in linha:
            esperando = False
        elif re.search(r'-> NOTICE ctcp\d+ :\x01PING', linha) and esperando:
            erradas.append(linha)
    return erradas


class Comum:
    voltas = 20
    pessoas = 10

    def servidor(self):
        raise NotImplementedError

    def test_enxurrada_de_ctcp_ao_lado_do_jogo(self):
        with self.servidor() as irc, Ponte(irc) as ponte, Robo(txt=LISTA, cfg=None) as r:
            ponte.espera_saida('entrou em #digitacao (sala digitacao)')
            r.cfg = ponte.cfg_robo()
            r.grava_arquivo('robo.cfg', r.cfg)
            r.inicia()
            ponte.espera_saida('robô entrou')
            ana = PessoaIrc(irc, 'ana')
            ana.entra('#digitacao')
            ana.fala_do_robo(AVISO_RR)
            ana.fala_do_robo(PERGUNTA)
            ana.diz('robo', 'a')
            ana.fala_do_robo(INSTRUCAO)
            ana.fala_do_robo()
            flood = []
            for i in range(self.pessoas):
                p = PessoaIrc(irc, 'ctcp%d' % i)
                p.entra('#digitacao')
                flood.append(p)
            for i in range(self.pessoas):
                ponte.espera_saida('U+digitacao ctcp%d' % i)
            marca = ponte.marca()
            enxurrada = Enxurrada(flood)
            inicio = time.monotonic()
            enxurrada.start()
            atrasos = []
            try:
                for _ in range(self.voltas):
                    antes = time.monotonic()
                    ana.diz('robo', 'zzz')
                    responde_errado(self, ana)
                    atrasos.append(time.monotonic() - antes)
                # Um jogo que gasta o orçamento inteiro não deixa a vez a
                # elas; parado o jogo, a vez delas chega.
                enxurrada.respondida.wait(LIMITE_PADRAO)
            finally:
                enxurrada.parar.set()
                enxurrada.join()
            duracao = time.monotonic() - inicio
            atrasos.sort()
            mediana = atrasos[len(atrasos) // 2]
            conta = 'enxurrada: %d perguntas, %d respostas em %.1f s; mediana do jogo %.2f s, pior %.2f s' % (
                enxurrada.mandadas, enxurrada.respostas, duracao, mediana, atrasos[-1])
            self.assertEqual(ctcp_atras_do_jogo(ponte.saida.dados[marca:]), [], conta)
            # Um décimo do ritmo, a no máximo uma linha curta por ~1 s do
            # orçamento: menos de uma resposta a cada 3 s (eram uma por
            # segundo, na fila do jogo).
            self.assertGreaterEqual(enxurrada.respostas, 1, conta)
            self.assertLessEqual(enxurrada.respostas, duracao / 3 + 1, conta)
            for p in flood:
                p.fecha()
            ana.fecha()
            self.assertEqual(ponte.termina(), 0)
            self.assertEqual(r.espera_fim(), 0)


@unittest.skipUnless(ngircd() and not os.environ.get('ROBO_LANCADOR'),
                     'ngircd não instalado (apt-get install ngircd), ou build Windows')
class TesteNgIrcd(Comum, unittest.TestCase):
    def servidor(self):
        return NgIrcd()


@unittest.skipUnless(inspircd() and not os.environ.get('ROBO_LANCADOR'),
                     'inspircd não instalado (apt-get install inspircd), ou build Windows')
class TesteInspIrcd(Comum, unittest.TestCase):
    def servidor(self):
        return InspIrcd()


if __name__ == '__main__':
    principal()
