"""A isenção do controle de enchente que o servidor dá a um cliente só (a
ponte), como doc/isencao.md a configura, num ngIRCd e num InspIRCd de
verdade: ela vale para a ponte e não para os outros; a ponte isenta joga
com sem-ritmo; e uma isenção pedida mas não dada no servidor deixa a ponte
mais lenta, nunca a derruba (a janela do PONG continua a valer)."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from fixture import Robo, principal  # noqa: E402
from irc import (AVISO_RR, INSTRUCAO, PERGUNTA, InspIrcd, NgIrcd, PessoaIrc, Ponte, faz_autoridade,  # noqa: E402
                 inspircd, ngircd)

LISTA = b'gato\ncasa\nbola\nfaca\nrato\n'
QUEDAS = ('sem conexão', 'o servidor encerrou', 'RecvQ', 'Excess Flood')


def liga_robo(ponte, r):
    # Um OPER com a senha errada custa 10 s de espera no ngIRCd.
    ponte.espera_saida('entrou em #digitacao (sala digitacao)', limite=60)
    r.cfg = ponte.cfg_robo()
    r.grava_arquivo('robo.cfg', r.cfg)
    r.inicia()
    ponte.espera_saida('robô entrou')


def joga_uma(teste, irc, apelido='ana'):
    """Uma pessoa entra, escolhe e recebe a primeira palavra, em privado."""
    p = PessoaIrc(irc, apelido)
    p.entra('#digitacao')
    p.fala_do_robo(AVISO_RR)
    p.fala_do_robo(PERGUNTA)
    p.diz('robo', 'a')
    p.fala_do_robo(INSTRUCAO)
    palavra = p.fala_do_robo().strip()
    teste.assertIn(palavra.encode('latin-1'), LISTA.split(b'\n'))
    return p


class Comum:
    def servidor(self, isencao):
        raise NotImplementedError

    def ponte(self, irc, extra):
        return Ponte(irc, extra=extra)

    def chaves(self, certas):
        """As chaves da ponte que pedem a isenção; erradas: pedem mal."""
        raise NotImplementedError

    def confere_isencao(self, ponte):
        raise NotImplementedError

    def test_a_ponte_isenta_joga_sem_ritmo_e_a_senha_nao_aparece(self):
        extra = dict(self.chaves(True), **{'sem-ritmo': 'sim'})
        with self.servidor(True) as irc, self.ponte(irc, extra) as ponte, Robo(txt=LISTA, cfg=None) as r:
            liga_robo(ponte, r)
            self.confere_isencao(ponte)
            ana = joga_uma(self, irc)
            saida = ponte.saida.dados.decode('utf-8', 'replace')
            self.assertNotIn('isencao', saida)
            for queda in QUEDAS:
                self.assertNotIn(queda, saida)
            ana.fecha()
            self.assertEqual(ponte.termina(), 0)
            self.assertEqual(r.espera_fim(), 0)

    def test_isencao_pedida_e_nao_dada_nao_derruba(self):
        # Sessenta pessoas entram de uma vez e, cumprimentadas, escolhem e
        # erram a primeira palavra, todas juntas: cada uma ganha em privado
        # a instrução, a palavra, o erro e a palavra de novo, uns 150 bytes
        # só dela (os cumprimentos, iguais, podem ir juntos numa linha).
        # São uns 9 KB de uma vez, mais do que o InspIRCd de fábrica deixa
        # esperar (8 KB). Sem orçamento (sem-ritmo) e sem a isenção no
        # servidor, só a janela segura a ponte; ela manda tudo, devagar, e
        # não cai.
        extra = dict(self.chaves(False), **{'sem-ritmo': 'sim'})
        with self.servidor(False) as irc, self.ponte(irc, extra) as ponte, Robo(txt=LISTA, cfg=None) as r:
            liga_robo(ponte, r)
            self.confere_recusa(ponte)
            pessoas = [PessoaIrc(irc, 'gente%02d' % i) for i in range(60)]
            for p in pessoas:
                p.manda('JOIN #digitacao')
            for p in pessoas:
                p.fala_do_robo(AVISO_RR, limite=180)
                p.fala_do_robo(PERGUNTA, limite=180)
            for p in pessoas:
                p.diz('robo', 'a')
                p.diz('robo', 'zzz')
            for p in pessoas:
                p.fala_do_robo(INSTRUCAO, limite=180)
                p.fala_do_robo(limite=180)  # a palavra
            saida = ponte.saida.dados.decode('utf-8', 'replace')
            for queda in QUEDAS:
                self.assertNotIn(queda, saida)
            self.confere_janela(saida)
            for p in pessoas:
                p.fecha()
            self.assertEqual(ponte.termina(), 0)
            self.assertEqual(r.espera_fim(), 0)


@unittest.skipUnless(ngircd() and not os.environ.get('ROBO_LANCADOR'),
                     'ngircd não instalado (apt-get install ngircd), ou build Windows')
class TesteNgIrcd(Comum, unittest.TestCase):
    # A senha do OPER só passa por TLS: a ponte fala com o ngIRCd pela porta
    # TLS, com a autoridade de teste; as pessoas, pela de texto.
    @classmethod
    def setUpClass(cls):
        cls.ca, cls.certificado, cls.chave = faz_autoridade(tempfile.mkdtemp(prefix='isencao-ca-'))

    def servidor(self, isencao):
        return NgIrcd(isencao=isencao, tls=(self.certificado, self.chave))

    def ponte(self, irc, extra):
        extra = dict(extra, **{'tls': 'sim', 'servidor': 'localhost', 'ca': self.ca})
        return Ponte(irc, porta=irc.porta_tls, extra=extra)

    def chaves(self, certas):
        chaves = NgIrcd.chaves_isencao()
        if not certas:
            chaves['oper-senha'] = 'errada'
        return chaves

    def confere_isencao(self, ponte):
        ponte.espera_saida('o servidor aceitou o OPER de ponte')
        ponte.espera_saida('-> OPER ponte ***')
        ponte.espera_saida('-> MODE robo +F-o')
        ponte.espera_saida('MODE robo :+F')

    def confere_recusa(self, ponte):
        ponte.espera_saida('o servidor recusou o OPER de ponte (464')

    def confere_janela(self, saida):
        pass  # o ngIRCd não derruba, e os 9 KB cabem na janela dele

    def test_so_o_apelido_da_ponte_vira_operador(self):
        # O bloco do operador vale para o apelido da ponte, não para o
        # servidor inteiro: outro cliente com a mesma senha é recusado.
        with self.servidor(True) as irc:
            outro = PessoaIrc(irc, 'outro')
            outro.manda('OPER ponte isencao')
            m = outro.espera(lambda m: m.comando in (b'381', b'464', b'491'))
            self.assertIn(m.comando, (b'464', b'491'))
            outro.fecha()


@unittest.skipUnless(inspircd() and not os.environ.get('ROBO_LANCADOR'),
                     'inspircd não instalado (apt-get install inspircd), ou build Windows')
class TesteInspIrcd(Comum, unittest.TestCase):
    def servidor(self, isencao):
        return InspIrcd(isencao=isencao)

    def chaves(self, certas):
        return InspIrcd.chaves_isencao() if certas else {'senha-servidor': 'errada'}

    def confere_isencao(self, ponte):
        ponte.espera_saida('-> PASS ***')

    def confere_recusa(self, ponte):
        ponte.espera_saida('-> PASS ***')

    def confere_janela(self, saida):
        # Os 9 KB não cabem nos três quartos da janela (5 KB): a ponte
        # esperou o PONG no meio.
        self.assertIn('-> PING :ponte-irc-', saida)

    def test_a_classe_vale_so_para_quem_tem_a_senha(self):
        # Um bloco de 300 linhas (18 KB) de uma vez: quem entrou na classe
        # da isenção passa inteiro; quem não entrou cai ("RecvQ exceeded").
        bloco = ''.join('PRIVMSG #isencao :%04d %s\r\n' % (i, 'x' * 40) for i in range(300)).encode()
        with self.servidor(True) as irc:
            ouve = PessoaIrc(irc, 'ouve')
            ouve.entra('#isencao')
            for senha, passa in (('isencao', True), (None, False)):
                p = PessoaIrc(irc, 'fala', senha=senha)
                p.entra('#isencao')
                p.s.sendall(bloco)
                if passa:
                    ouve.espera(lambda m: m.comando == b'PRIVMSG' and m.parametros[-1].startswith(b'0299 '),
                                limite=60)
                else:
                    m = p.espera(lambda m: m.comando == b'ERROR', limite=60)
                    self.assertIn(b'RecvQ exceeded', m.bruta)
                p.fecha()
                ouve.espera(lambda m: m.comando in (b'PART', b'QUIT') and m.apelido == b'fala', limite=60)
            ouve.fecha()


if __name__ == '__main__':
    principal()
