#!/usr/bin/env python3
"""O par em Python da medida lado a lado: um robô mínimo do mesmo desenho de
fio, para saber quanto o robô ganha de um laço de eventos comum.

    par_python.py <pasta>

Lê <pasta>/robo.cfg (endereço, porta, sala, senha) e <pasta>/robo.txt (uma
palavra por linha), como o robô, e joga até a conexão cair. Do robô copia o
que custa por linha: um laço de eventos (selectors) com uma espera por volta,
leituras de 2048 bytes repetidas enquanto vêm cheias, a linha achada e
partida, o jogador num dicionário pelo nome, a comparação sem caixa, a
escolha da palavra na janela do nível com a troca na ordem do jogador, a
linha do erro e o aviso à sala de dez em dez respostas, e as linhas de saída
juntadas e mandadas quando passam de 2048 bytes e no fim de cada volta. O que
deixa de fora não passa por uma jogada (recordes, pontos, o arquivo de
registro, os temporizadores). Python puro, sem truques que o robô não tenha
também: é o par honesto, não um espantalho.

Só fala com o endereço do robo.cfg; a bancada o põe em 127.0.0.1.
"""

import random
import selectors
import socket
import sys

TAMANHO_LEITURA = 2048
TAMANHO_ANEL = 2048
JANELA = 30
NIVEIS_POR_JANELA = 40
TITULOS = [b'aprendiz', b'iniciante', b'digitador', b'ligeiro', b'veloz', b'craque', b'mestre',
           b'campe\xe3o', b'fera', b'lenda', b'm\xe1quina']


class Jogador:
    __slots__ = ('nome', 'sala', 'ordem', 'posicao', 'ultima', 'nivel', 'fase', 'acertos', 'erros')

    def __init__(self, nome, sala, quantidade):
        self.nome = nome
        self.sala = sala
        self.ordem = list(range(quantidade))
        random.shuffle(self.ordem)
        self.posicao = 0
        self.ultima = -1
        self.nivel = 0
        self.fase = 0  # 0: pergunta do sexo; 1: palavra; 2: repetição depois de um erro
        self.acertos = 0
        self.erros = 0


class Par:
    def __init__(self, pasta):
        with open(pasta + '/robo.cfg', 'rb') as f:
            campos = f.read().split()
        self.endereco = (campos[0].decode('latin-1'), int(campos[1]))
        self.sala, self.senha = campos[2], campos[3]
        with open(pasta + '/robo.txt', 'rb') as f:
            self.palavras = [p.strip() for p in f.read().replace(b'\r', b'\n').split(b'\n') if p.strip()]
        self.minusculas = [p.lower() for p in self.palavras]
        self.salas = {}  # nome: aberta
        self.jogadores = {}
        self.saida = bytearray()
        self.resto = b''

    def envia(self, nome, texto):
        self.saida += nome + b' ' + texto + b'\r\n'
        if len(self.saida) >= TAMANHO_ANEL:
            self.descarrega()

    def descarrega(self):
        while self.saida:
            try:
                n = self.socket.send(self.saida)
            except BlockingIOError:
                # O par não lê: espera poder escrever, como o robô no anel cheio.
                self.seletor.modify(self.socket, selectors.EVENT_READ | selectors.EVENT_WRITE)
                self.seletor.select()
                self.seletor.modify(self.socket, selectors.EVENT_READ)
                continue
            del self.saida[:n]

    def escolhePalavra(self, j):
        n = len(self.palavras)
        a = (j.nivel // NIVEIS_POR_JANELA) * JANELA
        b = min(a + JANELA, n)
        if a >= b:
            j.posicao = random.randrange(n)
            return
        f = j.posicao if a <= j.posicao < b else a
        p = f + random.randrange(b - f)
        if p == j.ultima:
            p += 1
            if p >= b:
                p = f
        j.ultima = f
        j.posicao = f
        j.ordem[f], j.ordem[p] = j.ordem[p], j.ordem[f]

    def mostraPalavra(self, j):
        self.envia(j.nome, self.palavras[j.ordem[j.posicao]] + b' ')

    def joga(self, j, texto):
        if j.fase == 0:
            if texto[:1] not in (b'o', b'O', b'a', b'A'):
                self.envia(j.nome, b'Voc\xea \xe9 homem ou mulher? Tecle O ou A.')
                return
            j.fase = 1
            j.posicao = 0
            self.escolhePalavra(j)
            self.envia(j.nome, b'Escreva para mim todas as palavras que eu escrever para voc\xea.')
            self.mostraPalavra(j)
            return
        esperada = j.ordem[j.posicao]
        resposta = texto.split(b' ', 1)[0].lower()
        if resposta == self.minusculas[esperada]:
            j.fase = 1
            j.acertos += 1
            j.nivel += 1
            j.posicao += 1
            if j.posicao >= len(self.palavras):
                j.posicao = 0
            self.escolhePalavra(j)
        elif j.fase == 1:
            j.fase = 2
            j.erros += 1
            j.nivel = max(0, j.nivel - 1)
            self.envia(j.nome, b'Errado; N\xedvel %d' % j.nivel)
        else:
            j.fase = 1
            j.erros += 1
            j.nivel = max(0, j.nivel - 2)
            soletrada = b''.join(b' ' + bytes((c,)) for c in self.palavras[esperada])
            self.envia(j.nome, b'Errado novamente; N\xedvel %d; %s' % (j.nivel, soletrada))
            self.escolhePalavra(j)
        if (j.acertos + j.erros) % 10 == 9:
            titulo = TITULOS[min(10, j.nivel * 300 // (len(self.palavras) * 40))]
            self.envia(j.sala, b'Aviso a todos: %s %s \xe9 n\xedvel %d' % (titulo, j.nome, j.nivel))
        self.mostraPalavra(j)

    def cumpre(self, linha):
        codigo = linha[:2]
        if codigo == b'Um':
            partes = linha.split(b' ', 2)
            if len(partes) < 3:
                return
            j = self.jogadores.get(partes[1])
            if j is not None and self.salas.get(j.sala):
                self.joga(j, partes[2])
        elif codigo == b'U+':
            partes = linha.split(b' ')
            sala = partes[0][2:]
            if len(partes) > 1 and sala in self.salas and partes[1] and partes[1] not in self.jogadores:
                j = Jogador(partes[1], sala, len(self.palavras))
                self.jogadores[partes[1]] = j
                if self.salas[sala]:
                    self.envia(j.nome, b'Voc\xea \xe9 homem ou mulher? Tecle O ou A.')
        elif codigo == b'U-':
            partes = linha.split(b' ')
            if len(partes) > 1:
                self.jogadores.pop(partes[1], None)
        elif codigo == b'S+':
            self.salas.setdefault(linha[2:].split(b' ')[0], False)
        elif codigo == b'S=':
            sala = linha[2:].split(b' ')[0]
            if sala in self.salas:
                self.salas[sala] = True

    def recebe(self, dados):
        linhas = (self.resto + dados).replace(b'\r', b'\n').split(b'\n')
        self.resto = linhas.pop()
        for linha in linhas:
            linha = linha.lstrip(b' ')
            if len(linha) >= 2:
                self.cumpre(linha)

    def roda(self):
        self.socket = socket.create_connection(self.endereco)
        self.socket.sendall(b'#bot %s %s\r\n' % (self.sala, self.senha))
        self.socket.setblocking(False)
        self.seletor = selectors.DefaultSelector()
        self.seletor.register(self.socket, selectors.EVENT_READ)
        while True:
            self.seletor.select()
            while True:
                try:
                    dados = self.socket.recv(TAMANHO_LEITURA)
                except BlockingIOError:
                    break
                if not dados:
                    return
                self.recebe(dados)
                if len(dados) < TAMANHO_LEITURA:
                    break
            self.descarrega()


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    try:
        Par(sys.argv[1]).roda()
    except (ConnectionError, BrokenPipeError):
        pass


if __name__ == '__main__':
    main()
