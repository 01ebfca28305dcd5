"""O servidor de bate-papo local ponta a ponta: com o robô de verdade e
pessoas roteirizadas de terminal UTF-8, e com um robô roteirizado para as
bordas (entradas recusadas, lixo, gente lenta, robô que vai e volta)."""

import os
import re
import resource
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from fixture import LIMITE_PADRAO, LOGINS_REPETIDOS, Robo, _escala, principal  # noqa: E402
from fixture import logins_que_esperam_a_vez  # noqa: E402
from fixture import espera_jogo_de_mais_de_um_segundo, segundos_possiveis  # noqa: E402
from fixture import com_lancador, linha_de_comando  # noqa: E402
from servidor_local import AVISO_RR, PERGUNTA, Pessoa, Retardador, ServidorLocal, executavel  # noqa: E402
from servidor_local import porta_com_a_seguinte_livre  # noqa: E402
from unidade_systemd import chaves_de_servico  # noqa: E402

INSTRUCAO = 'Escreva para mim todas as palavras que eu escrever para você.'

# Doze entradas acentuadas: o jogo termina no nível 16 (16 * 30 / 40 = 12).
ENTRADAS = ['ação AÇÃO Ação', 'coração', 'pão', 'maçã = fruta', 'café', 'avó',
            'árvore ÁRVORE', 'lâmpada', 'ônibus', 'pêssego', 'xícara = de chá', 'açúcar']
LISTA = ('\n'.join(ENTRADAS) + '\n').encode('latin-1')


# O que só o Linux tem: o limite de descritores do processo, o systemd.
# Sob um lançador (o build Windows sob wine) o resto roda contra o .exe.
SO_LINUX = unittest.skipIf(com_lancador(), 'só no Linux')


def configuracao(servidor, sala=b'praca', senha=b'segredo'):
    return b'127.0.0.1 %d %s %s\n' % (servidor.porta_robo, sala, senha)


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
class TesteCorridaDoLogin(unittest.TestCase):
    """Um cumprimento para cada pessoa, qualquer que seja a ordem entre o
    login do robô e a chegada dela. O robô de verdade liga por um
    retardador: o que o servidor lhe manda no login fica retido até a pessoa
    estar onde o caso pede, e então chega de uma vez."""

    def _cumprimentada_uma_vez(self, pessoa):
        pessoa.linha(AVISO_RR)
        pessoa.linha(PERGUNTA)
        # Um segundo cumprimento viria antes da resposta ao gênero.
        pessoa.diz('a')
        pessoa.linha(INSTRUCAO)

    def test_cada_pessoa_e_cumprimentada_uma_vez(self):
        casos = ('pessoa antes do robô', 'pessoa no meio do login', 'apelido no meio do login',
                 'pessoa depois do robô')
        for caso in casos:
            with self.subTest(caso), ServidorLocal() as srv, Robo(txt=LISTA) as r:
                meio = Retardador(srv.porta_robo)
                try:
                    r.cfg = b'127.0.0.1 %d praca segredo\n' % meio.porta
                    r.grava_arquivo('robo.cfg', r.cfg)
                    ana = None
                    if caso == 'pessoa antes do robô':
                        ana = srv.pessoa('ana')
                        ana.linha('*** O robô ainda não chegou')
                    elif caso == 'apelido no meio do login':
                        ana = srv.pessoa()
                    r.inicia()
                    meio.aceita()
                    srv.espera_saida('servidor-local: robô entrou')
                    if caso == 'pessoa no meio do login':
                        ana = srv.pessoa('ana')
                    elif caso == 'apelido no meio do login':
                        ana.diz('ana')
                        ana.linha('*** Olá, ana!')
                    meio.espera_retido(b'S=praca\r\n')
                    if ana is not None:
                        meio.espera_retido(b'U+praca ana\r\n')
                    meio.solta()
                    if caso == 'pessoa depois do robô':
                        srv.espera_sala_aberta()
                        ana = srv.pessoa('ana')
                    elif caso == 'pessoa antes do robô':
                        ana.linha('*** O robô entrou na sala.')
                    self._cumprimentada_uma_vez(ana)
                    # Quem chega depois, com o jogo de ana andando, também.
                    bia = srv.pessoa('bia')
                    self._cumprimentada_uma_vez(bia)
                    # O fim do servidor passa pelo retardador: o robô sai com 0.
                    srv.processo.kill()
                    self.assertEqual(r.espera_fim(), 0)
                finally:
                    meio.fecha()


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
                argumentos = linha_de_comando(executavel(), *(['-c', cfg] if com_c else []))
                feito = subprocess.run(argumentos, cwd=pasta, stdin=subprocess.DEVNULL,
                                       capture_output=True, timeout=LIMITE_PADRAO * _escala())
                if os.path.exists(cfg):
                    os.remove(cfg)
                erro = feito.stderr.decode('utf-8')
                self.assertEqual(feito.returncode, 2, (conteudo, erro))
                self.assertIn(trecho, erro, conteudo)
                self.assertNotIn(senha.decode(), erro)
            # A forma antiga, com a senha na linha de comando, não vale mais.
            feito = subprocess.run(linha_de_comando(executavel(), 'praca', 'segredo', '0', '0'), cwd=pasta,
                                   stdin=subprocess.DEVNULL, capture_output=True,
                                   timeout=LIMITE_PADRAO * _escala())
            self.assertEqual(feito.returncode, 2)
            self.assertIn('argumento inválido', feito.stderr.decode('utf-8'))
            # Uma opção desconhecida é erro de uso, mesmo parecida com --help.
            for opcoes, status in ((['--help'], 0), (['-h'], 0), (['--porta'], 2), (['-x'], 2),
                                   (['-hx'], 2)):
                feito = subprocess.run(linha_de_comando(executavel(), *opcoes), cwd=pasta,
                                       stdin=subprocess.DEVNULL, capture_output=True,
                                       timeout=LIMITE_PADRAO * _escala())
                self.assertEqual(feito.returncode, status, opcoes)
                self.assertIn('uso:', feito.stderr.decode('utf-8'), opcoes)
        finally:
            shutil.rmtree(pasta, ignore_errors=True)


class TesteBordas(unittest.TestCase):
    def test_entradas_apelidos_lixo_lentidao_e_robo_que_volta(self):
        with ServidorLocal() as srv:
            for login in (b'#bot praca errada', b'#bot outra segredo', b'#bot praca',
                          b'\xff' * 5000, b''):
                self.assertEqual(srv.robo(login).espera_fechamento(), b'', login[:20])
            robo = srv.robo()
            robo.abre_sala()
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
            robo.abre_sala()
            presentes = {robo.linha(), robo.linha()}
            self.assertEqual(presentes, {b'U+praca ' + b'\xe7' * 16, b'U+praca p2'})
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


class TesteComandos(unittest.TestCase):
    def test_comandos_sao_a_palavra_inteira_e_apelido_nao_comeca_com_barra(self):
        barra = '*** Apelido inválido: começa com /, que é o sinal dos comandos.'
        ajuda = '*** Comandos: /nick NOVO'
        with ServidorLocal() as srv:
            # Antes de entrar: um comando não vira apelido, e /sair sai já.
            p = srv.pessoa()
            for apelido in ('/quem', '/nick ana', '/x', '  /sairei'):
                p.diz(apelido)
                p.linha(barra + ' Qual é o seu apelido?')
            p.diz('/sair')
            p.linha('*** Até logo.')
            p.espera_fechamento()
            self.assertNotIn(b'entrou', srv.saida.dados)

            ana = srv.pessoa('ana')
            ana.linha('*** O robô ainda não chegou')
            # Na sala: só a palavra inteira, seguida de espaço ou do fim.
            for linha, resposta in (('/saira', ajuda), ('/quemx', ajuda), ('/nickx bia', ajuda),
                                    ('/quem agora', '*** Na sala praca: ana; o robô não está.'),
                                    ('/nick /bia', barra + ' Use /nick NOVO.'),
                                    ('/nick bia', '*** Agora você é bia.')):
                ana.diz(linha)
                ana.linha(resposta)
            ana.diz('/sair já')
            ana.linha('*** Até logo, bia.')
            ana.espera_fechamento()

    def test_termino_pedido_avisa_quem_esta_ligado(self):
        with ServidorLocal() as srv:
            ana = srv.pessoa('ana')
            ana.linha('*** O robô ainda não chegou')
            sem_apelido = srv.pessoa()
            robo = srv.robo()
            robo.linha(b'S+praca')
            ana.linha('*** O robô entrou na sala.')
            # No Windows o pedido é o Ctrl-C do console (sob o wine, SIGINT).
            srv.processo.send_signal(signal.SIGINT if com_lancador() else signal.SIGTERM)
            # Cada um lê o aviso sem precisar escrever nada, e a conexão fecha.
            for p in (ana, sem_apelido):
                self.assertIn('*** O servidor local foi encerrado; até a próxima.\r\n'.encode(),
                              p.espera_fechamento())
            self.assertEqual(srv.processo.wait(LIMITE_PADRAO * _escala()), 0)
            srv.espera_saida('servidor-local: término pedido; saindo')


def quem(pessoa):
    """Pede /quem e devolve os nomes listados, em quantas linhas vierem (os
    avisos de quem entrou antes da resposta ficam para trás)."""
    pessoa.diz('/quem')
    linha = pessoa.linha()
    while not linha.startswith('*** Na sala praca: '):
        linha = pessoa.linha()
    listado = linha[len('*** Na sala praca: '):]
    while not listado.endswith('.'):
        listado += ' ' + pessoa.linha('*** ')[4:]
    for fim in (' e o robô.', '; o robô não está.'):
        if listado.endswith(fim):
            listado = listado[:-len(fim)]
    return re.split(r',? ', listado)


def fechada(s, limite):
    """Lê e descarta até o outro lado fechar; diz se fechou dentro do limite."""
    prazo = time.monotonic() + limite * _escala()
    while time.monotonic() < prazo:
        prontos, _, _ = select.select([s], [], [], max(0.0, prazo - time.monotonic()))
        if prontos:
            try:
                if not s.recv(65536):
                    return True
            except OSError:
                return True
    return False


class TesteAtaquesPortaDoRobo(unittest.TestCase):
    def test_conexoes_paradas_nao_barram_o_robo_e_o_registro_tem_teto(self):
        with ServidorLocal() as srv:
            # Mais conexões que os lugares de quem faz login, e nenhuma manda
            # nada: o robô de verdade, que manda o login logo, entra.
            paradas = [socket.create_connection(('127.0.0.1', srv.porta_robo)) for _ in range(6)]
            robo = srv.robo()
            robo.abre_sala()
            # As que cederam o lugar caem já; as outras, no prazo do login.
            for s in paradas:
                self.assertTrue(fechada(s, LIMITE_PADRAO), 'uma conexão parada ficou')
                s.close()
            self.assertEqual(srv.conta_saida('robô recusado', 1), 1, srv.saida.dados)
            # Recusas de muitos endereços (todo 127.x.y.z é local): cada um
            # teria a sua linha, mas o registro tem teto por janela, e o resto
            # sai somado.
            for i in range(2, 22):
                c = socket.create_connection(('127.0.0.1', srv.porta_robo),
                                             source_address=('127.0.0.%d' % i, 0))
                c.sendall(b'#bot praca errada\r\n')
                self.assertTrue(fechada(c, LIMITE_PADRAO))
                c.close()
            self.assertEqual(srv.conta_saida('robô recusado', 8), 8, srv.saida.dados)
            srv.espera_saida('mais 13 recusas na porta do robô, de vários endereços',
                             limite=3 * LIMITE_PADRAO)
            srv.espera_saida('mais 5 recusas na porta do robô de 127.0.0.1', limite=LIMITE_PADRAO)
            ana = srv.pessoa('ana')
            robo.linha(b'U+praca ana')
            for conexao in (robo, ana):
                copia = srv.socket_do_par(conexao)
                if copia is None:
                    self.skipTest('sem pidfd_getfd para ver os sockets do servidor')
                with copia:
                    self.assertEqual(copia.getsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY), 1)

    def test_senhas_tentadas_esperam_cada_vez_mais_e_vao_ao_registro_somadas(self):
        with ServidorLocal() as srv:
            tentativas = 0
            fim = time.monotonic() + 3
            while time.monotonic() < fim:
                srv.robo(b'#bot praca chute%d' % tentativas).espera_fechamento()
                tentativas += 1
            # Sem espera seriam milhares; com ela, duas livres e depois 0,25 s,
            # 0,5 s, 1 s...
            self.assertGreaterEqual(tentativas, 3)
            self.assertLessEqual(tentativas, 8)
            self.assertEqual(srv.conta_saida('robô recusado (sala ou senha erradas), de 127.0.0.1',
                                           1), 1)
            # O robô de verdade, do mesmo endereço, entra na vez dele.
            robo = srv.robo()
            robo.abre_sala()
            srv.espera_saida('servidor-local: mais %d recusas na porta do robô de 127.0.0.1'
                             % (tentativas - 1), limite=3 * LIMITE_PADRAO)
            self.assertEqual(srv.conta_saida('recusa'), 2)

    def test_logins_que_esperam_a_vez_nao_barram_o_robo(self):
        with ServidorLocal() as srv:
            esperando = logins_que_esperam_a_vez(srv.processo.pid, srv.porta_robo)
            # Os quatro lugares estão com logins que esperam; o robô, de outro
            # endereço, toma o lugar de um deles e entra na hora.
            robo = srv.robo()
            robo.abre_sala()
            for c in esperando:
                c.close()

    def test_muitos_enderecos_juntos_nao_passam_da_folga_geral(self):
        with ServidorLocal() as srv:
            # Cem endereços tentam senhas ao mesmo tempo: cada um sozinho
            # ainda teria conferências livres, mas juntos não passam da folga
            # geral (32) e de uma por segundo depois dela.
            partida = time.monotonic()
            fim = partida + 3

            def tenta(endereco):
                while time.monotonic() < fim:
                    try:
                        with socket.create_connection(('127.0.0.1', srv.porta_robo), timeout=2,
                                                      source_address=(endereco, 0)) as c:
                            c.sendall(b'#bot praca chute\r\n')
                            fechada(c, LIMITE_PADRAO)
                    except OSError:
                        pass
            atacantes = [threading.Thread(target=tenta, args=('127.0.0.%d' % i,))
                         for i in range(2, 102)]
            for t in atacantes:
                t.start()
            for t in atacantes:
                t.join()
            segundos = time.monotonic() - partida
            conferidos = srv.saida.dados.count('do robô:     #bot praca ***'.encode())
            self.assertGreaterEqual(conferidos, 32)
            self.assertLessEqual(conferidos, 32 + int(segundos) + 1, segundos)
            # Passado o ataque, o robô entra.
            robo = srv.robo()
            robo.linha(b'S+praca')

    def test_login_repetido_nao_aparece_nem_vai_a_ninguem(self):
        with ServidorLocal() as srv:
            robo = srv.robo()
            robo.abre_sala()
            # Alguém se chama como o começo do login.
            intruso = srv.pessoa('#bot')
            robo.linha(b'U+praca #bot')
            for linha in LOGINS_REPETIDOS:
                robo.envia(linha + b'\r\n')
            # Nada disso chega a ele; o que vai à sala, sim.
            robo.envia(b'praca a senha \xe9 segredo\r\n')
            intruso.linha('a senha é segredo')
            srv.espera_saida('do robô:     praca a senha é ***')
            self.assertNotIn(b'segredo', srv.saida.dados)


class TesteRoboLento(unittest.TestCase):
    def test_robo_que_nao_le_nao_congela_a_sala_e_cai(self):
        with ServidorLocal() as srv:
            robo = srv.robo(recepcao=4096)
            robo.abre_sala()
            ana = srv.pessoa('ana')
            bia = srv.pessoa('bia')
            ana.linha('*** bia entrou na sala.')
            # O robô para de ler e ana escreve sem parar: o servidor segura o
            # texto dela e, cheia a entrada, deixa de lê-la.
            ana.s.setblocking(False)
            bloco = ('x' * 390 + '\n').encode() * 16
            enviados = 0
            teto = 256 * 2**20
            while enviados < teto:
                _, prontos, _ = select.select([], [ana.s], [], 2 * _escala())
                if not prontos:
                    break
                try:
                    enviados += ana.s.send(bloco)
                except BlockingIOError:
                    pass
            self.assertLess(enviados, teto, 'o servidor não segurou o texto de ana')
            # Os comandos e os apelidos novos seguem.
            bia.diz('/quem')
            bia.linha('*** Na sala praca: ana, bia e o robô.')
            ze = srv.pessoa('ze')
            bia.linha('*** ze entrou na sala.')
            # Sem ler por 10 s, o robô cai, e as pessoas sabem como quando
            # ele sai.
            srv.espera_saida('servidor-local: robô derrubado', limite=3 * LIMITE_PADRAO)
            for p in (bia, ze):
                p.linha('*** O robô saiu da sala; o jogo volta quando ele entrar de novo.')
            # Quem entra de novo recebe a sala inteira.
            robo = srv.robo()
            robo.abre_sala()
            linhas = set()
            while not {b'U+praca bia', b'U+praca ze'} <= linhas:
                linhas.add(robo.linha())


class TesteAtaquesPortaDasPessoas(unittest.TestCase):
    @SO_LINUX
    def test_multidao_parada_e_conexao_lenta_nao_barram_quem_entra(self):
        with ServidorLocal(descritores=64) as srv:
            # Os lugares cabem no limite de descritores do processo.
            self.assertGreater(srv.lugares, 8)
            self.assertLess(srv.lugares, 64)
            # Tantas conexões paradas quantos são os lugares, uma lenta, e
            # depois alguém de verdade.
            paradas = [srv.conexao() for _ in range(srv.lugares)]
            lenta = srv.conexao()
            ana = srv.pessoa('ana')
            ana.linha('*** O robô ainda não chegou')
            # Quem não deu o apelido ocupa só parte dos lugares: o mais antigo
            # cede o seu a quem chega, e sabe por quê.
            paradas[0].linha('*** Bem-vindo')
            paradas[0].linha('*** Qual é o seu apelido?')
            paradas[0].linha('*** Muita gente chegando sem apelido')
            # Um byte por segundo não estica o prazo do apelido.
            partida = time.monotonic()
            while not lenta.fechada and time.monotonic() - partida < 4 * LIMITE_PADRAO * _escala():
                lenta.envia(b'a')
                lenta._recebe(time.monotonic() + 1)
            self.assertIn('*** O apelido não veio a tempo'.encode(), lenta.recebido)
            lenta.espera_fechamento()
            for p in paradas:
                p.espera_fechamento()
            ana.diz('/quem')
            ana.linha('*** Na sala praca: ana; o robô não está.')

    @SO_LINUX
    def test_turma_que_chega_de_uma_vez_entra_inteira(self):
        # Mais gente que os lugares de quem ainda não deu o apelido, cada um
        # mandando o apelido logo ao conectar: ninguém perde o lugar.
        with ServidorLocal(descritores=64) as srv:
            turma = []
            for i in range(srv.lugares - 4):
                p = srv.conexao()
                p.diz('t%d' % i)
                turma.append(p)
            for i, p in enumerate(turma):
                p.linha('*** Bem-vindo')
                p.linha('*** Qual é o seu apelido?')
                p.linha('*** Olá, t%d!' % i)
            self.assertEqual(sorted(quem(turma[0])), sorted('t%d' % i for i in range(len(turma))))

    def test_apelidos_parecidos_invisiveis_fins_de_linha_e_quem_inteiro(self):
        with ServidorLocal() as srv:
            robo = srv.robo()
            robo.abre_sala()
            gemeo = srv.pessoa('gemeo')
            cao = srv.pessoa('ção')
            gemeo.linha('*** ção entrou na sala.')
            robo.linha(b'U+praca gemeo')
            robo.linha(b'U+praca \xe7\xe3o')
            parecido = 'só difere de %s, que já está na sala, nas maiúsculas e minúsculas'
            casos = [
                ('GEMEO', '*** O apelido GEMEO ' + parecido % 'gemeo'),
                ('ÇÃO', '*** O apelido ÇÃO ' + parecido % 'ção'),
                ('PRACA', '*** O apelido PRACA só difere do nome da sala, praca, nas maiúsculas'),
                ('gem\u00adeo', '*** Apelido inválido: tem um caractere invisível'),
                ('\u00adx', '*** Apelido inválido: tem um caractere invisível'),
                ('gemeo', '*** O apelido gemeo já está em uso.'),
            ]
            p = srv.pessoa()
            for apelido, resposta in casos:
                p.diz(apelido)
                p.linha(resposta)
            p_nome = 'gêmea'
            p.diz(p_nome)
            p.linha('*** Olá, gêmea!')
            robo.linha(b'U+praca g\xeamea')
            gemeo.linha('*** gêmea entrou na sala.')
            # A pessoa pode trocar a caixa do próprio apelido.
            gemeo.diz('/nick Gemeo')
            gemeo.linha('*** Agora você é Gemeo.')
            robo.linha(b'Uapraca gemeo Gemeo')

            # Terminais que terminam as linhas com CR só, com LF só ou com CR
            # LF, inclusive divididos entre dois envios.
            for fim, nome in ((b'\r', 'cr'), (b'\n', 'lf'), (b'\r\n', 'crlf')):
                q = srv.pessoa()
                q.envia(nome.encode() + fim[:1])
                q.envia(fim[1:] + b'/quem' + fim)
                q.linha('*** Olá, %s!' % nome)
                robo.linha(b'U+praca ' + nome.encode())
                q.linha('*** Na sala praca: ')

            # /quem com muita gente: todos, em mais de uma linha se preciso.
            nomes = ['p%015d' % i for i in range(42)]
            for nome in nomes:
                srv.pessoa(nome)
            self.assertEqual(sorted(quem(cao)),
                             sorted(nomes + ['Gemeo', 'ção', 'cr', 'lf', 'crlf', p_nome]))

    def test_quem_nao_le_cai_pela_saida_do_servidor_nao_pela_do_sistema(self):
        with ServidorLocal() as srv:
            robo = srv.robo()
            robo.abre_sala()
            ana = srv.pessoa('ana')
            lento = Pessoa(srv.porta_pessoas, recepcao=4096)
            srv.conexoes.append(lento)
            lento.diz('lento')
            ana.linha('*** lento entrou na sala.')
            # O robô manda ao lento, que nunca lê, 8 kB por vez; a marca para
            # ana diz que o servidor já tratou tudo o que veio antes dela.
            linha = b'lento ' + b'w' * 994 + b'\r\n'
            enviados = 0
            caiu = False
            while not caiu and enviados < 4 * 2**20:
                robo.envia(linha * 8 + b'ana marca %d\r\n' % enviados)
                enviados += 8 * 996
                texto = ''
                while texto != 'marca %d' % (enviados - 8 * 996):
                    texto = ana.linha()
                    caiu = caiu or texto == '*** lento saiu da sala.'
            # A saída dele (48 KiB) e a pequena fila do sistema, não megabytes.
            self.assertTrue(caiu, 'o lento não caiu')
            self.assertLess(enviados, 192 * 1024)

    @SO_LINUX
    def test_sem_descritores_recusa_sem_girar(self):
        # O processo pode abrir 40 descritores mas já recebeu 24 abertos: os
        # accept passam a falhar antes de os lugares que ele calculou acabarem.
        with ServidorLocal(descritores=40, herdados=24) as srv:
            pessoas = []
            recusada = None
            for i in range(srv.lugares + 1):
                s = srv.conexao()
                primeira = s.linha()
                if primeira.startswith('*** O servidor está cheio'):
                    recusada = s
                    break
                s.linha('*** Qual é o seu apelido?')
                s.diz('p%d' % i)
                s.linha('*** Olá')
                s.linha('*** O robô ainda não chegou')
                pessoas.append(s)
            self.assertIsNotNone(recusada, 'ninguém foi recusado')
            recusada.espera_fechamento()
            # Parado, com a fila do accept vazia, o servidor não gasta
            # processador; e quem está dentro continua atendido.
            antes = srv.tempo_de_processador()
            time.sleep(1)
            self.assertLess(srv.tempo_de_processador() - antes, 0.3)
            self.assertEqual(quem(pessoas[0]), ['p%d' % i for i in range(len(pessoas))])
            pessoas[-1].fecha()
            pessoas[0].linha('*** p%d saiu da sala.' % (len(pessoas) - 1))
            srv.pessoa('outra')


RAIZ_FONTE = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..')
UNIDADE = os.path.join(RAIZ_FONTE, 'exemplos',
                       'robo.service')


def politica_de_reinicio(caminho):
    """O que a unidade manda o systemd fazer quando o processo termina: a
    função status -> reinicia? e a espera antes de reiniciar, em segundos."""
    servico = chaves_de_servico(caminho)
    restart = servico.get('Restart', 'no')
    impede = {int(x) for x in servico.get('RestartPreventExitStatus', '').split() if x.isdigit()}
    sucesso = {0} | {int(x) for x in servico.get('SuccessExitStatus', '').split() if x.isdigit()}
    atraso = float(servico.get('RestartSec', '100ms').replace('ms', 'e-3').rstrip('s'))

    def reinicia(status):
        if status in impede:
            return False
        limpo = status in sucesso
        return (restart == 'always' or (restart == 'on-failure' and not limpo) or
                (restart == 'on-success' and limpo))
    return reinicia, atraso


@SO_LINUX
class TesteServico(unittest.TestCase):
    def test_robo_que_parte_antes_do_servidor_volta_com_ele(self):
        reinicia, atraso = politica_de_reinicio(UNIDADE)
        # Com espera: um servidor fora do ar não é martelado.
        self.assertGreater(atraso, 0)
        if shutil.which('systemd-analyze'):
            # A unidade que o systemd leria, com caminhos que existem aqui.
            pasta = tempfile.mkdtemp(prefix='servico-')
            try:
                with open(UNIDADE, encoding='utf-8') as f:
                    texto = f.read()
                texto = re.sub(r'(?m)^ExecStart=.*$', 'ExecStart=/bin/true', texto)
                texto = re.sub(r'(?m)^ExecStopPost=.*$', 'ExecStopPost=/bin/true', texto)
                texto = re.sub(r'(?m)^WorkingDirectory=.*$', 'WorkingDirectory=' + pasta, texto)
                copia = os.path.join(pasta, 'robo.service')
                with open(copia, 'w', encoding='utf-8') as f:
                    f.write(texto)
                # Documentation=man: pede que as páginas existam: as do fonte,
                # onde o man as acharia depois de instaladas.
                for pagina in os.listdir(os.path.join(RAIZ_FONTE, 'pacote', 'man')):
                    secao = os.path.join(pasta, 'man', 'man' + pagina.rsplit('.', 1)[1])
                    os.makedirs(secao, exist_ok=True)
                    shutil.copy(os.path.join(RAIZ_FONTE, 'pacote', 'man', pagina), secao)
                feito = subprocess.run(['systemd-analyze', 'verify', copia], capture_output=True,
                                       env=dict(os.environ, MANPATH=os.path.join(pasta, 'man')),
                                       timeout=LIMITE_PADRAO * _escala())
                self.assertEqual(feito.stderr, b'')
            finally:
                shutil.rmtree(pasta, ignore_errors=True)

        porta = porta_com_a_seguinte_livre()
        with Robo(txt=LISTA, cfg=b'127.0.0.1 %d praca segredo\n' % porta) as r:
            for volta in range(2):
                # Servidor fora do ar (ainda não subiu, ou caiu): a partida
                # falha com 1, o registro diz por quê, e o serviço reinicia.
                r.inicia()
                self.assertEqual(r.espera_fim(), 1)
                self.assertTrue(r.log().endswith(b'Conectando...\r\n'), r.log())
                self.assertIn(b'Conectando: ', r.erro)
                self.assertTrue(reinicia(1))
                with ServidorLocal(porta_robo=porta) as srv:
                    r.inicia()
                    srv.espera_sala_aberta()
                    ana = srv.pessoa('ana')
                    ana.linha(AVISO_RR)
                    ana.linha(PERGUNTA)
                    # O servidor cai: o robô sai com 0 e o serviço reinicia.
                    srv.processo.kill()
                    self.assertEqual(r.espera_fim(), 0)
                    self.assertTrue(reinicia(0))


if __name__ == '__main__':
    principal()
