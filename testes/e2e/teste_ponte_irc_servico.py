"""A ponte ligada à rede como servidor (modo = servico) num ngIRCd e num
InspIRCd de verdade: o bloco de ligação do servidor para ela (o [Server] do
ngIRCd, o <link> do spanningtree do InspIRCd), o pseudo-cliente do jogo,
pessoas de verdade jogando nos dois modos (em privado e no canal), o que a
rede conta desde o burst (quem já estava no canal, entradas, saídas, trocas
de nome), a ligação recusada com a senha ou o nome errados, e as senhas
fora do -v."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from fixture import LIMITE_PADRAO, Robo, principal  # noqa: E402
from irc import (AVISO_RR, INSTRUCAO, PERGUNTA, InspIrcd, NgIrcd, PessoaIrc, Ponte, inspircd, ngircd,  # noqa: E402
                 faz_autoridade, porta_livre)

LISTA = b'gato\ncasa\nbola\nfaca\nrato\n'
CANAL = '#canal entrada=canal respostas=canal'
# Senhas que não aparecem em nenhum outro texto da saída.
ENVIO = 'EnvioQz81'
RECEBIMENTO = 'RecebeKx42'
BLOCO = ('[Server]\n\tName = jogo.servico\n\tHost = 127.0.0.1\n\tMyPassword = %s\n'
         '\tPeerPassword = %s\n\tPassive = yes\n' % (ENVIO, RECEBIMENTO))


def chaves_comuns(**troca):
    c = {'modo': 'servico', 'ligacao-nome': 'jogo.servico',
         'ligacao-senha-envio': ENVIO, 'ligacao-senha-recebimento': RECEBIMENTO,
         'apelidos-reserva': None}
    c.update(troca)
    return c


def liga_robo(ponte, r):
    ponte.espera_saida('entrou em #digitacao (sala digitacao)')
    r.cfg = ponte.cfg_robo()
    r.grava_arquivo('robo.cfg', r.cfg)
    r.inicia()
    ponte.espera_saida('robô entrou')


def joga(teste, p, alvo='robo', escolha='a', limite=None):
    """p, que acaba de entrar, é cumprimentada, escolhe e recebe a primeira
    palavra, que é da lista; volta a palavra."""
    p.fala_do_robo(AVISO_RR, limite=limite or LIMITE_PADRAO)
    p.fala_do_robo(PERGUNTA)
    p.diz(alvo, escolha)
    p.fala_do_robo(INSTRUCAO)
    palavra = p.fala_do_robo().strip()
    teste.assertIn(palavra.encode('latin-1'), LISTA.split(b'\n'))
    return palavra


class Comum:
    PAR = None          # o nome do servidor
    RECUSA_ENVIO = None  # o que o registro diz quando o servidor recusa a senha da ponte

    def servidor(self):
        raise NotImplementedError

    def ponte(self, irc, canais=('#digitacao',), **troca):
        raise NotImplementedError

    def test_joga_em_privado_e_no_canal_desde_o_burst(self):
        with self.servidor() as irc:
            # cid está no canal antes da ligação: a ponte o sabe pelo burst.
            cid = PessoaIrc(irc, 'cid')
            cid.entra('#digitacao')
            with self.ponte(irc, canais=['#digitacao', CANAL]) as ponte, \
                    Robo(txt=LISTA, cfg=None) as r:
                liga_robo(ponte, r)
                ponte.espera_saida('ligada à rede como o servidor jogo.servico, pelo ' + self.PAR)
                ponte.espera_saida('para o robô: U+digitacao cid')

                # Em privado: o pseudo-cliente fala com ana em privado.
                ana = PessoaIrc(irc, 'ana')
                ana.entra('#digitacao')
                nomes = ana.espera(lambda m: m.comando == b'353')
                self.assertIn(b'robo', nomes.parametros[-1].split())
                palavra = joga(self, ana)
                # A fala vem do pseudo-cliente, com o prefixo da ponte na rede.
                ana.diz('robo', palavra)
                m = ana.espera(lambda m: m.comando in (b'PRIVMSG', b'NOTICE') and m.apelido == b'robo')
                self.assertEqual(m.origem, b'robo!robo@jogo.servico')

                # No canal: bia joga lá, e as respostas vão ao canal.
                bia = PessoaIrc(irc, 'bia')
                bia.entra('#canal')
                joga(self, bia, '#canal', escolha='o')

                # A rede conta trocas de nome e saídas ao robô.
                bia.manda('NICK bea')
                ponte.espera_saida('para o robô: Uacanal bia bea')
                cid.manda('PART #digitacao')
                ponte.espera_saida('para o robô: U-digitacao cid')
                ana.fecha()
                ponte.espera_saida('para o robô: U-digitacao ana')

                saida = ponte.saida.dados.decode('utf-8', 'replace')
                self.assertNotIn(ENVIO, saida)
                self.assertNotIn(RECEBIMENTO, saida)
                self.confere_senhas_escondidas(saida)
                bia.fecha()
                cid.fecha()
                self.assertEqual(ponte.termina(), 0)
                self.assertEqual(r.espera_fim(), 0)

    def test_o_servidor_que_reinicia(self):
        # O servidor cai e volta: a ponte se liga de novo sozinha, e quem
        # jogava e voltou segue a mesma partida, sem que o robô o veja sair
        # e entrar; quem não voltou sai no fim do prazo da volta (30 s da
        # queda), não no fim do burst: um cliente pode se ligar de novo
        # depois dele. A primeira tentativa da ponte vem de 3 a 6 s depois da
        # queda (reconexao-minima = 6): eva, que volta logo que o servidor
        # abre a porta, já está no burst da volta.
        with self.servidor() as irc, self.ponte(irc, **{'reconexao-minima': '6', 'reconexao-maxima': '12'}) as ponte, \
                Robo(txt=LISTA, cfg=None) as r:
            liga_robo(ponte, r)
            eva = PessoaIrc(irc, 'eva')
            eva.entra('#digitacao')
            palavra = joga(self, eva)
            eva.diz('robo', palavra)
            segunda = eva.fala_do_robo().strip()
            self.assertIn(segunda.encode('latin-1'), LISTA.split(b'\n'))
            # ana joga também, e não volta.
            ana = PessoaIrc(irc, 'ana')
            ana.entra('#digitacao')
            joga(self, ana)
            marca = ponte.marca()
            irc.para()
            eva.fecha()
            ana.fecha()
            irc.inicia()
            eva = PessoaIrc(irc, 'eva')
            eva.entra('#digitacao')
            ponte.espera_saida('a ligação caiu; as salas esperam', depois=marca)
            ponte.espera_saida('a ligação voltou: 1 da rede seguem, 1 ainda não voltaram', limite=60, depois=marca)
            self.assertNotIn(b'U-digitacao ana', ponte.saida.dados[marca:])
            # A palavra seguinte chega, e o nível é o da mesma partida (dois
            # acertos; uma partida nova começaria pelo cumprimento, no 0):
            # eva segue desde o fim do burst, enquanto ana ainda espera.
            eva.diz('robo', segunda)
            terceira = eva.fala_do_robo().strip()
            self.assertIn(terceira.encode('latin-1'), LISTA.split(b'\n'))
            eva.diz('robo', 'zzz')
            eva.fala_do_robo('Errado; Nível 2')
            ponte.espera_saida('fim da espera da volta: 0 voltaram depois do burst, 1 não voltaram e saíram',
                               limite=60, depois=marca)
            ponte.espera_saida('para o robô: U-digitacao ana', depois=marca)
            depois = ponte.saida.dados[marca:]
            for linha in (b'U-digitacao eva', b'U+digitacao eva', b'S-digitacao', b'S+digitacao'):
                self.assertNotIn(linha, depois)
            # Quem entra depois da volta joga do começo.
            ivo = PessoaIrc(irc, 'ivo')
            ivo.entra('#digitacao')
            joga(self, ivo)
            ivo.fecha()
            eva.fecha()
            self.assertEqual(ponte.termina(), 0)
            self.assertEqual(r.espera_fim(), 0)

    def test_a_ponte_recusa_a_senha_ou_o_nome_errados(self):
        casos = (
            # o servidor manda outra senha: a ponte recusa e diz qual
            ({'ligacao-senha-recebimento': 'OutraZ93'}, 'o servidor mandou a senha errada na ligação'),
            # o servidor se apresenta com outro nome
            ({'ligacao-par': 'outro.servidor'},
             'o servidor se apresentou como %s, não como outro.servidor (ligacao-par)' % self.PAR),
            # a ponte manda a senha errada: o servidor recusa, e o registro diz
            ({'ligacao-senha-envio': 'ErradaW37'}, self.RECUSA_ENVIO),
        )
        with self.servidor() as irc:
            for troca, esperado in casos:
                with self.subTest(esperado=esperado), self.ponte(irc, **troca) as ponte:
                    ponte.espera_saida(esperado)
                    saida = ponte.saida.dados.decode('utf-8', 'replace')
                    self.assertNotIn('ligada à rede', saida)
                    for segredo in (ENVIO, RECEBIMENTO, 'OutraZ93', 'ErradaW37'):
                        self.assertNotIn(segredo, saida)
                    self.assertEqual(ponte.termina(), 0)



@unittest.skipUnless(ngircd() and not os.environ.get('ROBO_LANCADOR'),
                     'ngircd não instalado (apt-get install ngircd), ou build Windows')
class TesteNgIrcd(Comum, unittest.TestCase):
    PAR = 'irc.teste'
    RECUSA_ENVIO = 'o servidor encerrou: Bad password'

    def servidor(self):
        return NgIrcd(extra=BLOCO)

    def ponte(self, irc, canais=('#digitacao',), **troca):
        extra = chaves_comuns(**{'ligacao-par': self.PAR})
        extra.update(troca)
        return Ponte(irc, canais=canais, extra=extra)

    def confere_senhas_escondidas(self, saida):
        self.assertIn('-> PASS ***', saida)
        self.assertIn('<- :irc.teste PASS ***', saida)

    def test_a_ligacao_por_tls(self):
        # A ligação pela porta TLS do ngIRCd, com o certificado conferido
        # contra a autoridade de teste; as pessoas, pela porta de texto.
        ca, certificado, chave = faz_autoridade(tempfile.mkdtemp(prefix='servico-ca-'))
        with NgIrcd(extra=BLOCO, tls=(certificado, chave)) as irc, \
                Ponte(irc, porta=irc.porta_tls, extra=dict(chaves_comuns(**{'ligacao-par': self.PAR}), **{
                    'tls': 'sim', 'servidor': 'localhost', 'ca': ca})) as ponte, \
                Robo(txt=LISTA, cfg=None) as r:
            ponte.espera_saida('(TLS)')
            liga_robo(ponte, r)
            ana = PessoaIrc(irc, 'ana')
            ana.entra('#digitacao')
            joga(self, ana)
            ana.fecha()
            self.assertEqual(ponte.termina(), 0)
            self.assertEqual(r.espera_fim(), 0)

    def test_netsplit(self):
        # b.teste se liga a irc.teste; dan, em b.teste, joga pela ponte, que
        # está em irc.teste. b.teste cai (netsplit): a ponte tira dan do
        # jogo, e o jogo de quem está do lado dela segue.
        porta = porta_livre()
        bloco_b = ('[Server]\n\tName = b.teste\n\tHost = 127.0.0.1\n\tMyPassword = senhaB\n'
                   '\tPeerPassword = senhaA\n\tPassive = yes\n')
        liga_b = ('[Limits]\n\tConnectRetry = 5\n[Server]\n\tName = irc.teste\n\tHost = 127.0.0.1\n'
                  '\tPort = %d\n\tMyPassword = senhaA\n\tPeerPassword = senhaB\n' % porta)
        with NgIrcd(extra=BLOCO + bloco_b, porta=porta) as a, self.ponte(a) as ponte, \
                Robo(txt=LISTA, cfg=None) as r, NgIrcd(extra=liga_b, nome='b.teste') as b:
            liga_robo(ponte, r)
            # eva, em irc.teste, joga do começo ao fim do netsplit.
            eva = PessoaIrc(a, 'eva')
            eva.entra('#digitacao')
            palavra = joga(self, eva)
            dan = PessoaIrc(b, 'dan')
            dan.entra('#digitacao')
            ponte.espera_saida('para o robô: U+digitacao dan', limite=60)
            joga(self, dan, escolha='o', limite=60)
            b.para()
            dan.fecha()
            ponte.espera_saida('para o robô: U-digitacao dan', limite=60)
            self.assertNotIn(b'U-digitacao eva', ponte.saida.dados)
            marca = ponte.marca()
            eva.diz('robo', palavra)
            ponte.espera_saida('para o robô: Umdigitacao eva ' + palavra, depois=marca)
            eva.espera(lambda m: m.comando == b'PRIVMSG' and m.apelido == b'robo')
            eva.fecha()
            self.assertEqual(ponte.termina(), 0)
            self.assertEqual(r.espera_fim(), 0)


@unittest.skipUnless(inspircd() and not os.environ.get('ROBO_LANCADOR'),
                     'inspircd não instalado (apt-get install inspircd), ou build Windows')
class TesteInspIrcd(Comum, unittest.TestCase):
    PAR = 'irc.local'
    RECUSA_ENVIO = 'o servidor encerrou: Mismatched server name or password'

    def servidor(self):
        # O spanningtree numa porta de servidores, e o <link> da ponte nela:
        # o sendpass é o que o InspIRCd manda, o recvpass o que ele espera.
        self.porta_servidores = porta_livre()
        return InspIrcd(extra=(
            '<module name="spanningtree">\n'
            '<bind address="127.0.0.1" port="%d" type="servers">\n'
            '<link name="jogo.servico" ipaddr="127.0.0.1" port="%d" allowmask="127.0.0.1" '
            'sendpass="%s" recvpass="%s">\n' % (self.porta_servidores, self.porta_servidores, RECEBIMENTO, ENVIO)))

    def ponte(self, irc, canais=('#digitacao',), **troca):
        extra = chaves_comuns(**{'ligacao-par': self.PAR, 'ligacao-protocolo': 'inspircd', 'ligacao-sid': '0JG'})
        extra.update(troca)
        return Ponte(irc, canais=canais, extra=extra, porta=self.porta_servidores)

    def test_a_ligacao_por_tls(self):
        # A porta de servidores com TLS (o ssl_gnutls do pacote), com o
        # certificado conferido contra a autoridade de teste.
        ca, certificado, chave = faz_autoridade(tempfile.mkdtemp(prefix='servico-ca-'))
        porta = porta_livre()
        bloco = ('<module name="ssl_gnutls">\n<module name="spanningtree">\n'
                 '<sslprofile name="ligacao" provider="gnutls" certfile="%s" keyfile="%s" dhfile="">\n'
                 '<bind address="127.0.0.1" port="%d" type="servers" sslprofile="ligacao">\n'
                 '<link name="jogo.servico" ipaddr="127.0.0.1" port="%d" allowmask="127.0.0.1" '
                 'sendpass="%s" recvpass="%s">\n' % (certificado, chave, porta, porta, RECEBIMENTO, ENVIO))
        extra = chaves_comuns(**{'ligacao-par': self.PAR, 'ligacao-protocolo': 'inspircd', 'ligacao-sid': '0JG',
                                 'tls': 'sim', 'servidor': 'localhost', 'ca': ca})
        with InspIrcd(extra=bloco) as irc, Ponte(irc, extra=extra, porta=porta) as ponte, \
                Robo(txt=LISTA, cfg=None) as r:
            ponte.espera_saida('(TLS)')
            liga_robo(ponte, r)
            ponte.espera_saida('ligada à rede como o servidor jogo.servico')
            ana = PessoaIrc(irc, 'ana')
            ana.entra('#digitacao')
            joga(self, ana)
            ana.fecha()
            self.assertEqual(ponte.termina(), 0)
            self.assertEqual(r.espera_fim(), 0)

    def confere_senhas_escondidas(self, saida):
        self.assertIn('-> SERVER jogo.servico *** 0 0JG', saida)
        self.assertIn('<- SERVER irc.local *** 0 ', saida)


if __name__ == '__main__':
    principal()
