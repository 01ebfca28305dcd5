"""Os programas do pacote, de uma raiz de rascunho (dpkg --root), partidos
como as unidades instaladas os partiriam: a pasta de trabalho, o usuário, a
umask e a linha de comando vêm das próprias unidades. Sem systemd: o setpriv
troca o usuário, e a credencial da ponte é uma pasta feita aqui, como a que o
systemd faria. Uma resposta do jogo é jogada pelo servidor local e outra pela
ponte, contra um ngIRCd em 127.0.0.1.

A ponte segue o caminho de quem nunca viu o projeto e só lê o que o pacote
instalou: o README.Debian diz os dois arquivos a editar, que as senhas são
iguais e a conferência a rodar; a conferência recusa um arquivo com um
engano e aceita o corrigido; um robô com a senha antiga é recusado, e com a
mesma senha joga.

Uso: python3 .ci/pacote_partida.py RAIZ (como root)."""

import os
import pwd
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'testes', 'e2e'))

from fixture import _Coletor, encerra  # noqa: E402
from irc import AVISO_RR, INSTRUCAO, PERGUNTA, NgIrcd, PessoaIrc, espera_porta, ngircd, porta_livre  # noqa: E402
from servidor_local import Pessoa  # noqa: E402
from unidade_systemd import chaves_de_servico  # noqa: E402

# O primeiro usuário da faixa que o systemd dá ao DynamicUser=.
USUARIO_DINAMICO = 61184


def servico(raiz, nome):
    """As chaves de [Service] da unidade instalada (a última de cada uma)."""
    return chaves_de_servico(os.path.join(raiz, 'lib/systemd/system', nome))


class Unidade:
    """Um processo partido como o systemd partiria a unidade."""

    def __init__(self, raiz, nome):
        s = servico(raiz, nome)
        self.s = s
        self.raiz = raiz
        self.nome = nome
        self.credenciais = None
        if s.get('DynamicUser') == 'yes':
            uid = gid = str(USUARIO_DINAMICO)
        else:
            uid, gid = s['User'], s.get('Group', s['User'])
        if 'LoadCredential' in s:
            # Uma pasta só do usuário do serviço, com a cópia do arquivo.
            self.credenciais = tempfile.mkdtemp(prefix='credenciais-')
            credencial, origem = s['LoadCredential'].split(':', 1)
            copia = os.path.join(self.credenciais, credencial)
            shutil.copyfile(raiz + origem, copia)
            for caminho, modo in ((copia, 0o400), (self.credenciais, 0o500)):
                shutil.chown(caminho, int(uid) if uid.isdigit() else uid,
                             int(gid) if gid.isdigit() else gid)
                os.chmod(caminho, modo)
        argumentos = []
        for a in shlex.split(s['ExecStart']):
            if self.credenciais:
                a = a.replace('%d', self.credenciais)
            argumentos.append(a)
        argumentos[0] = raiz + argumentos[0]
        self.pasta = raiz + s.get('WorkingDirectory', '/')
        umask = int(s.get('UMask', '0022'), 8)
        setpriv = ['setpriv', '--reuid', uid, '--regid', gid, '--clear-groups']
        if s.get('NoNewPrivileges') == 'yes':
            setpriv.append('--no-new-privs')
        self.setpriv = setpriv
        self.umask = umask
        self.processo = subprocess.Popen(setpriv + argumentos, cwd=self.pasta,
                                         stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                         stderr=subprocess.PIPE, preexec_fn=lambda: os.umask(umask))
        self.saida = _Coletor(self.processo.stdout)
        self.erro = _Coletor(self.processo.stderr)
        print('%s: %s em %s' % (nome, ' '.join(setpriv + argumentos), self.pasta))

    def pos_parada(self):
        """O ExecStopPost, como o systemd o rodaria depois desta saída: o
        mesmo usuário e a mesma pasta, com o status no ambiente."""
        status = self.processo.wait(10)
        argumentos = shlex.split(self.s['ExecStopPost'])
        argumentos[0] = self.raiz + argumentos[0]
        ambiente = dict(os.environ, EXIT_CODE='exited', EXIT_STATUS=str(status),
                        SERVICE_RESULT='exit-code' if status else 'success')
        feito = subprocess.run(self.setpriv + argumentos, cwd=self.pasta, env=ambiente,
                               stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
        assert feito.returncode == 0, feito
        return status, feito.stdout.decode('utf-8')

    def para(self):
        encerra(self.processo, self.saida, self.erro)
        if self.credenciais:
            shutil.rmtree(self.credenciais, ignore_errors=True)


def espera(unidade, trecho):
    if not unidade.saida.espera(trecho.encode('utf-8'), 10):
        raise AssertionError('%s não disse %r:\nsaída: %r\nerro: %r' % (
            unidade.nome, trecho, unidade.saida.dados, unidade.erro.dados))


def troca_linhas(caminho, trocas):
    """O que quem opera faria no editor: troca as linhas "chave = ..."."""
    with open(caminho, encoding='utf-8') as f:
        texto = f.read()
    for chave, valor in trocas.items():
        texto, n = re.subn(r'(?m)^%s = .*$' % re.escape(chave), '%s = %s' % (chave, valor), texto)
        assert n == 1, chave
    with open(caminho, 'w', encoding='utf-8') as f:
        f.write(texto)


def grava_cfg(raiz, porta, senha=None):
    """A linha do robo.cfg que quem opera edita: a porta e, se dada, a senha."""
    caminho = os.path.join(raiz, 'var/lib/robo/robo.cfg')
    with open(caminho, 'rb') as f:
        campos = f.read().split()
    campos[1] = str(porta).encode()
    if senha:
        campos[3] = senha.encode()
    with open(caminho, 'wb') as f:
        f.write(b' '.join(campos[:4]) + b'\n')


def responde(palavra):
    """A resposta certa: a primeira palavra do que o robô mostrou."""
    return palavra.split(' ')[0]


def pelo_servidor_local(raiz):
    porta = porta_livre()
    grava_cfg(raiz, porta)
    pessoas = porta_livre()
    # O servidor local não é serviço: quem opera o parte com o robo.cfg do robô.
    servidor = subprocess.Popen([raiz + '/usr/bin/servidor-local', '-v', '-c',
                                 os.path.join(raiz, 'var/lib/robo/robo.cfg'), str(pessoas)],
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
    saida, erro = _Coletor(servidor.stdout), _Coletor(servidor.stderr)
    robo = None
    try:
        espera_porta(pessoas)
        robo = Unidade(raiz, 'robo.service')
        if not saida.espera('servidor-local: robô entrou'.encode(), 10):
            raise AssertionError('o robô não entrou: %r %r %r' % (
                saida.dados, robo.saida.dados, robo.erro.dados))
        ana = Pessoa(pessoas)
        ana.linha('*** Bem-vindo')
        ana.linha('*** Qual é o seu apelido?')
        ana.diz('ana')
        ana.linha('*** Olá, ana!')
        ana.linha(AVISO_RR)
        ana.linha(PERGUNTA)
        ana.diz('a')
        ana.linha(INSTRUCAO)
        palavra = ana.linha()
        ana.diz(responde(palavra))
        seguinte = ana.linha()
        assert not seguinte.startswith('Errado'), seguinte
        print('servidor local: o robô mostrou %r, a resposta valeu, veio %r' % (palavra, seguinte))
        estado = os.path.join(raiz, 'var/lib/robo')
        info = os.stat(os.path.join(estado, 'robo.log'))
        # O registro é do usuário da unidade e, com UMask=0077, só dele.
        assert pwd.getpwuid(info.st_uid).pw_name == servico(raiz, 'robo.service')['User']
        assert info.st_mode & 0o077 == 0, oct(info.st_mode)
    finally:
        if robo:
            robo.para()
        encerra(servidor, saida, erro)


def le_instalado(raiz, caminho):
    with open(os.path.join(raiz, caminho.lstrip('/')), encoding='utf-8') as f:
        return f.read()


def conferencia(raiz, leia_me):
    """O comando de conferência como o README.Debian o dá, rodado dos
    arquivos instalados (os caminhos absolutos vão para a raiz)."""
    linha = next(l.strip() for l in leia_me.split('\n') if l.strip().startswith('ponte-irc --testa '))
    argumentos = [raiz + a if a.startswith('/') else a for a in shlex.split(linha)]
    argumentos[0] = raiz + '/usr/bin/' + argumentos[0]
    return subprocess.run(argumentos, stdin=subprocess.DEVNULL, capture_output=True, timeout=30)


def pela_ponte(raiz):
    if not ngircd():
        print('sem ngircd: a ponte não foi partida')
        return
    leia_me = le_instalado(raiz, '/usr/share/doc/robo/README.Debian')
    for trecho in ('/etc/ponte-irc/ponte.conf', '/var/lib/robo/robo.cfg', 'As senhas têm de ser iguais',
                   'ponte-irc --testa /etc/ponte-irc/ponte.conf', 'systemctl enable --now ponte-irc',
                   '/var/lib/robo/robo.log', 'journalctl -u ponte-irc'):
        assert trecho in leia_me, 'o README.Debian não diz %r' % trecho
    porta_robo = porta_livre()
    senha = 'senha-de-quem-opera'
    conf = os.path.join(raiz, 'etc/ponte-irc/ponte.conf')
    with NgIrcd() as rede:
        # Um engano ao editar: a conferência diz o arquivo, a linha e a chave.
        troca_linhas(conf, {'servidor': '127.0.0.1', 'porta': '6' + str(rede.porta), 'tls': 'nao',
                            'robo-porta': str(porta_robo), 'robo-senha': senha})
        ruim = conferencia(raiz, leia_me)
        assert ruim.returncode == 1, ruim
        assert re.search(rb'ponte\.conf:\d+: valor inv\xc3\xa1lido para porta', ruim.stderr), ruim.stderr
        print('conferência de um arquivo com engano: %s' % ruim.stderr.decode('utf-8').strip())
        troca_linhas(conf, {'porta': str(rede.porta)})
        boa = conferencia(raiz, leia_me)
        assert boa.returncode == 0 and 'configuração válida'.encode() in boa.stdout, boa
        print('conferência do arquivo corrigido: %s' % boa.stdout.decode('utf-8').strip())
        # O robo.cfg ainda com a senha do exemplo: a ponte o recusa e diz por quê.
        grava_cfg(raiz, porta_robo)
        ponte = Unidade(raiz, 'ponte-irc.service')
        robo = None
        try:
            # A ordem das unidades: a ponte no canal, depois o robô.
            espera(ponte, 'entrou em #digitacao')
            robo = Unidade(raiz, 'robo.service')
            espera(ponte, 'robô recusado (sala ou senha erradas)')
            robo.para()
            grava_cfg(raiz, porta_robo, senha)
            robo = Unidade(raiz, 'robo.service')
            espera(ponte, 'robô entrou')
            bia = PessoaIrc(rede, 'bia')
            bia.entra('#digitacao')
            bia.fala_do_robo(AVISO_RR, ponte='digitabot')
            bia.fala_do_robo(PERGUNTA, ponte='digitabot')
            bia.diz('#digitacao', 'a')
            bia.fala_do_robo(INSTRUCAO, ponte='digitabot')
            palavra = bia.fala_do_robo(ponte='digitabot')
            bia.diz('#digitacao', responde(palavra))
            seguinte = bia.fala_do_robo(ponte='digitabot')
            assert not seguinte.startswith('Errado'), seguinte
            print('ponte: o robô mostrou %r, a resposta valeu, veio %r' % (palavra, seguinte))
            bia.fecha()
        finally:
            if robo:
                robo.para()
            ponte.para()


def falha_no_journal(raiz):
    """Sem a lista de palavras, o robô sai com 1 e o motivo só em robo.log;
    o ExecStopPost da unidade o põe no journal, legível."""
    lista = os.path.join(raiz, 'var/lib/robo/robo.txt')
    os.rename(lista, lista + '.fora')
    robo = Unidade(raiz, 'robo.service')
    try:
        status, journal = robo.pos_parada()
        assert status == 1, status
        assert 'robo.log: Abrindo arquivo robo.txt' in journal, journal
        print('falha no início, no journal: %r' % journal)
    finally:
        robo.para()
        os.rename(lista + '.fora', lista)


def principal():
    raiz = sys.argv[1]
    falha_no_journal(raiz)
    pelo_servidor_local(raiz)
    pela_ponte(raiz)


if __name__ == '__main__':
    principal()
