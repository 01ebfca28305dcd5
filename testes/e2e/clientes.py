"""Apoio dos testes com clientes IRC de verdade (o navegador com The Lounge,
o WeeChat): o roteiro de um jogo inteiro num canal de jogo, feito por uma
pessoa que só sabe dizer algo no canal (diz) e ler o que o robô disse ali
(fala_do_robo), como a PessoaIrc dos testes da ponte."""

import time

from irc import AVISO_RR, INSTRUCAO, PERGUNTA, pedacos_para
from teste_ponte_irc import LISTA, joga_ate_o_fim

CANAL = '#digitacao'
# O modo de um canal só do jogo: as respostas no canal, o robô responde lá.
LINHA_CANAL = CANAL + ' entrada=canal respostas=canal'
__all__ = ['CANAL', 'LINHA_CANAL', 'LISTA', 'Falas', 'joga_no_canal']


class Falas:
    """Os textos do robô para um apelido, a partir das linhas que ele mandou
    no canal (ver irc.pedacos_para)."""

    def __init__(self, apelido):
        self.apelido = apelido
        self.pedacos = []

    def junta(self, linha):
        self.pedacos.extend(pedacos_para(linha, self.apelido))

    def proxima(self, comeco, quem):
        texto = self.pedacos.pop(0)
        if not texto.startswith(comeco):
            raise AssertionError('%s esperava %r..., chegou %r' % (quem, comeco, texto))
        return texto


def joga_no_canal(teste, pessoa, r, alvo=CANAL):
    """Da pergunta de abertura aos recordes, dizendo tudo em alvo (o canal,
    ou "robo" numa conversa privada): responde "a", erra uma vez,
    digita cada palavra mostrada até a pontuação (o jogo passa de N = 12
    segundos, para pontuar) e pede os recordes com "rr". Confere o texto de
    cada passo e o robo.hi; devolve os pontos feitos."""
    pessoa.fala_do_robo(AVISO_RR)
    pessoa.fala_do_robo(PERGUNTA)
    antes = time.time()
    pessoa.diz(alvo, 'a')
    pessoa.fala_do_robo(INSTRUCAO)
    partida = (antes, time.time())
    palavra = pessoa.fala_do_robo()
    pessoa.diz(alvo, 'zzz')
    pessoa.fala_do_robo('Errado; Nível 0')
    teste.assertEqual(pessoa.fala_do_robo(), palavra)

    fim, possiveis = joga_ate_o_fim(teste, pessoa, alvo, palavra, partida)
    # 12 * 40 / 30 * 10000 / (5 * 1 erro + S), com S > 12.
    teste.assertIn(fim, ['Parabéns! Você fez %d pontos e foi para a lista de recordistas.'
                         % (160000 // (5 + s)) for s in possiveis])
    feitos = int(fim.split(' ')[3])
    pessoa.diz(alvo, 'rr')
    teste.assertEqual(pessoa.fala_do_robo(), 'Récordes dos últimos 15 dias')
    teste.assertEqual(pessoa.fala_do_robo(), '%d %s' % (feitos, pessoa.apelido))
    teste.assertRegex(r.le_arquivo('robo.hi'),
                      rb'\A\d+ %d %s\r\n\Z' % (feitos, pessoa.apelido.encode()))
    return feitos
