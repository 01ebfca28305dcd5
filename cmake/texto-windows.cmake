# Um arquivo de texto do arquivo Windows: LF vira CR LF, para o Bloco de
# Notas e para o cmd, que lê mal um .cmd só com LF. Os bytes ficam como
# estão (as listas são Latin-1; o resto, UTF-8). Com PONTE, o exemplo da
# ponte troca os caminhos e conselhos do Linux pelos do Windows.
#   cmake -DORIGEM=... -DDESTINO=... [-DPONTE=ON] -P texto-windows.cmake
file(READ ${ORIGEM} texto)
if(PONTE)
  string(REPLACE "(chmod 600 ponte.conf)" "(numa pasta que só ele lê)" texto "${texto}")
  string(REPLACE "/etc/ponte-irc/autoridade.pem" "C:\\robo\\autoridade.pem" texto "${texto}")
endif()
string(REPLACE "\r\n" "\n" texto "${texto}")
string(REPLACE "\n" "\r\n" texto "${texto}")
file(WRITE ${DESTINO} "${texto}")
