# O arquivo Windows (cpack na pasta do build windows): um ZIP com uma pasta
# robo-VERSÃO-windows que joga com um duplo clique no jogar.cmd. Dentro, os
# programas, as listas de palavras, o robo.cfg, o exemplo da ponte, o
# jogar.cmd e o LEIA-ME.txt, todos na raiz da pasta e os textos em CR LF.
set(robo_programas robo servidor-local gera-lista jogador)
if(TARGET ponte-irc)
  list(APPEND robo_programas ponte-irc)
endif()
install(TARGETS ${robo_programas} RUNTIME DESTINATION .)

set(robo_textos_windows "")
foreach(par exemplos/robo.cfg:robo.cfg exemplos/robo.txt:robo.txt exemplos/curta.txt:curta.txt
            exemplos/ponte.conf:ponte.conf pacote/windows/jogar.cmd:jogar.cmd
            pacote/windows/LEIA-ME.txt:LEIA-ME.txt)
  string(REPLACE ":" ";" par "${par}")
  list(GET par 0 origem)
  list(GET par 1 nome)
  set(destino ${CMAKE_BINARY_DIR}/arquivo-windows/${nome})
  set(ponte OFF)
  if(nome STREQUAL "ponte.conf")
    set(ponte ON)
  endif()
  add_custom_command(OUTPUT ${destino}
    COMMAND ${CMAKE_COMMAND} -DORIGEM=${CMAKE_SOURCE_DIR}/${origem} -DDESTINO=${destino} -DPONTE=${ponte}
            -P ${CMAKE_SOURCE_DIR}/cmake/texto-windows.cmake
    DEPENDS ${CMAKE_SOURCE_DIR}/${origem} ${CMAKE_SOURCE_DIR}/cmake/texto-windows.cmake VERBATIM)
  list(APPEND robo_textos_windows ${destino})
endforeach()
add_custom_target(textos_windows ALL DEPENDS ${robo_textos_windows})
install(FILES ${robo_textos_windows} DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME robo)
set(CPACK_PACKAGE_VERSION ${robo_versao})
set(CPACK_PACKAGE_FILE_NAME robo-${robo_versao}-windows)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
