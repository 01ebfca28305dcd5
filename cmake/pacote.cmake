# A instalação (cmake --install) e o pacote Debian (cpack -G DEB, na pasta do
# build). Os programas vão para bin/, os exemplos (configurações, listas e
# unidades) para share/robo/exemplos/ e a documentação para share/doc/robo/.
# Só com o prefixo /usr, o do pacote, entram também as unidades em
# /lib/systemd/system e ponte.conf em /etc/ponte-irc: é o único prefixo em
# que os caminhos das unidades (/usr/bin/robo) estão certos.
include(GNUInstallDirs)

set(robo_programas robo servidor-local gera-lista)
if(TARGET ponte-irc)
  list(APPEND robo_programas ponte-irc)
endif()
install(TARGETS ${robo_programas} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# O strip do pacote deixa a seção .comment (a versão do compilador, de cada
# objeto ligado): sai aqui, depois dele, como o dh_strip faria.
if(CMAKE_OBJCOPY)
  foreach(programa ${robo_programas})
    install(CODE "
      if(CMAKE_INSTALL_DO_STRIP)
        execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment --remove-section=.note
                        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${programa}\")
      endif()")
  endforeach()
endif()

set(robo_exemplos ${CMAKE_SOURCE_DIR}/exemplos)
install(FILES ${robo_exemplos}/robo.cfg ${robo_exemplos}/ponte.conf
              ${robo_exemplos}/robo.txt ${robo_exemplos}/curta.txt
              ${robo_exemplos}/robo.service ${robo_exemplos}/ponte-irc.service
        DESTINATION ${CMAKE_INSTALL_DATADIR}/robo/exemplos)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/DESENVOLVIMENTO.md
              ${CMAKE_SOURCE_DIR}/pacote/copyright ${CMAKE_SOURCE_DIR}/pacote/README.Debian
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/robo)
# A documentação vai com as mesmas pastas do fonte, para que os links entre
# os documentos (doc/ -> ../bancada/) valham também no que foi instalado.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/doc/ DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/robo/doc
        FILES_MATCHING PATTERN "*.md")
file(GLOB robo_medidas ${CMAKE_SOURCE_DIR}/bancada/README-*.md)
install(FILES ${robo_medidas} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/robo/bancada)

# O changelog do Debian e as páginas de manual (cada uma a referência do que
# descreve: robo(8) e robo.cfg(5), ponte-irc(8) e ponte.conf(5),
# servidor-local(1), gera-lista(1)) vão comprimidos e sem data no
# gzip, para que o mesmo fonte dê o mesmo pacote; a versão do pacote é a da
# primeira linha do changelog (robo_versao, lida no CMakeLists.txt da raiz).
find_program(ROBO_GZIP gzip)
if(ROBO_GZIP)
  set(robo_comprimidos "")
  set(robo_paginas man/robo.8 man/robo.cfg.5 man/servidor-local.1 man/gera-lista.1)
  if(TARGET ponte-irc)
    list(APPEND robo_paginas man/ponte-irc.8 man/ponte.conf.5)
  endif()
  foreach(origem changelog ${robo_paginas})
    set(destino ${CMAKE_BINARY_DIR}/pacote/${origem}.gz)
    get_filename_component(pasta ${destino} DIRECTORY)
    add_custom_command(OUTPUT ${destino}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${pasta}
      COMMAND ${ROBO_GZIP} -9nc ${CMAKE_SOURCE_DIR}/pacote/${origem} > ${destino}
      DEPENDS ${CMAKE_SOURCE_DIR}/pacote/${origem} VERBATIM)
    list(APPEND robo_comprimidos ${destino})
    if(NOT origem STREQUAL changelog)
      string(REGEX REPLACE ".*\\.([0-9])$" "\\1" secao ${origem})
      install(FILES ${destino} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${secao})
    endif()
  endforeach()
  add_custom_target(comprimidos_pacote ALL DEPENDS ${robo_comprimidos})
  install(FILES ${CMAKE_BINARY_DIR}/pacote/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/robo)
endif()
# O ExecStopPost de robo.service: o robo.log de uma partida que falhou, no journal.
install(PROGRAMS ${CMAKE_SOURCE_DIR}/pacote/mostra-registro DESTINATION lib/robo)
# O que o lintian aponta de propósito, cada coisa com o porquê.
install(FILES ${CMAKE_SOURCE_DIR}/pacote/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME robo)

install(CODE "
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    file(INSTALL ${robo_exemplos}/robo.service ${robo_exemplos}/ponte-irc.service
         DESTINATION /lib/systemd/system
         PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    # Guarda senhas: só o root lê; o systemd entrega uma cópia à ponte.
    file(INSTALL ${robo_exemplos}/ponte.conf DESTINATION /etc/ponte-irc
         PERMISSIONS OWNER_READ OWNER_WRITE)
  endif()")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME robo)
set(CPACK_PACKAGE_VERSION ${robo_versao})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "Mantenedores do robo <maintainers@users.noreply.c-seed-bf3d5bea.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "robô de sala de bate-papo com um jogo de digitação")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "O robô entra num servidor de bate-papo por TCP e joga com cada pessoa de
uma sala um jogo de digitação em português, com níveis, títulos e uma
tabela de recordes. Vêm junto um servidor de bate-papo local, uma ponte
para uma rede IRC (com TLS) e o gera-lista, que faz listas de palavras de
um dicionário. As unidades systemd rodam o robô e a ponte endurecidos.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# As dependências saem do que os programas ligam (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_SOURCE_DIR}/pacote/postinst ${CMAKE_SOURCE_DIR}/pacote/prerm
    ${CMAKE_SOURCE_DIR}/pacote/postrm ${CMAKE_SOURCE_DIR}/pacote/conffiles)
include(CPack)
