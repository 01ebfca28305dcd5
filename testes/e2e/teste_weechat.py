"""O jogo pelo WeeChat, ponta a ponta: um ngIRCd em 127.0.0.1, a ponte num
canal de jogo, o robô de verdade e o WeeChat sem tela (weechat-headless),
comandado pelo FIFO dele; o que a pessoa veria no canal é lido do registro
que o WeeChat grava daquela janela, linha a linha.

Precisa de weechat-headless e weechat-plugins (o FIFO e o registro); o
.ci/run os instala."""

import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from fixture import LIMITE_PADRAO, Robo, _Coletor, _escala, _mostra, encerra, principal  # noqa: E402
from irc import NgIrcd, Ponte, ngircd  # noqa: E402
from clientes import CANAL, LINHA_CANAL, LISTA, Falas, joga_no_canal  # noqa: E402


def weechat():
    return shutil.which('weechat-headless')


def tem_fifo():
    return bool(glob.glob('/usr/lib/*/weechat/plugins/fifo.so') or
                glob.glob('/usr/lib/weechat/plugins/fifo.so'))


PRECISA = unittest.skipUnless(
    ngircd() and weechat() and tem_fifo() and not os.environ.get('ROBO_LANCADOR'),
    'falta o ngircd ou o WeeChat (apt-get install ngircd weechat-headless weechat-plugins), '
    'ou build Windows')


class PessoaWeechat:
    """Uma pessoa no WeeChat: cada fala vai pelo FIFO a uma janela; o que o
    robô disse vem do registro da janela onde ele fala: a do canal, ou a
    conversa privada com ele (conversa='robo'), que o WeeChat abre sozinho
    quando chega o primeiro PRIVMSG."""

    def __init__(self, irc, apelido, canal=CANAL, conversa=None):
        self.apelido = apelido
        self.pasta = tempfile.mkdtemp(prefix='weechat-')
        self.fifo = os.path.join(self.pasta, 'fifo')
        self.registro_canal = os.path.join(self.pasta, 'logs', 'irc.local.%s.weechatlog' % canal)
        self.registro = os.path.join(self.pasta, 'logs', 'irc.local.%s.weechatlog' % (conversa or canal))
        self.lidos = {}
        self.falas = Falas(apelido)
        self.avisos = Falas(apelido)
        # Só os plugins do teste; o registro gravado a cada linha.
        comandos = ';'.join([
            '/set logger.file.flush_delay 0',
            '/set fifo.file.path ' + self.fifo,
            '/server add local 127.0.0.1/%d -notls' % irc.porta,
            '/set irc.server.local.nicks ' + apelido,
            '/set irc.server.local.autojoin ' + canal,
            '/connect local',
        ])
        self.processo = subprocess.Popen(
            [weechat(), '--dir', self.pasta, '--no-script', '--plugins', 'irc,logger,fifo',
             '--stdout', '--run-command', comandos],
            cwd=self.pasta, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE)
        self.saida = _Coletor(self.processo.stdout)
        self.erro = _Coletor(self.processo.stderr)
        self._espera(lambda: os.path.exists(self.fifo) and os.path.exists(self.registro_canal),
                     'o WeeChat não entrou em %s' % canal)

    def _espera(self, condicao, motivo, limite=LIMITE_PADRAO):
        prazo = time.monotonic() + limite * _escala()
        while not condicao():
            if time.monotonic() >= prazo or self.processo.poll() is not None:
                raise AssertionError('%s\nWeeChat: %s\nregistro: %s' % (
                    motivo, _mostra(self.saida.dados[-3000:]), _mostra(self._le()[-3000:])))
            time.sleep(0.05)

    def _le(self, registro=None):
        try:
            with open(registro or self.registro, 'rb') as f:
                return f.read()
        except OSError:
            return b''

    def comanda(self, linha):
        with open(self.fifo, 'wb') as f:
            f.write(linha.encode('utf-8') + b'\n')

    def diz(self, alvo, texto):
        # "*" na frente: o texto vai como está, mesmo que comece por "/".
        self.comanda('irc.local.%s *%s' % (alvo, texto))

    def _novas_do_robo(self, registro):
        """As linhas completas do robô num registro desde a última leitura:
        data, prefixo (o apelido com o modo) e texto, separados por TAB."""
        dados = self._le(registro)
        fim = dados.rfind(b'\n') + 1
        novas, self.lidos[registro] = dados[len(self.lidos.get(registro, b'')):fim], dados[:fim]
        falas = []
        for linha in novas.decode('utf-8').split('\n'):
            partes = linha.split('\t', 2)
            if len(partes) == 3 and partes[1].lstrip('@+%~&') == 'robo':
                falas.append(partes[2])
        return falas

    def fala_do_robo(self, comeco='', limite=LIMITE_PADRAO):
        # Os avisos a todos são da sala: vão ao canal, também quando se joga
        # em privado.
        registro, falas = self.registro, self.falas
        if comeco.startswith('Aviso a todos') and self.registro != self.registro_canal:
            registro, falas = self.registro_canal, self.avisos

        def chegou():
            for linha in self._novas_do_robo(registro):
                falas.junta(linha)
            return bool(falas.pedacos)
        self._espera(chegou, 'o robô não disse mais nada a %s' % self.apelido, limite)
        return falas.proxima(comeco, self.apelido + ' no WeeChat')

    def fecha(self):
        if self.processo.poll() is None:
            self.comanda('*/quit')
            try:
                self.processo.wait(LIMITE_PADRAO * _escala())
            except subprocess.TimeoutExpired:
                pass
        encerra(self.processo, self.saida, self.erro)
        shutil.rmtree(self.pasta, ignore_errors=True)


@PRECISA
class TesteWeechat(unittest.TestCase):
    def test_jogo_inteiro_no_weechat(self):
        with NgIrcd() as irc, Ponte(irc, canais=[LINHA_CANAL]) as ponte, Robo(txt=LISTA) as r:
            ponte.espera_saida('entrou em #digitacao (sala digitacao)')
            r.cfg = ponte.cfg_robo()
            r.grava_arquivo('robo.cfg', r.cfg)
            r.inicia()
            ponte.espera_saida('para o robô: S=digitacao')
            eva = PessoaWeechat(irc, 'eva')
            try:
                ponte.espera_saida('para o robô: U+digitacao eva')
                feitos = joga_no_canal(self, eva, r)
                # Na janela do canal, as respostas vêm do robô com "eva: " uma
                # vez na frente das que vão juntas ("eva: Récordes … | 4102 eva").
                self.assertRegex(eva._le(), rb'\t@robo\teva: R\xc3\xa9cordes[^\n]* \| %d eva\n' % feitos)
            finally:
                eva.fecha()
            self.assertEqual(ponte.termina(), 0)
            self.assertEqual(r.espera_fim(), 0)

    def test_em_privado_no_weechat(self):
        """O padrão de um canal de conversa: cada um joga na conversa privada
        com o robô, que o WeeChat abre sozinho com o cumprimento; no canal não
        aparece nada do jogo."""
        with NgIrcd() as irc, Ponte(irc, canais=['#praca']) as ponte, Robo(txt=LISTA) as r:
            ponte.espera_saida('entrou em #praca (sala praca)')
            r.cfg = ponte.cfg_robo()
            r.grava_arquivo('robo.cfg', r.cfg)
            r.inicia()
            ponte.espera_saida('para o robô: S=praca')
            eva = PessoaWeechat(irc, 'eva', canal='#praca', conversa='robo')
            try:
                ponte.espera_saida('para o robô: U+praca eva')
                feitos = joga_no_canal(self, eva, r, alvo='robo')
                # Na conversa, o robô sem o apelido na frente.
                self.assertRegex(eva._le(), rb'\trobo\tR\xc3\xa9cordes[^\n]* \| %d eva\n' % feitos)
                # No canal, só o aviso da sala a todos.
                no_canal = re.findall(rb'\t[@+]?robo\t([^\n]*)', eva._le(eva.registro_canal))
                self.assertEqual([l.split(b':')[0] for l in no_canal], [b'Aviso a todos'])
            finally:
                eva.fecha()
            self.assertEqual(ponte.termina(), 0)
            self.assertEqual(r.espera_fim(), 0)


if __name__ == '__main__':
    principal()
