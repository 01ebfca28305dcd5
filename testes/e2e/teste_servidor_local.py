"""O servidor de bate-papo local ponta a ponta: com o robô de verdade e
pessoas roteirizadas de terminal UTF-8, e com um robô roteirizado para as
bordas (entradas recusadas, lixo, gente lenta, robô que vai e volta)."""

import os
import socket
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from fixture import Robo  # noqa: E402
from servidor_local import ServidorLocal  # noqa: E402

AVISO_RR = 'A qualquer momento tecle RR para ver os récordes ou DD para desistir'
PERGUNTA = 'Você é homem ou mulher? Tecle O ou A.'
INSTRUCAO = 'Escreva para mim todas as palavras que eu escrever para você.'

# Doze entradas acentuadas: o jogo termina no nível 16 (16 * 30 / 40 = 12).
ENTRADAS = ['ação AÇÃO Ação', 'coração', 'pão', 'maçã = fruta', 'café', 'avó',
            'árvore ÁRVORE', 'lâmpada', 'ônibus', 'pêssego', 'xícara = de chá', 'açúcar']
LISTA = ('\n'.join(ENTRADAS) + '\n').encode('latin-1')


def configuracao(servidor, sala=b'praca', senha=b'segredo'):
    return b'127.0.0.1 %d %s %s\n' % (servidor.porta_robo, sala, senha)


class TesteComRobo(unittest.TestCase):
    def test_jogo_curto_com_duas_pessoas(self):
        with ServidorLocal() as srv, Robo(txt=LISTA, cfg=configuracao(srv)) as r:
            r.inicia()
            srv.espera_saida('servidor-local: robô entrou')

            ana = srv.pessoa('ana')
            ana.linha(AVISO_RR)
            ana.linha(PERGUNTA)
            ze = srv.pessoa('Zé')
            ana.linha('*** Zé entrou na sala.')
            ze.linha(AVISO_RR)
            ze.linha(PERGUNTA)

            # Recordes, e lixo enquanto o robô espera o gênero: cada linha
            # chega convertida e volta como a mesma pergunta.
            ze.diz('rr')
            ze.linha('Não há récordes')
            lixo = [(b'\xe2\x82\xac\n', 'Umpraca Zé ?\n'),
                    (b'\xff\xfe\n', 'Umpraca Zé ??\n'),
                    (b'x' * 100000 + b'\n', 'Umpraca Zé ' + 'x' * 400 + '\n')]
            for enviado, visto in lixo:
                ze.envia(enviado)
                ze.linha(PERGUNTA)
                srv.espera_saida('para o robô: ' + visto)

            ana.diz('a')
            ana.linha(INSTRUCAO)
            palavra = ana.linha()
            ana.diz('zzz')
            ana.linha('Errado; Nível 0')
            self.assertEqual(ana.linha(), palavra)
            respostas = 1
            while respostas < 17:
                if respostas == 4:
                    ana.diz('/nick anaí')
                    ana.linha('*** Agora você é anaí.')
                    ze.linha('*** ana agora é anaí.')
                    srv.espera_saida('para o robô: Uapraca ana anaí\n')
                # A resposta vai em UTF-8, às vezes em maiúsculas acentuadas.
                escrita = palavra.split(' ')[0]
                ana.diz(escrita.upper() if respostas % 2 else escrita)
                respostas += 1
                if respostas == 9:
                    for pessoa in (ana, ze):
                        pessoa.linha('Aviso a todos: Caloura anaí é nível 8')
                if respostas == 17:
                    ana.linha('Parabéns! Você fez ')
                palavra = ana.linha()
                self.assertNotIn('Errado', palavra)
            ana.diz('RR')
            self.assertIn(ana.linha(), ('Não há récordes', 'Récordes dos últimos 15 dias'))

            ze.fecha()
            ana.linha('*** Zé saiu da sala.')
            srv.espera_saida('para o robô: U-praca Zé\n')
            outro = srv.pessoa('Zé')
            outro.linha(AVISO_RR)
            outro.linha(PERGUNTA)

            srv.processo.kill()
            self.assertEqual(r.espera_fim(), 0)

    def test_senha_ou_sala_errada_encerram_o_robo_e_o_servidor_segue(self):
        with ServidorLocal() as srv:
            for sala, senha in ((b'praca', b'errada'), (b'outra', b'segredo')):
                with Robo(txt=LISTA, cfg=configuracao(srv, sala, senha)) as r:
                    r.inicia()
                    self.assertEqual(r.espera_fim(), 0)
                    self.assertIn('sala/senha incorreta'.encode('latin-1'), r.saida)
            srv.espera_saida('robô recusado (sala ou senha erradas)')

            ana = srv.pessoa('ana')
            ana.linha('*** O robô ainda não chegou')
            ana.diz('oi')
            ana.linha('*** O robô não está na sala agora.')
            ana.diz('/quem')
            ana.linha('*** Na sala praca: ana; o robô não está.')

            with Robo(txt=LISTA, cfg=configuracao(srv)) as r:
                r.inicia()
                ana.linha('*** O robô entrou na sala.')
                ana.linha(AVISO_RR)
                ana.linha(PERGUNTA)
                ana.diz('o')
                ana.linha(INSTRUCAO)
                srv.processo.kill()
                self.assertEqual(r.espera_fim(), 0)


class TesteBordas(unittest.TestCase):
    def test_entradas_apelidos_lixo_lentidao_e_robo_que_volta(self):
        with ServidorLocal() as srv:
            for login in (b'#bot praca errada', b'#bot outra segredo', b'#bot praca',
                          b'\xff' * 5000, b''):
                self.assertEqual(srv.robo(login).espera_fechamento(), b'', login[:20])
            robo = srv.robo()
            robo.linha(b'S+praca')
            robo.linha(b'S=praca')
            self.assertEqual(srv.robo().espera_fechamento(), b'')  # a sala já tem robô

            mudo = socket.create_connection(('127.0.0.1', srv.porta_pessoas))  # nunca diz nada
            socket.create_connection(('127.0.0.1', srv.porta_pessoas)).close()  # some logo

            p1 = srv.pessoa()
            invalido = '*** Apelido inválido'
            for apelido, resposta in (('', '*** Qual é o seu apelido?'), ('a' * 17, invalido),
                                      ('a b', invalido), ('praca', '*** O apelido praca já'),
                                      ('ç' * 16, '*** Olá, ' + 'ç' * 16 + '!')):
                p1.diz(apelido)
                p1.linha(resposta)
            robo.linha(b'U+praca ' + b'\xe7' * 16)
            p2 = srv.pessoa()
            p2.diz('ç' * 16)
            p2.linha('*** O apelido ' + 'ç' * 16 + ' já está em uso.')
            p2.diz('  p2  ')
            p2.linha('*** Olá, p2!')
            robo.linha(b'U+praca p2')
            p1.linha('*** p2 entrou na sala.')

            # O que o robô manda: à sala, a uma pessoa, a ninguém; o Latin-1
            # chega em UTF-8 e os controles não chegam.
            robo.envia(b'praca a todos\r\np2 s\xf3 p2 \x1b[31m\r\nninguem x\r\n' +
                       b'\xe7' * 16 + b' sonda\r\n')
            p2.linha('a todos')
            p2.linha('só p2 ?[31m')
            p1.linha('a todos')
            p1.linha('sonda')

            # O que as pessoas mandam: linha vazia não vai; a longa vai cortada.
            p2.diz('')
            p2.envia(b'  oi  \r\n' + b'y' * 50000 + b'\nz\n')
            robo.linha(b'Umpraca p2 oi  ')
            robo.linha(b'Umpraca p2 ' + b'y' * 400)
            robo.linha(b'Umpraca p2 z')

            # Quem não lê cai, sem atrasar os outros.
            lento = srv.pessoa('lento')
            robo.linha(b'U+praca lento')
            for p in (p1, p2):
                p.linha('*** lento entrou na sala.')
            # O servidor nunca deixa de ler o robô, então o envio bloqueante
            # anda; o "U-" chega quando o lento cai.
            bloco = (b'lento ' + b'w' * 1000 + b'\r\n') * 1024
            for _ in range(512):
                robo.envia(bloco)
                if b'U-praca lento' in robo.recebido or robo._recebe(time.monotonic() + 0.01):
                    if b'U-praca lento' in robo.recebido:
                        break
            self.assertIn(b'U-praca lento', robo.recebido, 'o lento não caiu')
            for p in (p1, p2):
                p.linha('*** lento saiu da sala.')
            robo.recebido = robo.recebido.split(b'U-praca lento\r\n', 1)[1]
            lento.fecha()

            # O robô vai embora e volta: recebe a sala com quem está nela.
            robo.fecha()
            for p in (p1, p2):
                p.linha('*** O robô saiu da sala')
            p1.diz('oi')
            p1.linha('*** O robô não está na sala agora.')
            robo = srv.robo()
            robo.linha(b'S+praca')
            presentes = {robo.linha(), robo.linha()}
            self.assertEqual(presentes, {b'U+praca ' + b'\xe7' * 16, b'U+praca p2'})
            robo.linha(b'S=praca')
            for p in (p1, p2):
                p.linha('*** O robô entrou na sala.')

            p2.diz('/nick')
            p2.linha(invalido)
            p2.diz('/sair')
            p2.linha('*** Até logo, p2.')
            p2.espera_fechamento()
            robo.linha(b'U-praca p2')
            p1.linha('*** p2 saiu da sala.')
            self.assertTrue(srv.vivo())
            mudo.close()
            p1.diz('/quem')
            p1.linha('*** Na sala praca: ' + 'ç' * 16 + ' e o robô.')


if __name__ == '__main__':
    unittest.main()
