"""O jogo de digitação ponta a ponta: um jogador numa sala aberta joga lendo
a palavra mostrada, erra, pede os recordes, desiste e pontua."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from fixture import Robo, espera_jogo_de_mais_de_um_segundo, principal, segundos_possiveis  # noqa: E402

PERGUNTA = b'ana Voc\xea \xe9 homem ou mulher? Tecle O ou A.'
INSTRUCAO = b'ana Escreva para mim todas as palavras que eu escrever para voc\xea.'
SEM_RECORDES = b'ana N\xe3o h\xe1 r\xe9cordes'
CABECALHO = b'ana R\xe9cordes dos \xfaltimos 15 dias'

# Entradas cujas alternativas só mudam a caixa: toda palavra mostrada é uma
# resposta certa. Há acentos, restos e alternativas.
ENTRADAS = [b'\xe1rvore', b'ma\xe7\xe3 MA\xc7\xc3 Ma\xe7\xe3 = fruta', b'cora\xe7\xe3o',
            b'p\xe9 = parte do corpo', b'casa CASA Casa', b'\xeandio', b'a\xe7\xfacar = doce'] + \
           [b'palavra%d = resto' % i for i in range(13)]


def minuto_atual():
    t = time.localtime()
    y = t.tm_year - 1601
    d = t.tm_yday - 1
    return (365 * y + y // 4 - y // 100 + y // 400 + d) * 1440 + t.tm_hour * 60 + t.tm_min


def maiuscula(palavra):
    return palavra.decode('latin-1').upper().encode('latin-1')


def soletra(palavra):
    return b''.join(b' ' + bytes([c]) for c in palavra)


PARABENS = b'ana Parab\xe9ns! Voc\xea fez '
ENTROU = b' pontos e foi para a lista de recordistas.'


def pontos_do_texto(texto):
    """Os pontos de um texto de fim de jogo e se ele diz que entraram."""
    if not texto.startswith(PARABENS):
        raise AssertionError('esperava o fim do jogo, chegou %r' % texto)
    resto = texto[len(PARABENS):]
    if resto.endswith(ENTROU):
        return int(resto[:-len(ENTROU)]), True
    if resto.endswith(b' pontos.'):
        return int(resto[:-len(b' pontos.')]), False
    raise AssertionError('fim de jogo estranho: %r' % texto)


class Jogo:
    """O lado do servidor numa sala aberta com a jogadora ana."""

    def __init__(self, robo):
        self.r = robo
        robo.entra()
        robo.envia(b'S+sala\r\nU+sala ana\r\nS=sala\r\n')
        self.linha(b'sala A qualquer momento tecle RR para ver os r\xe9cordes ou DD para desistir')
        self.linha(b'sala Voc\xea \xe9 homem ou mulher? Tecle O ou A.')

    def diz(self, texto):
        self.r.envia(b'Umsala ana ' + texto + b'\r\n')

    def linha(self, esperada=None):
        chegou = self.r.espera_linha()
        if esperada is not None and chegou != esperada:
            raise AssertionError('esperava %r, chegou %r' % (esperada, chegou))
        return chegou

    def palavra(self):
        """A próxima linha é uma palavra mostrada; devolve sua alternativa."""
        chegou = self.linha()
        if not chegou.startswith(b'ana '):
            raise AssertionError('esperava uma palavra, chegou %r' % chegou)
        return chegou[4:].split(b' ')[0]

    def leva_ate_o_ultimo_acerto(self):
        """Com a lista de uma palavra, gato: começa um jogo (gênero a) e o
        leva a um acerto do fim, com o relógio do robô já dois segundos
        adiante da partida; o acerto seguinte pontua. Devolve os instantes
        que cercam a partida (segundos_possiveis)."""
        antes = time.time()
        self.diz(b'a')
        self.linha(INSTRUCAO)
        partida = (antes, time.time())
        self.palavra()
        self.diz(b'gato')
        self.palavra()
        espera_jogo_de_mais_de_um_segundo(int(partida[1]))
        return partida

    def recordes(self, esperadas):
        for pedido in (b'rr', b'RR', b'Rr x'):
            self.diz(pedido)
            for esperada in esperadas:
                self.linha(esperada)

    def termina(self, caso):
        self.r.fecha_conexao()
        caso.assertEqual(self.r.espera_fim(), 0)


class TesteJogo(unittest.TestCase):
    def test_jogo_inteiro(self):
        primeiras = {e.split(b' ')[0].decode('latin-1').lower(): e.split(b' ')[0] for e in ENTRADAS}
        with Robo(txt=b'\n'.join(ENTRADAS) + b'\n') as r:
            j = Jogo(r)
            # Pedidos de recordes antes do jogo; "rrr" é uma resposta de sexo.
            j.recordes([SEM_RECORDES])
            for texto in (b'rrr', b'', b'x'):
                j.diz(texto)
                j.linha(PERGUNTA)
            j.diz(b'abc')
            j.linha(INSTRUCAO)
            j.palavra()
            j.recordes([SEM_RECORDES])
            j.diz(b'dd')
            j.linha(PERGUNTA)
            j.diz(b'Ol\xe1')
            j.linha(INSTRUCAO)
            mostrada = j.palavra()

            # 1ª resposta: errada ("rrr" não é pedido de recordes), a mesma
            # palavra volta; no meio, os recordes; 2ª: errada de novo, soletrada.
            j.diz(b'rrr')
            j.linha(b'ana Errado; N\xedvel 0')
            self.assertEqual(j.palavra(), mostrada)
            j.recordes([SEM_RECORDES])
            j.diz(b'nada')
            esperada = primeiras[mostrada.decode('latin-1').lower()]
            j.linha(b'ana Errado novamente; N\xedvel 0; ' + soletra(esperada))
            mostrada = j.palavra()

            # Certas em qualquer caixa, com palavras a mais; o aviso vem
            # depois da 9ª e da 19ª resposta, antes da palavra.
            for resposta in range(3, 20):
                texto = mostrada
                if resposta % 3 == 0:
                    texto = maiuscula(mostrada)
                elif resposta % 3 == 1:
                    texto = mostrada + b' extra'
                j.diz(texto)
                nivel = resposta - 2
                if resposta == 9:
                    j.linha(b'sala Aviso a todos: Gari ana \xe9 n\xedvel %d' % nivel)
                if resposta == 19:
                    j.linha(b'sala Aviso a todos: Veterano ana \xe9 n\xedvel %d' % nivel)
                mostrada = j.palavra()
            j.diz(b'Dd x')
            j.linha(PERGUNTA)
            j.termina(self)

    def test_uma_entrada_pontua_so_jogo_de_mais_de_um_segundo(self):
        """Com N = 1 o jogo acaba no nível 2 e pontua 10000 / S só se S > 1.
        S sai do relógio do robô; o teste o cerca pelos instantes do seu
        próprio relógio, de modo que uma máquina lenta não o faz falhar."""
        with Robo(txt=b'gato\n') as r:
            j = Jogo(r)
            # Jogo rápido: num jogo de até 1 segundo, 0 pontos e sem arquivo.
            antes = time.time()
            j.diz(b'o')
            j.linha(INSTRUCAO)
            partida = (antes, time.time())
            self.assertEqual(j.palavra(), b'gato')
            j.diz(b'gato')
            j.palavra()
            antes = time.time()
            j.diz(b'GATO')
            pontos, entrou = pontos_do_texto(j.linha())
            possiveis = segundos_possiveis(partida, (antes, time.time()))
            j.palavra()
            if max(possiveis) <= 1:
                self.assertEqual((pontos, entrou), (0, False))
            self.assertIn(pontos, [0 if s <= 1 else 10000 // s for s in possiveis])
            self.assertEqual(entrou, pontos > 0)
            hi_rapido = r.le_arquivo('robo.hi')
            if not entrou:
                self.assertIsNone(hi_rapido)
            j.diz(b'gato')
            j.palavra()

            # Jogo de mais de um segundo: o relógio inteiro do robô precisa
            # andar dois segundos depois da partida (a condição do jogo).
            j.diz(b'dd')
            j.linha(PERGUNTA)
            partida = j.leva_ate_o_ultimo_acerto()
            antes, minuto_antes = time.time(), minuto_atual()
            j.diz(b'Gato')
            pontos, entrou = pontos_do_texto(j.linha())
            fim, minuto_depois = (antes, time.time()), minuto_atual()
            possiveis = segundos_possiveis(partida, fim)
            self.assertGreater(min(possiveis), 1)
            self.assertIn(pontos, [10000 // s for s in possiveis])
            self.assertTrue(entrou)
            j.palavra()
            # A tabela inteira: o recorde novo e, se o jogo rápido entrou, o
            # dele depois (um jogo de até um segundo pontua mais).
            linhas = [b'%d %d ana\r\n' % (m, pontos) for m in {minuto_antes, minuto_depois}]
            if hi_rapido is not None:
                linhas = [hi_rapido + l for l in linhas] + [l + hi_rapido for l in linhas]
            self.assertIn(r.le_arquivo('robo.hi'), linhas)
            if hi_rapido is None:
                j.recordes([CABECALHO, b'ana %d ana' % pontos])
            j.termina(self)

    def test_recordes_do_inicio(self):
        agora = minuto_atual()
        hi = b'%d 120 Ana Maria\r\n%d 80 Bia\r\n' % (agora - 60, agora - 1000)
        with Robo(txt=b'gato\n', hi=hi) as r:
            j = Jogo(r)
            j.recordes([CABECALHO, b'ana 120 Ana Maria', b'ana 80 Bia'])
            j.termina(self)
            self.assertIn(b'%d 120 Ana Maria\n%d 80 Bia\n' % (agora - 60, agora - 1000), r.saida)


if __name__ == '__main__':
    principal()
