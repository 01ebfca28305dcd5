"""O servidor de bate-papo local ponta a ponta: com o robô de verdade e
pessoas roteirizadas de terminal UTF-8, e com um robô roteirizado para as
bordas (entradas recusadas, lixo, gente lenta, robô que vai e volta)."""

import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from fixture import LIMITE_PADRAO, Robo, _escala, principal  # noqa: E402
from fixture import espera_jogo_de_mais_de_um_segundo, segundos_possiveis  # noqa: E402
from servidor_local import ServidorLocal, executavel  # noqa: E402

AVISO_RR = 'A qualquer momento tecle RR para ver os récordes ou DD para desistir'
PERGUNTA = 'Você é homem ou mulher? Tecle O ou A.'
INSTRUCAO = 'Escreva para mim todas as palavras que eu escrever para você.'

# Doze entradas acentuadas: o jogo termina no nível 16 (16 * 30 / 40 = 12).
ENTRADAS = ['ação AÇÃO Ação', 'coração', 'pão', 'maçã = fruta', 'café', 'avó',
            'árvore ÁRVORE', 'lâmpada', 'ônibus', 'pêssego', 'xícara = de chá', 'açúcar']
LISTA = ('\n'.join(ENTRADAS) + '\n').encode('latin-1')


# O servidor local só existe no build Linux: sob um lançador (o build
# Windows sob wine) estes testes não têm o que rodar.
SO_LINUX = unittest.skipIf(os.environ.get('ROBO_LANCADOR'), 'servidor local só no Linux')


def configuracao(servidor, sala=b'praca', senha=b'segredo'):
    return b'127.0.0.1 %d %s %s\n' % (servidor.porta_robo, sala, senha)


def porta_com_a_seguinte_livre():
    """Uma porta livre cuja seguinte também está livre agora."""
    for _ in range(20):
        with socket.socket() as a, socket.socket() as b:
            a.bind(('127.0.0.1', 0))
            porta = a.getsockname()[1]
            try:
                b.bind(('127.0.0.1', porta + 1))
            except (OSError, OverflowError):
                continue
            return porta
    raise AssertionError('nenhum par de portas livres')


@SO_LINUX
class TesteComRobo(unittest.TestCase):
    def test_jogo_curto_com_duas_pessoas(self):
        with ServidorLocal() as srv, Robo(txt=LISTA, cfg=configuracao(srv)) as r:
            r.inicia()
            srv.espera_sala_aberta()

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

            antes = time.time()
            ana.diz('a')
            ana.linha(INSTRUCAO)
            partida = (antes, time.time())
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
                if respostas == 16:
                    # Um jogo de mais de N = 12 segundos pontua e entra nos
                    # recordes: a última resposta espera o relógio inteiro
                    # do robô passar disso.
                    espera_jogo_de_mais_de_um_segundo(int(partida[1]) + 11)
                    antes = time.time()
                # A resposta vai em UTF-8, às vezes em maiúsculas acentuadas.
                escrita = palavra.split(' ')[0]
                ana.diz(escrita.upper() if respostas % 2 else escrita)
                respostas += 1
                if respostas == 9:
                    for pessoa in (ana, ze):
                        pessoa.linha('Aviso a todos: Caloura anaí é nível 8')
                if respostas == 17:
                    texto = ana.linha()
                    possiveis = segundos_possiveis(partida, (antes, time.time()))
                palavra = ana.linha()
                self.assertNotIn('Errado', palavra)
            # 12 * 40 / 30 * 10000 / (5 * 1 erro + S), com S > 12.
            self.assertGreater(min(possiveis), 12)
            pontos = [160000 // (5 + s) for s in possiveis]
            self.assertIn(texto, ['Parabéns! Você fez %d pontos e foi para a lista de recordistas.' % p
                                  for p in pontos])
            feitos = int(texto.split(' ')[3])
            ana.diz('RR')
            self.assertEqual(ana.linha(), 'Récordes dos últimos 15 dias')
            self.assertEqual(ana.linha(), '%d anaí' % feitos)
            self.assertRegex(r.le_arquivo('robo.hi'), rb'\A\d+ %d ana\xed\r\n\Z' % feitos)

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


@SO_LINUX
class TesteConfiguracao(unittest.TestCase):
    def test_o_mesmo_arquivo_serve_o_robo_e_o_servidor(self):
        porta = porta_com_a_seguinte_livre()
        with ServidorLocal(porta_robo=porta) as srv, Robo(txt=LISTA, cfg=srv.linha_cfg) as r:
            self.assertEqual((srv.porta_robo, srv.porta_pessoas), (porta, porta + 1))
            r.inicia()
            srv.espera_sala_aberta()
            ana = srv.pessoa('ana')
            ana.linha(AVISO_RR)
            srv.processo.kill()
            self.assertEqual(r.espera_fim(), 0)

    def test_sala_e_senha_latin1_so_no_arquivo(self):
        with ServidorLocal(sala='praça', senha='açaí-7') as srv:
            # Nem nos argumentos com que foi iniciado, nem nos que o sistema
            # mostra a todos.
            for argumento in srv.argumentos:
                self.assertNotIn('açaí', argumento)
            if os.path.exists('/proc/%d/cmdline' % srv.processo.pid):
                with open('/proc/%d/cmdline' % srv.processo.pid, 'rb') as f:
                    linha = f.read()
                self.assertNotIn(b'a\xe7a\xed', linha)
                self.assertNotIn('açaí'.encode('utf-8'), linha)
            srv.espera_saida('sala praça;')
            # O arquivo é Latin-1 e vale como está: em UTF-8 a senha não entra.
            self.assertEqual(srv.robo('#bot praça açaí-7'.encode('utf-8')).espera_fechamento(), b'')
            robo = srv.robo(b'#bot pra\xe7a a\xe7a\xed-7')
            robo.linha(b'S+pra\xe7a')
            robo.linha(b'S=pra\xe7a')
            srv.espera_saida('do robô:     #bot praça ***')
            self.assertNotIn('açaí'.encode('utf-8'), srv.saida.dados)

    def test_configuracao_ruim_termina_com_status_2(self):
        # Sem -c vale o robo.cfg da pasta corrente.
        senha = b'segredo'
        incompleta = 'a primeira linha deve ser "endereço porta sala senha"'
        casos = [
            (None, False, 'robo.cfg'),
            (b'127.0.0.1 4000 praca\n', False, 'robo.cfg: ' + incompleta),
            (None, True, 'outro.cfg'),
            (b'127.0.0.1 4000 praca\n', True, 'outro.cfg: ' + incompleta),
            (b'127.0.0.1 4000 praca\n' + senha + b'\n', True, incompleta),
            (b'127.0.0.1 40x0 praca ' + senha + b'\n', True, 'porta'),
            (b'127.0.0.1 4000 ' + b'p' * 17 + b' ' + senha + b'\n', True, 'sala'),
            (b'127.0.0.1 4000 praca ' + b's' * 201 + b'\n', True, 'senha passa'),
            (b'127.0.0.1 65535 praca ' + senha + b'\n', True, 'PORTA-PESSOAS'),
        ]
        pasta = tempfile.mkdtemp(prefix='servidor-local-')
        try:
            for conteudo, com_c, trecho in casos:
                cfg = os.path.join(pasta, 'outro.cfg' if com_c else 'robo.cfg')
                if conteudo is not None:
                    with open(cfg, 'wb') as f:
                        f.write(conteudo)
                argumentos = [executavel()] + (['-c', cfg] if com_c else [])
                feito = subprocess.run(argumentos, cwd=pasta, stdin=subprocess.DEVNULL,
                                       capture_output=True, timeout=LIMITE_PADRAO * _escala())
                if os.path.exists(cfg):
                    os.remove(cfg)
                erro = feito.stderr.decode('utf-8')
                self.assertEqual(feito.returncode, 2, (conteudo, erro))
                self.assertIn(trecho, erro, conteudo)
                self.assertNotIn(senha.decode(), erro)
            # A forma antiga, com a senha na linha de comando, não vale mais.
            feito = subprocess.run([executavel(), 'praca', 'segredo', '0', '0'], cwd=pasta,
                                   stdin=subprocess.DEVNULL, capture_output=True,
                                   timeout=LIMITE_PADRAO * _escala())
            self.assertEqual(feito.returncode, 2)
            self.assertIn('argumento inválido', feito.stderr.decode('utf-8'))
        finally:
            shutil.rmtree(pasta, ignore_errors=True)


@SO_LINUX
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
    principal()
