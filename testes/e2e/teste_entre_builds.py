"""Os dois builds leem igual os arquivos um do outro: recordes gravados por um
são listados pelo outro, e uma lista de palavras com CR LF e 0x1A dá o mesmo
registro nos dois. Roda só com ROBO_EXE (o build Linux) e ROBO_EXE_WINDOWS
(o robo.exe, lançado por ROBO_LANCADOR_WINDOWS, "wine" se não dado)."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from fixture import Robo, principal  # noqa: E402
from teste_jogo import Jogo  # noqa: E402

CONECTADO = b'Conectado; programa ser\xe1 terminado se sala/senha incorreta.\n'
LINUX = os.environ.get('ROBO_EXE')
WINDOWS = os.environ.get('ROBO_EXE_WINDOWS')
BUILDS = {
    'linux': dict(exe=LINUX, lancador=''),
    'windows': dict(exe=WINDOWS, lancador=os.environ.get('ROBO_LANCADOR_WINDOWS', 'wine')),
}


@unittest.skipUnless(LINUX and WINDOWS and not LINUX.lower().endswith('.exe'),
                     'precisa do build Windows: ROBO_EXE_WINDOWS com o robo.exe (bash .ci/windows o '
                     'compila e roda este teste) ao lado de ROBO_EXE, o robô Linux')
class TesteEntreBuilds(unittest.TestCase):

    def pontua(self, build):
        """Um jogo pontuado de mais de um segundo; devolve o robo.hi gravado."""
        with Robo(txt=b'gato\n', **BUILDS[build]) as r:
            j = Jogo(r)
            j.leva_ate_o_ultimo_acerto()
            j.diz(b'Gato')
            self.assertTrue(j.linha().endswith(b' pontos e foi para a lista de recordistas.'))
            j.palavra()
            j.termina(self)
            return r.le_arquivo('robo.hi')

    def test_recordes_de_um_lidos_pelo_outro(self):
        for grava, le in (('linux', 'windows'), ('windows', 'linux')):
            with self.subTest(grava=grava, le=le):
                hi = self.pontua(grava)
                self.assertRegex(hi, rb'\A\d+ \d+ ana\r\n\Z')
                linha = hi[:-2]
                # 0x1A termina o arquivo: o que vem depois não é recorde.
                with Robo(txt=b'gato\n', hi=hi + b'\x1a1 999 Intrusa\r\n', **BUILDS[le]) as r:
                    j = Jogo(r)
                    j.recordes([b'ana R\xe9cordes dos \xfaltimos 15 dias',
                                b'ana ' + linha.split(b' ', 1)[1]])
                    j.termina(self)
                    self.assertEqual(r.saida, linha + b'\n' + CONECTADO)

    def test_lista_de_palavras_lida_igual(self):
        # CR LF no disco; um CR sozinho fica e não termina o comentário (sapo
        # não é entrada); o 0x1A termina o arquivo antes de pássaro.
        lista = b'# coment\xe1rio\r sapo\r\ngato = bicho\r\nrato\r\n\x1ap\xe1ssaro\r\n'
        logs = {}
        for build in BUILDS:
            with Robo(txt=lista, **BUILDS[build]) as r:
                r.entra()
                r.fecha_conexao()
                self.assertEqual(r.espera_fim(), 0)
                logs[build] = r.log()
        self.assertEqual(logs['linux'], logs['windows'])
        self.assertTrue(logs['linux'].startswith(b'robo.txt: Ao todo 2 palavras\r\n'), logs['linux'])


if __name__ == '__main__':
    principal()
