"""O servidor roteirizado dos testes ponta a ponta.

Cada Robo monta uma pasta temporária com uma cópia do programa sob o nome
escolhido e os seus arquivos (bytes Latin-1, gravados como estão), escuta em
127.0.0.1 numa porta livre, inicia o programa ali sem argumentos e sem entrada
padrão e faz o lado do servidor: expectativas exatas de bytes, toda espera com
limite. Nada fala com outro endereço que não 127.0.0.1.

O executável vem de ROBO_EXE; ROBO_LANCADOR (por exemplo "wine") vai antes
dele na linha de comando, para rodar o build de Windows pelo mesmo roteiro.
O mesmo lançador vale para os companheiros do mesmo build (linha_de_comando):
sob o build Windows são todos .exe.
ROBO_ESPERA multiplica os limites de espera (um emulador é mais lento).
"""

import os
import select
import shlex
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

LIMITE_PADRAO = 10.0

# O código de saída de um arquivo de testes todo pulado: o ctest o conhece
# (SKIP_RETURN_CODE em testes/CMakeLists.txt) e o .ci/windows também, e os
# dois o contam como pulado, nunca como passado.
CODIGO_PULADO = 77


def principal():
    """unittest.main, com a saída que diz se o arquivo rodou: 1 se algo
    falhou, CODIGO_PULADO se todos os testes foram pulados, 0 se não."""
    resultado = unittest.main(exit=False).result
    if not resultado.wasSuccessful():
        sys.exit(1)
    if resultado.testsRun > 0 and len(resultado.skipped) == resultado.testsRun:
        sys.exit(CODIGO_PULADO)
    sys.exit(0)


def linha_de_comando(executavel, *argumentos):
    """O programa do build sob teste, com ROBO_LANCADOR na frente se dado."""
    return shlex.split(os.environ.get('ROBO_LANCADOR', '')) + [executavel] + list(argumentos)


def com_lancador():
    """Se o build sob teste roda por um lançador (o build Windows sob wine)."""
    return bool(os.environ.get('ROBO_LANCADOR'))


def _escala():
    try:
        return max(1.0, float(os.environ.get('ROBO_ESPERA', '1')))
    except ValueError:
        return 1.0


def nome_base(nome):
    """A base dos quatro arquivos: sem diretório, cortada no primeiro '.'."""
    nome = nome.replace('\\', '/').split('/')[-1]
    return nome.split('.', 1)[0]


def nome_arquivo(nome, sufixo):
    """O nome que o programa dá a um dos seus arquivos (base até 195 bytes)."""
    return nome_base(nome).encode('latin-1')[:195].decode('latin-1') + sufixo


def _mostra(dados, maximo=2000):
    if dados is None:
        return 'None'
    if len(dados) > maximo:
        return repr(dados[:maximo]) + ' ... (%d bytes)' % len(dados)
    return repr(dados)


class _Coletor:
    """Lê um fluxo do processo numa linha de execução, sem nunca travá-lo.

    Com modo_texto, CR LF vira LF, como a leitura em modo texto faria: a
    saída padrão de um programa Windows tem CR LF no fim de cada linha.
    """

    def __init__(self, fluxo, modo_texto=False):
        self.bruto = b''
        self.modo_texto = modo_texto
        self.fim = False
        self.condicao = threading.Condition()
        self.linha = threading.Thread(target=self._le, args=(fluxo,), daemon=True)
        self.linha.start()

    def _le(self, fluxo):
        while True:
            pedaco = fluxo.read1(65536) if hasattr(fluxo, 'read1') else fluxo.read(65536)
            with self.condicao:
                if not pedaco:
                    self.fim = True
                    self.condicao.notify_all()
                    return
                self.bruto += pedaco
                self.condicao.notify_all()

    @property
    def dados(self):
        return self.bruto.replace(b'\r\n', b'\n') if self.modo_texto else self.bruto

    def espera(self, trecho, limite):
        prazo = time.monotonic() + limite
        with self.condicao:
            while trecho not in self.dados and not self.fim:
                resta = prazo - time.monotonic()
                if resta <= 0:
                    break
                self.condicao.wait(resta)
            return trecho in self.dados

    def termina(self, limite):
        self.linha.join(limite)



def encerra(processo, saida, erro):
    """Mata o processo se ainda vive, espera o fim e fecha os seus fluxos,
    depois de os coletores lerem tudo."""
    if processo.poll() is None:
        processo.kill()
    processo.wait()
    saida.termina(LIMITE_PADRAO)
    erro.termina(LIMITE_PADRAO)
    processo.stdout.close()
    processo.stderr.close()


def recebe_mais(dono, conexao, prazo):
    """Junta a dono.recebido o que chegar em conexao até o prazo (monotônico).

    Falso no prazo ou no fim da conexão, que marca dono.fechada.
    """
    if dono.fechada:
        return False
    resta = prazo - time.monotonic()
    if resta <= 0:
        return False
    prontos, _, _ = select.select([conexao], [], [], resta)
    if not prontos:
        return False
    try:
        pedaco = conexao.recv(65536)
    except OSError:
        pedaco = b''
    if not pedaco:
        dono.fechada = True
        return False
    dono.recebido += pedaco
    return True



def corta_linha(dono, prazo):
    """A próxima linha completa de dono.recebido, sem o CR LF, lendo mais com
    dono._recebe até o prazo; None se ela não chegou."""
    while b'\r\n' not in dono.recebido:
        if not dono._recebe(prazo):
            return None
    linha, dono.recebido = dono.recebido.split(b'\r\n', 1)
    return linha


def espera_fechada(dono, prazo):
    """Lê até o outro lado fechar a conexão ou o prazo acabar; diz se fechou."""
    while not dono.fechada and dono._recebe(prazo):
        pass
    return dono.fechada


def lido_pelo_par(pid, s, limite=LIMITE_PADRAO):
    """Espera o processo pid ler tudo o que o socket s lhe mandou: a fila de
    recepção da ponta dele (em /proc/PID/net/tcp) fica vazia. Diz se ficou."""
    ip, porta = s.getsockname()
    _, porta_par = s.getpeername()
    ip_hex = '%08X' % struct.unpack('<I', socket.inet_aton(ip))[0]
    prazo = time.monotonic() + limite * _escala()
    while time.monotonic() < prazo:
        with open('/proc/%d/net/tcp' % pid) as f:
            for linha in f.readlines()[1:]:
                campos = linha.split()
                if (campos[1].endswith(':%04X' % porta_par) and campos[2] == '%s:%04X' % (ip_hex, porta)
                        and int(campos[4].split(':')[1], 16) == 0):
                    return True
        time.sleep(0.01)
    return False


def logins_que_esperam_a_vez(pid, porta, endereco='127.0.0.2'):
    """Quatro conexões de um endereço, cada uma com um login errado que
    espera a vez: seis erros antes põem o endereço a 2 s por conferência.
    Devolve os sockets, já lidos pelo processo."""
    def conecta():
        return socket.create_connection(('127.0.0.1', porta), timeout=LIMITE_PADRAO,
                                        source_address=(endereco, 0))
    for i in range(6):
        with conecta() as c:
            c.sendall(b'#bot praca chute%d\r\n' % i)
            while c.recv(4096):
                pass
    esperando = [conecta() for _ in range(4)]
    for c in esperando:
        c.sendall(b'#bot praca chute\r\n')
    for c in esperando:
        if not lido_pelo_par(pid, c):
            raise AssertionError('o login que espera não foi lido')
    return esperando


# Um robô já dentro que repete o login, ou algo com a forma dele: a senha
# (segredo) não pode aparecer em lugar nenhum.
LOGINS_REPETIDOS = (b'#bot praca segredo', b'#bot praca segredo  ', b' #BOT praca segredo',
                    b'#bot\tpraca segredo', b'#bot segredo')


def espera_jogo_de_mais_de_um_segundo(partida):
    """Espera o relógio de segundos inteiros andar dois desde partida
    (int(time.time()) lido logo depois de o jogo começar), com folga para o
    relógio grosso que o time() do robô lê na virada do segundo."""
    while time.time() < partida + 2.1:
        time.sleep(0.05)


# O time() do robô pode ler um relógio grosso, um tique atrás do nosso.
FOLGA_RELOGIO = 0.05


def segundos_possiveis(partida, fim):
    """Os valores que os segundos inteiros de um jogo (S) podem ter no robô,
    dados os instantes do nosso relógio que cercam a partida e o fim:
    partida = (antes de mandar a resposta que começa o jogo, depois de ler a
    instrução), fim = (antes de mandar a última resposta, depois de ler o
    resultado). Numa máquina lenta o intervalo só cresce: nada aqui é corrida."""
    menor = int(fim[0] - FOLGA_RELOGIO) - int(partida[1])
    maior = int(fim[1]) - int(partida[0] - FOLGA_RELOGIO)
    return range(max(menor, 0), maior + 1)


class Robo:
    def __init__(self, nome='robo', txt=b'gato\nrato\n', cfg=None, hi=None, arquivos=None,
                 exe=None, lancador=None):
        # exe e lancador, quando dados, valem no lugar de ROBO_EXE e
        # ROBO_LANCADOR (um teste que roda os dois builds escolhe cada um).
        self.exe = exe
        self.lancador = lancador
        self.nome = nome
        self.txt = txt
        self.cfg = cfg
        self.hi = hi
        self.arquivos = arquivos or {}
        self.pasta = None
        self.porta = None
        self.processo = None
        self.servidor = None
        self.conexao = None
        self.recebido = b''
        self.fechada = False
        self.status = None
        self._saida = None
        self._erro = None

    # --- montagem ---------------------------------------------------------

    def __enter__(self):
        self.pasta = tempfile.mkdtemp(prefix='robo-e2e-')
        self.servidor = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.servidor.bind(('127.0.0.1', 0))
        self.servidor.listen(4)
        self.porta = self.servidor.getsockname()[1]

        origem = self.exe or os.environ.get('ROBO_EXE')
        if not origem:
            raise AssertionError('ROBO_EXE não definida: caminho do executável robo')
        destino = self.nome
        # O build de Windows precisa da extensão para o emulador; a base não
        # muda, porque o programa corta o nome no primeiro '.'.
        if origem.lower().endswith('.exe') and not destino.lower().endswith('.exe'):
            destino += '.exe'
        self.executavel = os.path.join(self.pasta, destino)
        shutil.copy2(origem, self.executavel)

        if self.cfg is None:
            self.cfg = b'127.0.0.1 %d sala senha\n' % self.porta
        for sufixo, conteudo in (('.txt', self.txt), ('.cfg', self.cfg), ('.hi', self.hi)):
            if conteudo is not None:
                self.grava_arquivo(nome_arquivo(self.nome, sufixo), conteudo)
        for nome, conteudo in self.arquivos.items():
            if conteudo is not None:
                self.grava_arquivo(nome, conteudo)
        return self

    def __exit__(self, *erro):
        if self.processo is not None and self.processo.poll() is None:
            self.processo.kill()
            self.processo.wait()
        for s in (self.conexao, self.servidor):
            if s is not None:
                try:
                    s.close()
                except OSError:
                    pass
        if self.processo is not None:
            for fluxo in (self.processo.stdout, self.processo.stderr):
                try:
                    fluxo.close()
                except (OSError, ValueError):
                    pass
        shutil.rmtree(self.pasta, ignore_errors=True)
        return False

    def grava_arquivo(self, nome, conteudo):
        with open(os.path.join(self.pasta, nome), 'wb') as f:
            f.write(conteudo)

    def le_arquivo(self, nome):
        try:
            with open(os.path.join(self.pasta, nome), 'rb') as f:
                return f.read()
        except OSError:
            return None

    def log(self):
        return self.le_arquivo(nome_arquivo(self.nome, '.log'))

    # --- o processo -------------------------------------------------------

    def inicia(self):
        lancador = self.lancador if self.lancador is not None else os.environ.get('ROBO_LANCADOR', '')
        linha = shlex.split(lancador) + [self.executavel]
        self.processo = subprocess.Popen(
            linha, cwd=self.pasta, stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        windows = self.executavel.lower().endswith('.exe')
        self._saida = _Coletor(self.processo.stdout, windows)
        self._erro = _Coletor(self.processo.stderr, windows)

    @property
    def saida(self):
        return self._saida.dados if self._saida else b''

    @property
    def erro(self):
        return self._erro.dados if self._erro else b''

    def _situacao(self):
        partes = ['recebido pendente: ' + _mostra(self.recebido)]
        if self.processo is not None:
            partes.append('status: %r' % self.processo.poll())
        partes.append('stdout: ' + _mostra(self.saida))
        partes.append('stderr: ' + _mostra(self.erro))
        partes.append('log: ' + _mostra(self.log()))
        return '\n  '.join(partes)

    def _falha(self, texto):
        raise AssertionError(texto + '\n  ' + self._situacao())

    def espera_fim(self, limite=LIMITE_PADRAO):
        """Espera o processo terminar; devolve o status. Saída e erro completos depois."""
        try:
            self.status = self.processo.wait(limite * _escala())
        except subprocess.TimeoutExpired:
            self._falha('o programa não terminou em %.0f s' % limite)
        self._saida.termina(limite * _escala())
        self._erro.termina(limite * _escala())
        return self.status

    def espera_saida(self, trecho, limite=LIMITE_PADRAO):
        """Espera até a saída padrão conter o trecho (ou o processo fechá-la)."""
        if not self._saida.espera(trecho, limite * _escala()):
            self._falha('a saída padrão não trouxe %r' % trecho)

    # --- o lado do servidor -----------------------------------------------

    def aceita(self, limite=LIMITE_PADRAO):
        """Espera a conexão do robô; falha logo se o programa terminar antes."""
        prazo = time.monotonic() + limite * _escala()
        while True:
            prontos, _, _ = select.select([self.servidor], [], [], 0.05)
            if prontos:
                self.conexao, _ = self.servidor.accept()
                return
            if self.processo is not None and self.processo.poll() is not None:
                self._falha('o programa terminou sem conectar')
            if time.monotonic() >= prazo:
                self._falha('o programa não conectou em %.0f s' % limite)

    def _recebe(self, prazo):
        """Mais bytes da conexão no buffer; falso no fim da conexão ou no prazo."""
        return recebe_mais(self, self.conexao, prazo)

    def espera_bytes(self, esperado, limite=LIMITE_PADRAO):
        """Os próximos bytes do robô têm de ser exatamente estes."""
        prazo = time.monotonic() + limite * _escala()
        while len(self.recebido) < len(esperado):
            if not self.recebido == esperado[:len(self.recebido)]:
                break
            if not self._recebe(prazo):
                break
        chegou = self.recebido[:len(esperado)]
        if chegou != esperado:
            self._falha('esperava %s, chegou %s%s' % (
                _mostra(esperado), _mostra(chegou),
                ' (conexão fechada)' if self.fechada else ''))
        self.recebido = self.recebido[len(esperado):]

    def espera_linha(self, limite=LIMITE_PADRAO):
        """A próxima linha do robô, sem o CR LF."""
        linha = corta_linha(self, time.monotonic() + limite * _escala())
        if linha is None:
            self._falha('nenhuma linha completa chegou%s' % (' (conexão fechada)' if self.fechada else ''))
        return linha

    def espera_fechamento(self, limite=LIMITE_PADRAO):
        """O robô fecha a conexão sem mandar mais nada."""
        if not espera_fechada(self, time.monotonic() + limite * _escala()):
            self._falha('a conexão não foi fechada pelo robô')
        if self.recebido:
            self._falha('bytes a mais antes do fechamento')

    def envia(self, dados):
        self.conexao.sendall(dados)

    def fecha_conexao(self):
        if self.conexao is not None:
            try:
                self.conexao.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            self.conexao.close()
            self.conexao = None
            self.fechada = True

    def entra(self, sala=b'sala', senha=b'senha'):
        """Atalho: inicia, aceita e confere a linha de entrada."""
        self.inicia()
        self.aceita()
        self.espera_bytes(b'#bot ' + sala + b' ' + senha + b'\r\n')
