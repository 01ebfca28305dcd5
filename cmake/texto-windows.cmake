# Um arquivo de texto do arquivo Windows: LF vira CR LF, para o Bloco de
# Notas e para o cmd, que lê mal um .cmd só com LF. Os bytes ficam como
# estão (as listas são Latin-1; o resto, UTF-8). Com PONTE, o exemplo da
# ponte troca os caminhos e conselhos do Linux pelos do Windows.
#   cmake -DORIGEM=... -DDESTINO=... [-DPONTE=ON] -P texto-windows.cmake
file(READ ${ORIGEM} texto)
if(PONTE)
  string(REPLACE "# Cada chave, o padrão e um exemplo: man ponte.conf. Depois de editar,\n# confira: ponte-irc --testa ARQUIVO (no pacote,\n# ponte-irc --testa /etc/ponte-irc/ponte.conf)."
                 "# Cada chave, o padrão e um exemplo: doc/ponte-irc.md, no projeto. Depois de\n# editar, confira: ponte-irc.exe --testa ponte.conf." texto "${texto}")
  string(REPLACE "(chmod 600 ponte.conf)" "(numa pasta que só ele lê)" texto "${texto}")
  string(REPLACE "/etc/ponte-irc/autoridade.pem" "C:\\robo\\autoridade.pem" texto "${texto}")
endif()
string(REPLACE "\r\n" "\n" texto "${texto}")
string(REPLACE "\n" "\r\n" texto "${texto}")
file(WRITE ${DESTINO} "${texto}")
