"""O protocolo de linhas pelo fio: cada código, as condições que o calam, a
montagem das linhas e o fim do processo quando o servidor fecha.

"Nada é enviado" se prova com uma linha-sonda depois da linha em teste: a
jogadora sonda, numa sala aberta só dela, pede os recordes e a resposta
conhecida tem de ser exatamente o próximo que chega.
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from fixture import Robo, principal  # noqa: E402

ABERTURA = b' A qualquer momento tecle RR para ver os r\xe9cordes ou DD para desistir\r\n'
PERGUNTA = b' Voc\xea \xe9 homem ou mulher? Tecle O ou A.\r\n'
SEM_RECORDES = b' N\xe3o h\xe1 r\xe9cordes\r\n'
SONDA = b'Umzz sonda rr\r\n'


def abertura(nome):
    """O que S= manda a uma sala (e o construtor a quem entra numa aberta)."""
    return nome + ABERTURA + nome + PERGUNTA


def recordes(nome):
    return nome + SEM_RECORDES


class Servidor:
    """O lado do servidor com a sala zz aberta e a jogadora sonda nela."""

    def __init__(self, robo):
        self.r = robo
        robo.entra()
        robo.envia(b'S+zz\r\nU+zz sonda\r\nS=zz\r\n')
        robo.espera_bytes(abertura(b'zz'))

    def manda(self, linhas, resposta=b''):
        """Manda as linhas e confere que só a resposta dada chega antes da sonda."""
        self.r.envia(linhas + SONDA)
        self.r.espera_bytes(resposta + recordes(b'sonda'))

    def nada(self, linhas):
        self.manda(linhas)


class Protocolo(unittest.TestCase):

    def roda(self, roteiro):
        with Robo() as r:
            s = Servidor(r)
            roteiro(s)
            r.fecha_conexao()
            self.assertEqual(r.espera_fim(), 0)

    def test_salas(self):
        def roteiro(s):
            # S+ com branco depois do código: nome vazio, nada é criado.
            s.nada(b'S+ sala\r\nS=sala\r\n')
            s.nada(b'S=sala\r\n')
            s.manda(b'S+sala\r\nS=sala\r\n', abertura(b'sala'))
            # Um segundo S= manda os dois textos de novo.
            s.manda(b'S=sala\r\n', abertura(b'sala'))
            # Um segundo S+ não cria outra: depois de S- não sobra sala.
            s.nada(b'S+sala\r\n')
            s.nada(b'S-sala\r\nS=sala\r\n')
            s.nada(b'S-sala\r\nS-naoha\r\nS=naoha\r\n')
            # Códigos são os dois primeiros bytes, com caixa.
            s.nada(b's+caixa\r\nS=caixa\r\nXYcaixa\r\nS*caixa\r\n')
            # Nomes cortados a 16: as duas salas são uma só.
            s.manda(b'S+abcdefghijklmnopQ\r\nS+abcdefghijklmnopR\r\nS=abcdefghijklmnopZZZ\r\n',
                    abertura(b'abcdefghijklmnop'))
            s.nada(b'S-abcdefghijklmnop\r\nS=abcdefghijklmnopQ\r\n')
            # Acentos e bytes altos passam como estão, em Latin-1.
            s.manda(b'S+\xc9rica\r\nS=\xc9rica\r\n', abertura(b'\xc9rica'))
        self.roda(roteiro)

    def test_jogadores(self):
        def roteiro(s):
            # U+ só com a sala existente; U+ com branco depois do código não.
            s.nada(b'U+sala ana\r\nS+sala\r\n')
            s.nada(b'U+ sala ana\r\nU+sala\r\nU+sala   \r\n')
            s.manda(b'S=sala\r\n', abertura(b'sala'))
            s.nada(b'Umsala ana rr\r\nUmsala sala rr\r\n')
            # Numa sala aberta, quem entra recebe os dois textos.
            s.manda(b'U+sala ana\r\n', abertura(b'ana'))
            s.manda(b'Umsala ana rr\r\n', recordes(b'ana'))
            # A sala da linha não é lida em U-, Ua e Um.
            s.manda(b'Umqualquer ana rr\r\nUm ana RR\r\n', recordes(b'ana') + recordes(b'ana'))
            for forma in (b'U-qualquer ana', b'U- ana', b'U-sala ana'):
                s.nada(forma + b'\r\nUmsala ana rr\r\n')
                s.manda(b'U+sala ana\r\n', abertura(b'ana'))
            # Um segundo U+ cria uma segunda ana: são precisos dois U-.
            s.manda(b'U+sala ana\r\n', abertura(b'ana'))
            s.manda(b'U-sala ana\r\nUmsala ana rr\r\n', recordes(b'ana'))
            s.nada(b'U-sala ana\r\nUmsala ana rr\r\nU-sala ana\r\n')
            # Ua renomeia; o nome velho some.
            s.manda(b'U+sala ana\r\n', abertura(b'ana'))
            s.manda(b'Uasala ana bia resto\r\nUmsala bia rr\r\n', recordes(b'bia'))
            s.nada(b'Umsala ana rr\r\nUasala ana carla\r\nUmsala carla rr\r\n')
            # Ua sem nome novo: a jogadora fica sem nome e ninguém mais a acha.
            s.nada(b'Uasala bia\r\nUmsala bia rr\r\nUmx\r\nUmx   \r\nU-sala bia\r\n')
            # Um antes de S=: a sala fechada cala o jogador.
            s.nada(b'S+fechada\r\nU+fechada duda\r\nUmfechada duda rr\r\nUmx duda dd\r\n')
            s.manda(b'S=fechada\r\n', abertura(b'fechada'))
            s.manda(b'Umfechada duda rr\r\n', recordes(b'duda'))
            # Um sem texto chega a joga com texto vazio: a pergunta se repete.
            s.manda(b'Umfechada duda\r\n', b'duda' + PERGUNTA)
            s.manda(b'Umfechada duda    \r\n', b'duda' + PERGUNTA)
            # Nomes de usuário cortados a 16.
            s.manda(b'U+sala abcdefghijklmnopqrst\r\n', abertura(b'abcdefghijklmnop'))
            s.manda(b'Umx abcdefghijklmnopXYZ rr\r\n', recordes(b'abcdefghijklmnop'))
            # S- leva os jogadores da sala consigo, sem mandar nada.
            s.nada(b'S-fechada\r\nUmfechada duda rr\r\nU+fechada eva\r\n')
            s.nada(b'S-sala\r\nUmx abcdefghijklmnop rr\r\nUmx ana rr\r\n')
        self.roda(roteiro)

    def test_montagem_das_linhas(self):
        def roteiro(s):
            s.manda(b'S+sala\r\n')
            # CR LF, LF e CR terminam a linha uma vez; vazias e brancas nada.
            for fim in (b'\r\n', b'\n', b'\r', b'\n\r'):
                s.manda(b'S=sala' + fim, abertura(b'sala'))
            s.nada(b'\r\n\n\r\r\n   \r\n \n')
            # Brancos no começo não são guardados.
            s.manda(b'    S=sala\r\n', abertura(b'sala'))
            # Um caractere sozinho fica e a próxima linha se junta a ele.
            s.nada(b'x\nS+nova\nS=nova\r\n')
            s.nada(b'y\r\nS=sala\r\n')
            # NUL dentro da linha a termina para os comandos.
            s.manda(b'S=sala\x00lixo\r\n', abertura(b'sala'))
            s.nada(b'S=\x00sala\r\n')
            # A linha guarda 1022 caracteres: o usuário que começa na posição
            # 1021 fica com uma letra; o resto até o LF se perde.
            longa = b'U+sala' + b' ' * (1021 - 6) + b'bob' + b'x' * 3000
            s.manda(longa + b'\r\n', abertura(b'b'))
            s.manda(b'Umsala b rr\r\n', recordes(b'b'))
            s.nada(b'Umsala bob rr\r\n' + b'U+sala' + b' ' * (1022 - 6) + b'bob\r\nUmsala bob rr\r\n')
            # Uma linha em muitos pedaços.
            for byte in b'S=sa':
                s.r.envia(bytes([byte]))
            s.manda(b'la\r\n', abertura(b'sala'))
        self.roda(roteiro)

    def test_rajada(self):
        def roteiro(s):
            salas = [b'r%03d' % i for i in range(300)]
            rajada = b''.join(b'S+' + n + b'\r\n' for n in salas)
            rajada += b''.join(b'U+' + n + b' u' + n[1:] + b'\n' for n in salas)
            rajada += b'S=r000\r\nUmx u000 rr\rS=r299\r\nUmx u299 rr\r\nUmx u150 rr\r\n'
            self.assertGreater(len(rajada), 5000)
            s.manda(rajada, abertura(b'r000') + recordes(b'u000') + abertura(b'r299') + recordes(b'u299'))
            s.nada(b''.join(b'S-' + n + b'\r\n' for n in salas) + b'Umx u000 rr\r\nS=r000\r\n')
        self.roda(roteiro)


if __name__ == '__main__':
    principal()
