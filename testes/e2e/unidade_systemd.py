"""As chaves de [Service] de um arquivo de unidade do systemd, como o
systemd as leria: comentários (# e ;) e linhas vazias pulados, a última
de cada chave valendo. Dos testes do serviço e do .ci/pacote_partida.py."""


def chaves_de_servico(caminho):
    chaves = {}
    secao = None
    with open(caminho, encoding='utf-8') as f:
        for linha in f:
            linha = linha.strip()
            if not linha or linha.startswith(('#', ';')):
                continue
            if linha.startswith('['):
                secao = linha
            elif secao == '[Service]' and '=' in linha:
                chave, valor = linha.split('=', 1)
                chaves[chave.strip()] = valor.strip()
    return chaves
