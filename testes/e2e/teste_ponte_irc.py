"""A ponte IRC ponta a ponta: um ngIRCd de verdade em 127.0.0.1, a ponte, o
robô de verdade e pessoas feitas de pequenos clientes IRC."""

import base64
import os
import re
import socket
import ssl
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from fixture import (LOGINS_REPETIDOS, Robo, espera_jogo_de_mais_de_um_segundo,  # noqa: E402
                     logins_que_esperam_a_vez, principal, segundos_possiveis)
from irc import (AVISO_RR, INSTRUCAO, cumprimento_da_sala, PERGUNTA, NgIrcd, PessoaIrc, Ponte,  # noqa: E402
                 faz_autoridade, ngircd, ponte_exe)

# Doze entradas acentuadas: o jogo termina no nível 16 (16 * 30 / 40 = 12).
ENTRADAS = ['ação AÇÃO Ação', 'coração', 'pão', 'maçã = fruta', 'café', 'avó',
            'árvore ÁRVORE', 'lâmpada', 'ônibus', 'pêssego', 'xícara = de chá', 'açúcar']
LISTA = ('\n'.join(ENTRADAS) + '\n').encode('latin-1')

PRECISA = unittest.skipUnless(ngircd(), 'ngircd não instalado (apt-get install ngircd)')


def joga_ate_o_fim(teste, pessoa, alvo, primeira, partida):
    """Responde certo até o robô dar a pontuação; a última resposta espera o
    relógio inteiro do robô passar de N = 12 segundos, para que o jogo pontue.
    Devolve o texto do fim e os segundos que o jogo pode ter durado."""
    palavra = primeira
    for resposta in range(1, 17):
        if resposta == 16:
            espera_jogo_de_mais_de_um_segundo(int(partida[1]) + 11)
            antes = time.time()
        escrita = palavra.split(' ')[0]
        pessoa.diz(alvo, escrita.upper() if resposta % 2 else escrita)
        if resposta == 8:
            teste.assertTrue(pessoa.fala_do_robo('Aviso a todos: ').endswith('é nível 8'))
        if resposta == 16:
            fim = pessoa.fala_do_robo('Parabéns! Você fez ')
            possiveis = segundos_possiveis(partida, (antes, time.time()))
        palavra = pessoa.fala_do_robo()
        teste.assertNotIn('Errado', palavra)
    return fim, possiveis


@PRECISA
class TesteJogo(unittest.TestCase):
    def test_jogo_inteiro_pela_rede(self):
        self.joga(tls=False)

    def test_jogo_inteiro_por_tls_com_o_certificado_conferido(self):
        # A ponte no TLS, com a autoridade de teste; as pessoas na porta de
        # texto do mesmo servidor.
        self.joga(tls=True)

    def joga(self, tls):
        ca, certificado, chave = (faz_autoridade(tempfile.mkdtemp(prefix='ponte-ca-')) if tls
                                  else (None, None, None))
        extra = {'tls': 'sim', 'servidor': 'localhost', 'ca': ca} if tls else None
        with NgIrcd(tls=(certificado, chave) if tls else None) as irc, \
                Ponte(irc, porta=irc.porta_tls if tls else None, extra=extra) as ponte, \
                Robo(txt=LISTA, cfg=None) as r:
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
            # O padrão: respostas em privado à ponte, o robô em privado
            # também (PRIVMSG: a janela de conversa de todo cliente).
            antes = time.time()
            ana.diz('robo', 'a')
            ana.fala_do_robo(INSTRUCAO)
            partida = (antes, time.time())
            palavra = ana.fala_do_robo()
            ana.diz('robo', 'zzz')
            ana.fala_do_robo('Errado; Nível 0')
            self.assertEqual(ana.fala_do_robo(), palavra)
            # O que se diz no canal é conversa: não vai ao robô.
            marca = ponte.marca()
            ana.diz('#digitacao', 'oi gente')
            ana.diz('robo', 'rr')
            ana.fala_do_robo('Não há récordes')
            nao_foi_ao_robo(self, ponte, marca, 'oi gente')

            fim, possiveis = joga_ate_o_fim(self, ana, 'robo', palavra, partida)
            # 12 * 40 / 30 * 10000 / (5 * 1 erro + S), com S > 12.
            self.assertGreater(min(possiveis), 12)
            self.assertIn(fim, ['Parabéns! Você fez %d pontos e foi para a lista de recordistas.'
                                % (160000 // (5 + s)) for s in possiveis])
            feitos = int(fim.split(' ')[3])
            ana.diz('robo', 'RR')
            self.assertEqual(ana.fala_do_robo(), 'Récordes dos últimos 15 dias')
            self.assertEqual(ana.fala_do_robo(), '%d ana' % feitos)
            self.assertRegex(r.le_arquivo('robo.hi'), rb'\A\d+ %d ana\r\n\Z' % feitos)
            ana.fecha()

            self.assertEqual(ponte.termina(), 0)
            self.assertEqual(r.espera_fim(), 0)


def com_robo(ponte, r):
    """Liga o robô de verdade à ponte e espera o login dar certo."""
    r.cfg = ponte.cfg_robo()
    r.grava_arquivo('robo.cfg', r.cfg)
    r.inicia()
    ponte.espera_saida('robô entrou')


def nao_foi_ao_robo(teste, ponte, marca, trecho):
    vistas = [l for l in ponte.saida.dados[marca:].split(b'\n') if b'para o rob\xc3\xb4: ' in l]
    teste.assertFalse([l for l in vistas if trecho.encode('utf-8') in l], vistas)


CANAL = 'entrada=canal respostas=canal'


@PRECISA
class TesteCanais(unittest.TestCase):
    def test_pessoas_nomes_e_canais(self):
        with NgIrcd() as irc:
            # chefe chega antes da ponte: é operador dos dois canais.
            chefe = PessoaIrc(irc, 'chefe')
            chefe.entra('#digitacao')
            chefe.entra('#outro')
            with Ponte(irc, canais=['#digitacao ' + CANAL, '#outro ' + CANAL]) as ponte, \
                    Robo(txt=LISTA) as r:
                ponte.espera_saida('entrou em #outro (sala outro)')
                com_robo(ponte, r)
                ponte.espera_saida('para o robô: U+digitacao chefe')
                ponte.espera_saida('para o robô: S=outro')
                nao_foi_ao_robo(self, ponte, 0, 'U+outro chefe')

                ana = PessoaIrc(irc, 'ana')
                ana.entra('#digitacao')
                ponte.espera_saida('para o robô: U+digitacao ana')
                ana.fala_do_robo(AVISO_RR)
                ana.fala_do_robo(PERGUNTA)
                # Num segundo canal de jogo, ana só conversa, e é avisada uma vez.
                marca = ponte.marca()
                ana.entra('#outro')
                ana.diz('#outro', 'a')
                aviso = ana.espera(lambda m: m.comando == b'NOTICE')
                self.assertIn('Você já joga em #digitacao'.encode('utf-8'), aviso.parametros[-1])
                # CTCP não é conversa.
                ana.diz('#digitacao', '\x01ACTION dança\x01')
                ana.diz('#digitacao', 'a')
                ana.fala_do_robo(INSTRUCAO)
                palavra = ana.fala_do_robo()
                nao_foi_ao_robo(self, ponte, marca, 'U+outro ana')
                nao_foi_ao_robo(self, ponte, marca, 'ACTION')
                nao_foi_ao_robo(self, ponte, marca, 'Umoutro')

                # Formatação some; um texto que não é UTF-8 vale como Latin-1.
                ana.diz('#digitacao', '\x02\x034,5' + palavra.split(' ')[0] + '\x0f')
                palavra = ana.fala_do_robo()
                self.assertNotIn('Errado', palavra)
                ana.manda_bytes(b'PRIVMSG #digitacao :' + palavra.split(' ')[0].encode('latin-1'))
                palavra = ana.fala_do_robo()
                self.assertNotIn('Errado', palavra)

                # Troca de apelido no meio do jogo: o jogo segue com o nome novo.
                ana.manda('NICK anab')
                ponte.espera_saida('para o robô: Uadigitacao ana anab')
                ana.apelido = 'anab'
                ana.diz('#digitacao', palavra.split(' ')[0])
                self.assertNotIn('Errado', ana.fala_do_robo())

                # Apelidos que o robô não guardaria: avisados, fora do jogo.
                for apelido, motivo in (('nome_com_17_bytes', 'mais de 16 letras'),
                                        ('Digitacao', 'igual ao nome de uma sala')):
                    p = PessoaIrc(irc, apelido)
                    p.entra('#digitacao')
                    aviso = p.espera(lambda m: m.comando == b'NOTICE' and m.apelido == b'robo')
                    self.assertIn(motivo.encode('utf-8'), aviso.parametros[-1])
                    p.fecha()
                nao_foi_ao_robo(self, ponte, marca, 'nome_com_17_bytes')
                nao_foi_ao_robo(self, ponte, marca, 'U+digitacao Digitacao')

                # PART, QUIT, KICK de uma pessoa.
                ze = PessoaIrc(irc, 'ze')
                ze.entra('#digitacao')
                ponte.espera_saida('para o robô: U+digitacao ze')
                ze.manda('PART #digitacao')
                ponte.espera_saida('para o robô: U-digitacao ze')
                bia = PessoaIrc(irc, 'bia')
                bia.entra('#digitacao')
                ponte.espera_saida('para o robô: U+digitacao bia')
                bia.manda('QUIT :tchau')
                ponte.espera_saida('para o robô: U-digitacao bia')
                # Um apelido novo que o robô não guardaria tira a pessoa do
                # jogo; um que sirva a põe de volta.
                curto = PessoaIrc(irc, 'curto')
                curto.entra('#digitacao')
                ponte.espera_saida('para o robô: U+digitacao curto')
                marca = ponte.marca()
                curto.manda('NICK um_apelido_longo_demais')
                ponte.espera_saida('para o robô: U-digitacao curto', depois=marca)
                aviso = curto.espera(lambda m: m.comando == b'NOTICE' and m.apelido == b'robo')
                self.assertIn('mais de 16 letras'.encode('utf-8'), aviso.parametros[-1])
                curto.manda('NICK curto2')
                ponte.espera_saida('para o robô: U+digitacao curto2', depois=marca)
                curto.fecha()
                chefe.manda('KICK #digitacao anab :fora')
                ponte.espera_saida('para o robô: U-digitacao anab')

                # KICK da ponte: a sala some, chefe passa a jogar em #outro, e
                # a ponte volta depois da espera com a sala inteira outra vez.
                marca = ponte.marca()
                chefe.manda('KICK #digitacao robo :fora')
                ponte.espera_saida('para o robô: S-digitacao', depois=marca)
                ponte.espera_saida('para o robô: U+outro chefe', depois=marca)
                ponte.espera_saida('para o robô: S+digitacao', depois=marca)
                ponte.espera_saida('para o robô: S=digitacao', depois=marca)
                for pessoa in (chefe, ana, ze):
                    pessoa.fecha()


@PRECISA
class TesteTexto(unittest.TestCase):
    def test_texto_longo_cortado_e_junções(self):
        """Um robô roteirizado manda textos longos e rajadas: cada linha que o
        servidor repassa cabe em 512 bytes e o texto chega inteiro."""
        with NgIrcd() as irc, Ponte(irc) as ponte:
            ponte.espera_saida('entrou em #digitacao')
            robo = socket.create_connection(('127.0.0.1', ponte.porta_robo), timeout=10)
            robo.sendall(b'#bot praca segredo\r\n')
            ponte.espera_saida('robô entrou')
            ana = PessoaIrc(irc, 'ana')
            ana.entra('#digitacao')
            ponte.espera_saida('para o robô: U+digitacao ana')

            texto = ('ação ' * 40 + 'é' * 150 + ' fim').encode('latin-1')
            robo.sendall(cumprimento_da_sala() + b'digitacao ' + texto + b'\r\n')
            robo.sendall(b'ana ' + texto + b'\r\n')
            for alvo, comando in ((b'#digitacao', b'PRIVMSG'), (b'ana', b'PRIVMSG')):
                pedacos = []
                while sum(len(p) + 1 for p in pedacos) < len(texto.decode('latin-1').encode()):
                    m = ana.espera(lambda m: m.comando == comando and m.parametros[0] == alvo)
                    self.assertLessEqual(len(m.bruta) + 2, 512, m.bruta)
                    pedacos.append(m.parametros[-1].split(b' | ')[0])
                junto = ' '.join(p.decode('utf-8') for p in pedacos)
                self.assertEqual(junto.split(), texto.decode('latin-1').split())
            # Nenhum controle vindo do robô chega às pessoas.
            robo.sendall(b'ana a\x00b\x1bc\r\n')
            self.assertEqual(ana.fala_do_robo(), 'a?b?c')

            # Uma rajada de trinta respostas a uma pessoa sai junta, em ordem.
            for i in range(30):
                robo.sendall(b'ana resposta %d\r\n' % i)
            recebidas = []
            mensagens = 0
            while len(recebidas) < 30:
                m = ana.espera(lambda m: m.comando == b'PRIVMSG' and m.parametros[0] == b'ana')
                mensagens += 1
                recebidas += m.parametros[-1].decode().split(' | ')
            self.assertEqual(recebidas, ['resposta %d' % i for i in range(30)])
            self.assertLess(mensagens, 10)
            robo.close()
            ana.fecha()


@PRECISA
class TesteQuedas(unittest.TestCase):
    def test_servidor_e_robo_reiniciados(self):
        with NgIrcd() as irc, Ponte(irc) as ponte, Robo(txt=LISTA) as r:
            ponte.espera_saida('entrou em #digitacao')
            com_robo(ponte, r)
            ana = PessoaIrc(irc, 'ana')
            ana.entra('#digitacao')
            ana.fala_do_robo(AVISO_RR)
            ana.fala_do_robo(PERGUNTA)

            # O servidor cai: o robô esquece a sala; o servidor volta, a ponte
            # também, e o jogo recomeça para quem entrar de novo.
            marca = ponte.marca()
            irc.para()
            ponte.espera_saida('para o robô: S-digitacao', depois=marca)
            ana.fecha()
            irc.inicia()
            ponte.espera_saida('registrada como robo', limite=30, depois=marca)
            ponte.espera_saida('para o robô: S=digitacao', depois=marca)
            ana = PessoaIrc(irc, 'ana')
            ana.entra('#digitacao')
            ana.fala_do_robo(AVISO_RR)
            ana.fala_do_robo(PERGUNTA)
            ana.diz('robo', 'o')
            ana.fala_do_robo(INSTRUCAO)
            ana.fala_do_robo()

            # O robô reinicia (como o serviço faria): a ponte espera, e o novo
            # recebe as salas e as pessoas de agora.
            r.processo.kill()
            r.processo.wait()
            ponte.espera_saida('robô saiu')
            with Robo(txt=LISTA) as novo:
                marca = ponte.marca()
                com_robo(ponte, novo)
                ponte.espera_saida('para o robô: U+digitacao ana', depois=marca)
                ponte.espera_saida('para o robô: S=digitacao', depois=marca)
                ana.fala_do_robo(AVISO_RR)
                ana.fala_do_robo(PERGUNTA)
                ana.diz('robo', 'a')
                ana.fala_do_robo(INSTRUCAO)
                ana.fecha()
                self.assertEqual(ponte.termina(), 0)
                self.assertEqual(novo.espera_fim(), 0)


@PRECISA
class TesteTls(unittest.TestCase):
    def test_tls_autoridade_apelido_ocupado_e_quit(self):
        pasta = tempfile.mkdtemp(prefix='ponte-ca-')
        ca, certificado, chave = faz_autoridade(pasta)
        with NgIrcd(tls=(certificado, chave)) as irc:
            dono = PessoaIrc(irc, 'robo')      # o apelido principal já tem dono
            chefe = PessoaIrc(irc, 'chefe')
            chefe.entra('#digitacao')
            tls = {'tls': 'sim', 'servidor': 'localhost', 'ca': ca}
            with Ponte(irc, porta=irc.porta_tls, extra=tls) as ponte:
                ponte.espera_saida('registrada como robo_')
                entrou = chefe.espera(lambda m: m.comando == b'JOIN' and m.apelido != b'chefe')
                self.assertEqual(entrou.apelido, b'robo_')
                self.assertEqual(ponte.termina(), 0)
                saiu = chefe.espera(lambda m: m.comando == b'QUIT')
                self.assertEqual(saiu.apelido, b'robo_')
            # Sem a autoridade (só o repositório do sistema), ou com o nome que
            # o certificado não traz, a ponte recusa o servidor, e diz onde,
            # em que arquivo e a chave que conserta.
            for extra, conserto in (({'tls': 'sim', 'servidor': 'localhost'}, 'ponha em ca = o arquivo da autoridade'),
                                    ({'tls': 'sim', 'servidor': '127.0.0.1', 'ca': ca},
                                     'o certificado não traz o nome dado em servidor =')):
                with Ponte(irc, porta=irc.porta_tls, extra=extra) as ponte:
                    ponte.espera_saida('certificado recusado')
                    ponte.espera_saida('ERRO: sem conexão com o IRC em %s:%d' % (extra['servidor'], irc.porta_tls))
                    ponte.espera_saida(conserto)
                    ponte.espera_saida('edite %s e confira com ponte-irc --testa %s' % (ponte.conf, ponte.conf))
            # SASL pedido a um servidor que não o oferece: não entra sem ele.
            sasl = dict(tls, **{'sasl-conta': 'robo', 'sasl-senha': 'segredo-sasl'})
            with Ponte(irc, porta=irc.porta_tls, extra=sasl) as ponte:
                ponte.espera_saida('o servidor não oferece SASL')
                self.assertNotIn(b'segredo-sasl', ponte.saida.dados)
            dono.fecha()
            chefe.fecha()
        # Um nome DNS que o certificado não traz: o dele é outro.teste. O CN
        # ainda diz localhost, mas onde há subjectAltName o CN não conta.
        pasta = tempfile.mkdtemp(prefix='ponte-ca-')
        ca, certificado, chave = faz_autoridade(pasta, nomes=('DNS:outro.teste',))
        with NgIrcd(tls=(certificado, chave)) as irc:
            with Ponte(irc, porta=irc.porta_tls, extra={'tls': 'sim', 'servidor': 'localhost', 'ca': ca}) as ponte:
                ponte.espera_saida('certificado recusado')
                self.assertNotIn(b'registrada como', ponte.saida.dados)


class ServidorRoteirizado:
    """Um servidor IRC de roteiro, com TLS da autoridade do teste: lê as
    linhas da ponte e responde o que o teste manda."""

    def __init__(self, certificado, chave):
        self.contexto = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        self.contexto.load_cert_chain(certificado, chave)
        self.escuta = socket.socket()
        self.escuta.bind(('127.0.0.1', 0))
        self.escuta.listen(4)
        self.porta = self.escuta.getsockname()[1]
        self.conexao = None

    def aceita(self, limite=15):
        self.escuta.settimeout(limite)
        bruta, _ = self.escuta.accept()
        bruta.settimeout(limite)
        self.conexao = self.contexto.wrap_socket(bruta, server_side=True)
        self.recebido = b''

    def linha(self, limite=15):
        prazo = time.monotonic() + limite
        while b'\r\n' not in self.recebido:
            self.conexao.settimeout(max(0.01, prazo - time.monotonic()))
            pedaco = self.conexao.recv(4096)
            if not pedaco:
                return None
            self.recebido += pedaco
        linha, self.recebido = self.recebido.split(b'\r\n', 1)
        return linha

    def espera(self, esperada, limite=15):
        linha = self.linha(limite)
        if linha != esperada:
            raise AssertionError('esperava %r, chegou %r' % (esperada, linha))

    def manda(self, linha):
        self.conexao.sendall(linha + b'\r\n')

    def fecha(self):
        for s in (self.conexao, self.escuta):
            if s is not None:
                s.close()


class TesteSasl(unittest.TestCase):
    def test_sasl_plain_por_tls_e_ping_sem_resposta(self):
        pasta = tempfile.mkdtemp(prefix='ponte-ca-')
        ca, certificado, chave = faz_autoridade(pasta)
        srv = ServidorRoteirizado(certificado, chave)
        senha = 'sẽnha secreta'
        extra = {'tls': 'sim', 'servidor': 'localhost', 'ca': ca, 'sasl-conta': 'conta',
                 'sasl-senha': senha, 'ping': '5'}
        try:
            with Ponte(NgIrcdFalso(srv.porta), extra=extra) as ponte:
                srv.aceita()
                srv.espera(b'CAP LS 302')
                srv.espera(b'NICK robo')
                self.assertTrue(srv.linha().startswith(b'USER robo 0 * :'))
                # A lista de capacidades em duas linhas (302).
                srv.manda(b':srv CAP * LS * :multi-prefix')
                srv.manda(b':srv CAP * LS :sasl=PLAIN,EXTERNAL')
                srv.espera(b'CAP REQ :sasl')
                srv.manda(b':srv CAP * ACK :sasl')
                srv.espera(b'AUTHENTICATE PLAIN')
                srv.manda(b'AUTHENTICATE +')
                plain = b'conta\0conta\0' + senha.encode('utf-8')
                srv.espera(b'AUTHENTICATE ' + base64.b64encode(plain))
                # Um servidor hostil pede de novo, e de novo: as credenciais
                # vão uma vez por tentativa, e o PLAIN e o CAP END também.
                for _ in range(50):
                    srv.manda(b'AUTHENTICATE +')
                srv.manda(b':srv CAP * ACK :sasl')
                for _ in range(3):
                    srv.manda(b':srv 903 robo :SASL ok')
                srv.espera(b'CAP END')
                srv.manda(b':srv 001 robo :bem-vindo')
                srv.espera(b'JOIN #digitacao')
                ponte.espera_saida('registrada como robo')
                # Silêncio: a ponte manda o seu PING, com a marca; sem resposta, reconecta.
                srv.espera(b'PING :ponte-irc-1', limite=15)
                self.assertIsNone(srv.linha(limite=15))
                ponte.espera_saida('não respondeu ao PING')
                srv.aceita()
                srv.espera(b'CAP LS 302')
                self.assertNotIn(senha.encode('utf-8'), ponte.saida.dados)
                self.assertNotIn(base64.b64encode(plain), ponte.saida.dados)
                ponte.espera_saida('AUTHENTICATE ***')
        finally:
            srv.fecha()


@unittest.skipIf(os.environ.get('ROBO_LANCADOR'), 'só no Linux')
class TesteSaslRecusado(unittest.TestCase):
    def test_recusa_mostra_o_texto_do_servidor_e_recua_para_minutos(self):
        # Uma senha errada: o servidor responde 904 a cada tentativa. A ponte
        # mostra o texto dele e, depois da terceira recusa seguida, espera
        # minutos em vez de segundos (as redes travam a conta).
        pasta = tempfile.mkdtemp(prefix='ponte-ca-')
        ca, certificado, chave = faz_autoridade(pasta)
        srv = ServidorRoteirizado(certificado, chave)
        extra = {'tls': 'sim', 'servidor': 'localhost', 'ca': ca, 'sasl-conta': 'conta',
                 'sasl-senha': 'errada'}
        try:
            with Ponte(NgIrcdFalso(srv.porta), extra=extra) as ponte:
                for tentativa in range(3):
                    srv.aceita()
                    srv.espera(b'CAP LS 302')
                    srv.manda(b':srv CAP * LS :sasl')
                    while srv.linha() != b'CAP REQ :sasl':
                        pass
                    srv.manda(b':srv CAP * ACK :sasl')
                    srv.espera(b'AUTHENTICATE PLAIN')
                    srv.manda(b'AUTHENTICATE +')
                    self.assertTrue(srv.linha().startswith(b'AUTHENTICATE '))
                    srv.manda(b':srv 904 robo :Senha errada para a conta conta')
                    self.assertIsNone(srv.linha())
                    srv.conexao.close()
                ponte.espera_saida('depois de 3 recusas seguidas do SASL')
                texto = ponte.saida.dados.decode('utf-8')
                self.assertEqual(texto.count('o servidor recusou o SASL: 904 Senha errada para a conta conta'), 3)
                self.assertIn('confira sasl-conta e sasl-senha; edite %s' % ponte.conf, texto)
                esperas = [float(e) for e in re.findall(r'SASL: 904 [^\n]*nova tentativa em ([0-9.]+) s', texto)]
                self.assertEqual(len(esperas), 3, texto)
                self.assertLess(max(esperas[:2]), 10)
                self.assertGreaterEqual(esperas[2], 300)
                self.assertNotIn('errada\n', texto)
        finally:
            srv.fecha()


class TesteApertoSemFim(unittest.TestCase):
    def test_tls_contra_porta_de_texto_tem_prazo(self):
        # Uma porta que aceita e nunca responde ao ClientHello (uma de texto
        # aberto, por engano na configuração): o aperto desiste em 10 s, sem
        # esperar os 30 s do registro nem o servidor cansar.
        escuta = socket.socket()
        escuta.bind(('127.0.0.1', 0))
        escuta.listen(4)
        porta = escuta.getsockname()[1]
        try:
            with Ponte(NgIrcdFalso(porta), extra={'tls': 'sim', 'servidor': '127.0.0.1'}) as ponte:
                escuta.settimeout(15)
                conexao, _ = escuta.accept()
                inicio = time.monotonic()
                ponte.espera_saida('o aperto de mão TLS não terminou em 10 s', limite=20)
                self.assertLess(time.monotonic() - inicio, 15)
                conexao.close()
        finally:
            escuta.close()


@PRECISA
class TesteAtaquesPortaDoRobo(unittest.TestCase):
    def test_logins_que_esperam_a_vez_nao_barram_o_robo(self):
        with NgIrcd() as irc, Ponte(irc) as ponte:
            esperando = logins_que_esperam_a_vez(ponte.processo.pid, ponte.porta_robo)
            robo = socket.create_connection(('127.0.0.1', ponte.porta_robo), timeout=10)
            robo.sendall(b'#bot praca segredo\r\n')
            ponte.espera_saida('robô entrou')
            for c in esperando + [robo]:
                c.close()

    def test_login_repetido_nao_aparece(self):
        with NgIrcd() as irc, Ponte(irc) as ponte:
            robo = socket.create_connection(('127.0.0.1', ponte.porta_robo), timeout=10)
            robo.sendall(b'#bot praca segredo\r\n')
            ponte.espera_saida('robô entrou')
            ponte.espera_saida('entrou em #digitacao')
            robo.sendall(cumprimento_da_sala() + b''.join(linha + b'\r\n' for linha in LOGINS_REPETIDOS) +
                         b'digitacao a senha segredo aqui\r\n')
            # Nem na linha que vai ao canal, se o robô a repete numa fala.
            ponte.espera_saida('-> PRIVMSG #digitacao :a senha *** aqui')
            self.assertNotIn(b'segredo', ponte.saida.dados)
            robo.close()


class NgIrcdFalso:
    """Só a porta, para a Ponte apontar ao servidor roteirizado."""

    def __init__(self, porta):
        self.porta = porta


def tempo_de_cpu(pid):
    """Segundos de CPU (usuário e sistema) que o processo já gastou."""
    with open('/proc/%d/stat' % pid) as f:
        campos = f.read().rsplit(')', 1)[1].split()
    return (int(campos[11]) + int(campos[12])) / os.sysconf('SC_CLK_TCK')


@unittest.skipIf(os.environ.get('ROBO_LANCADOR') or not os.path.exists('/proc/self/stat'),
                 'só no Linux')
class TesteServidorQueNaoLe(unittest.TestCase):
    def test_saida_cheia_nao_gira_o_laco(self):
        # Um servidor que parou de ler enche a saída da ponte; com respostas
        # ainda na fila, a ponte espera o socket aceitar escrita, sem girar.
        escuta = socket.socket()
        escuta.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        escuta.bind(('127.0.0.1', 0))
        escuta.listen(1)
        escuta.settimeout(15)
        try:
            with Ponte(NgIrcdFalso(escuta.getsockname()[1]), extra={'sem-ritmo': 'sim'}) as ponte:
                srv, _ = escuta.accept()
                srv.settimeout(15)
                recebido = b''
                while b'USER ' not in recebido:
                    recebido += srv.recv(4096)
                srv.sendall(b':srv 001 robo :oi\r\n')
                while b'JOIN #digitacao' not in recebido:
                    recebido += srv.recv(4096)
                srv.sendall(b':robo!u@h JOIN #digitacao\r\n:srv 366 robo #digitacao :fim\r\n')
                ponte.espera_saida('entrou em #digitacao')
                robo = socket.create_connection(('127.0.0.1', ponte.porta_robo), timeout=15)
                robo.sendall(b'#bot praca segredo\r\n')
                ponte.espera_saida('robô entrou')
                linha = b'digitacao ' + b'x' * 400 + b'\r\n'
                # O sistema guarda alguns megabytes a caminho do servidor
                # antes de a saída da ponte encher: manda até ela encher.
                cheia = 'fila para o IRC cheia'.encode('utf-8')
                for _ in range(60):
                    if cheia in ponte.saida.dados:
                        break
                    robo.sendall(linha * 1000)
                ponte.espera_saida('fila para o IRC cheia', limite=60)
                antes = tempo_de_cpu(ponte.processo.pid)
                time.sleep(2)
                gasto = tempo_de_cpu(ponte.processo.pid) - antes
                self.assertLess(gasto, 0.5)
                robo.close()
                srv.close()
        finally:
            escuta.close()


class TesteConfiguracao(unittest.TestCase):
    @unittest.skipIf(os.environ.get('ROBO_LANCADOR'), 'só no Linux')
    def test_erros_de_configuracao_e_segredos(self):
        pasta = tempfile.mkdtemp(prefix='ponte-conf-')
        conf = os.path.join(pasta, 'ponte.conf')
        base = ('servidor = 127.0.0.1\napelido = robo\nrobo-sala = praca\n'
                'robo-senha = segredo-do-robo\ncanal = #c chave=segredo-do-canal\n')
        for texto, esperado in ((base + 'cor = azul\n', 'ponte.conf:6: chave desconhecida: cor'),
                                (base.replace('apelido = robo\n', ''), 'ponte.conf: falta apelido'),
                                (base + 'ca = /nao/existe\n', 'ponte.conf:6: não consigo ler')):
            with open(conf, 'w') as f:
                f.write(texto)
            os.chmod(conf, 0o600)
            feito = subprocess.run([ponte_exe()], cwd=pasta, capture_output=True, timeout=30)
            self.assertEqual(feito.returncode, 1)
            linhas = feito.stderr.decode('utf-8').splitlines()
            self.assertEqual(len(linhas), 1, linhas)
            self.assertIn(esperado, linhas[0])
            self.assertNotIn(b'segredo', feito.stderr)
        # Um arquivo que outros leem: aviso. A chave do canal e a senha do
        # robô nunca aparecem, nem com -v.
        if ngircd():
            with NgIrcd() as irc, Ponte(irc, canais=['#c chave=segredo-do-canal']) as ponte:
                os.chmod(ponte.conf, 0o644)
                ponte.espera_saida('JOIN #c ***')
                robo = socket.create_connection(('127.0.0.1', ponte.porta_robo), timeout=10)
                robo.sendall(b'#bot praca segredo\r\n')
                ponte.espera_saida('robô entrou')
                robo.close()
                self.assertNotIn(b'segredo-do-canal', ponte.saida.dados)
                self.assertNotIn(b'#bot praca segredo', ponte.saida.dados)
            with open(conf, 'w') as f:
                f.write(base.replace('127.0.0.1', '127.0.0.1\nporta = %d' % irc.porta))
            os.chmod(conf, 0o644)
            processo = subprocess.Popen([ponte_exe(), '-c', conf], stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            time.sleep(0.5)
            processo.terminate()
            erro = processo.communicate(timeout=30)[1]
            self.assertIn('outros usuários podem lê-lo'.encode('utf-8'), erro)


if __name__ == '__main__':
    principal()
