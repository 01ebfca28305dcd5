"""bancada/roda.sh num clone novo: sem a pasta build/, a falha da
configuração é contada pelo que ela é, com o registro onde se diz, e a
Google Benchmark só leva a culpa quando é ela que falta. O cmake aqui é um
substituto que falha como o de verdade falharia: as medidas não rodam."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from fixture import LIMITE_PADRAO, _escala, principal  # noqa: E402

RAIZ = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))

SEM_BENCHMARK = '''CMake Error at bancada/CMakeLists.txt:3 (find_package):
  Could not find a package configuration file provided by "benchmark" with
  any of the following names:

    benchmarkConfig.cmake
    benchmark-config.cmake
'''
OUTRA_FALHA = 'CMake Error: The source directory "x" does not appear to contain CMakeLists.txt.\n'


@unittest.skipIf(os.environ.get('ROBO_LANCADOR'), 'a bancada é do build Linux')
@unittest.skipUnless(shutil.which('taskset'), 'sem o taskset (util-linux)')
class TesteRodaNumCloneNovo(unittest.TestCase):
    def test_configuracao_que_falha_diz_o_motivo_certo(self):
        nucleo = str(min(os.sched_getaffinity(0)))
        for saida_do_cmake, culpa, nao in (
                (SEM_BENCHMARK, 'não achou a Google Benchmark (pacote libbenchmark-dev)', None),
                (OUTRA_FALHA, 'a configuração do CMake falhou', 'Benchmark')):
            pasta = tempfile.mkdtemp(prefix='roda-')
            try:
                falso = os.path.join(pasta, 'bin')
                os.mkdir(falso)
                with open(os.path.join(falso, 'saida'), 'w') as f:
                    f.write(saida_do_cmake)
                cmake = os.path.join(falso, 'cmake')
                with open(cmake, 'w') as f:
                    f.write('#!/bin/sh\ncat "%s"\nexit 1\n' % os.path.join(falso, 'saida'))
                os.chmod(cmake, 0o755)
                # Como num clone novo: nem a pasta de cima da de build existe.
                build = os.path.join(pasta, 'clone', 'build', 'bancada')
                ambiente = dict(os.environ, PATH=falso + os.pathsep + os.environ['PATH'],
                                NUCLEOS=' '.join([nucleo] * 3))
                feito = subprocess.run(['bash', os.path.join(RAIZ, 'bancada', 'roda.sh'), build],
                                       env=ambiente, stdin=subprocess.DEVNULL,
                                       capture_output=True, timeout=LIMITE_PADRAO * _escala())
                erro = feito.stderr.decode('utf-8')
                self.assertEqual(feito.returncode, 2, erro)
                self.assertNotIn('No such file or directory', erro)
                self.assertIn(culpa, erro)
                if nao is not None:
                    self.assertNotIn(nao, erro)
                self.assertIn('veja %s.cmake.log' % build, erro)
                with open(build + '.cmake.log') as f:
                    self.assertEqual(f.read(), saida_do_cmake)
            finally:
                shutil.rmtree(pasta, ignore_errors=True)


if __name__ == '__main__':
    principal()
