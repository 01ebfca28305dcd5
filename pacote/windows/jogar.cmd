@echo off
rem Joga com um duplo clique: sobe o servidor local e o robo na pasta "jogo"
rem (ao lado deste arquivo; la ficam a configuracao, a lista, o registro e os
rem recordes de uma vez para a outra) e liga este console a sala.
rem
rem Os textos daqui ficam sem acentos: o cmd le este arquivo na pagina de
rem codigo do console, que nao e a mesma em todo Windows. O que o jogo mostra
rem passa pelo jogador.exe, que acerta os acentos sozinho.
setlocal
cd /d "%~dp0"
set titulo=Servidor local do robo

rem Um servidor que ficou de uma vez anterior (a janela do jogo fechada no
rem meio) seguraria a porta.
taskkill /fi "WINDOWTITLE eq %titulo%*" /t /f >nul 2>&1

if not exist jogo mkdir jogo
if not exist jogo\robo.cfg copy robo.cfg jogo\robo.cfg >nul
if not exist jogo\robo.txt copy curta.txt jogo\robo.txt >nul
copy /y robo.exe jogo\robo.exe >nul
if not exist jogo\robo.exe (
  echo Nao consegui preparar a pasta "%~dp0jogo". Ponha esta pasta num lugar
  echo onde voce possa gravar, por exemplo em Documentos, e tente de novo.
  pause
  exit /b 1
)

rem A porta do robo e a segunda palavra do robo.cfg; a das pessoas, a seguinte.
set porta=
for /f "usebackq tokens=2" %%p in ("jogo\robo.cfg") do if not defined porta set porta=%%p
set /a pessoas=porta+1

del jogo\servidor.saida >nul 2>&1
start "%titulo%" /min /d "%~dp0jogo" cmd /c ..\servidor-local.exe -c robo.cfg %pessoas% ^> servidor.saida 2^>^&1

set espera=0
:espera_servidor
findstr /c:"pessoas em" jogo\servidor.saida >nul 2>&1 && goto servidor_pronto
set /a espera+=1
if %espera% geq 20 goto servidor_falhou
ping -n 2 127.0.0.1 >nul
goto espera_servidor

:servidor_pronto
rem O robo nao tem janela: o start volta na hora, e ele fica ate o servidor sair.
start "" /d "%~dp0jogo" "%~dp0jogo\robo.exe"
echo Servidor local na porta %pessoas%; o robo entra na sala em seguida.
echo Digite o seu apelido e depois as palavras que o robo mostrar.
echo Para sair: /sair, ou feche esta janela.
echo.
"%~dp0jogador.exe" %pessoas%
taskkill /fi "WINDOWTITLE eq %titulo%*" /t /f >nul 2>&1
echo.
echo Fim. Os recordes ficam em "%~dp0jogo\robo.hi".
pause
exit /b 0

:servidor_falhou
taskkill /fi "WINDOWTITLE eq %titulo%*" /t /f >nul 2>&1
echo O servidor local nao subiu. O que ele disse:
type jogo\servidor.saida 2>nul
echo.
echo A porta %porta% ou %pessoas% pode estar em uso por outro programa: troque
echo a porta em "%~dp0jogo\robo.cfg" (por exemplo 5000) e tente de novo.
pause
exit /b 1
