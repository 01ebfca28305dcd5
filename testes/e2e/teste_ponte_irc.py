"""A ponte IRC ponta a ponta: um ngIRCd de verdade em 127.0.0.1, a ponte, o
robô de verdade e pessoas feitas de pequenos clientes IRC."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from fixture import Robo  # noqa: E402
from irc import (AVISO_RR, INSTRUCAO, PERGUNTA, NgIrcd, PessoaIrc, Ponte,  # noqa: E402
                 ngircd)

# Doze entradas acentuadas: o jogo termina no nível 16 (16 * 30 / 40 = 12).
ENTRADAS = ['ação AÇÃO Ação', 'coração', 'pão', 'maçã = fruta', 'café', 'avó',
            'árvore ÁRVORE', 'lâmpada', 'ônibus', 'pêssego', 'xícara = de chá', 'açúcar']
LISTA = ('\n'.join(ENTRADAS) + '\n').encode('latin-1')

PRECISA = unittest.skipUnless(ngircd() and not os.environ.get('ROBO_LANCADOR'),
                              'ngircd não instalado (apt-get install ngircd), ou build Windows')


def joga_ate_o_fim(teste, pessoa, alvo, primeira):
    """Responde certo até o robô dar a pontuação; devolve a palavra seguinte."""
    palavra = primeira
    for resposta in range(1, 17):
        escrita = palavra.split(' ')[0]
        pessoa.diz(alvo, escrita.upper() if resposta % 2 else escrita)
        if resposta == 8:
            teste.assertTrue(pessoa.fala_do_robo('Aviso a todos: ').endswith('é nível 8'))
        if resposta == 16:
            pessoa.fala_do_robo('Parabéns! Você fez ')
        palavra = pessoa.fala_do_robo()
        teste.assertNotIn('Errado', palavra)
    return palavra


@PRECISA
class TesteJogo(unittest.TestCase):
    def test_jogo_inteiro_pela_rede(self):
        with NgIrcd() as irc, Ponte(irc) as ponte, Robo(txt=LISTA, cfg=None) as r:
            ponte.espera_saida('registrada como robo')
            ponte.espera_saida('entrou em #digitacao (sala digitacao)')
            r.cfg = ponte.cfg_robo()
            r.grava_arquivo('robo.cfg', r.cfg)
            r.inicia()
            ponte.espera_saida('robô entrou')
            ponte.espera_saida('para o robô: S=digitacao')

            ana = PessoaIrc(irc, 'ana')
            ana.entra('#digitacao')
            ponte.espera_saida('para o robô: U+digitacao ana')
            ana.fala_do_robo(AVISO_RR)
            ana.fala_do_robo(PERGUNTA)
            # O padrão: respostas em privado à ponte, o robô por NOTICE.
            ana.diz('robo', 'a')
            ana.fala_do_robo(INSTRUCAO)
            palavra = ana.fala_do_robo()
            ana.diz('robo', 'zzz')
            ana.fala_do_robo('Errado; Nível 0')
            self.assertEqual(ana.fala_do_robo(), palavra)
            # O que se diz no canal é conversa: não vai ao robô.
            marca = ponte.marca()
            ana.diz('#digitacao', 'oi gente')
            ana.diz('robo', 'rr')
            ana.fala_do_robo('Não há récordes')
            self.assertNotIn(b'oi gente', ponte.saida.dados[marca:].split(b'para o rob\xc3\xb4: ')[-1])

            joga_ate_o_fim(self, ana, 'robo', palavra)
            ana.diz('robo', 'RR')
            self.assertIn(ana.fala_do_robo(), ('Não há récordes', 'Récordes dos últimos 15 dias'))
            ana.fecha()

            self.assertEqual(ponte.termina(), 0)
            self.assertEqual(r.espera_fim(), 0)


if __name__ == '__main__':
    unittest.main()
