# A versão de tudo o que sai daqui (o pacote Debian, o arquivo Windows, o
# --versao dos programas): a da primeira linha do changelog do Debian.
file(STRINGS ${CMAKE_SOURCE_DIR}/pacote/changelog robo_changelog LIMIT_COUNT 1)
string(REGEX REPLACE "^robo \\(([^)]+)\\).*" "\\1" robo_versao "${robo_changelog}")
