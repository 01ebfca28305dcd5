# Compilação cruzada para Windows de 64 bits com o mingw-w64 do Debian.
#
# Tudo estático (runtime do gcc, libstdc++ e winpthread), para que robo.exe
# rode num Windows sem nenhuma DLL além das do próprio sistema.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(prefixo_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${prefixo_mingw}-gcc)
set(CMAKE_CXX_COMPILER ${prefixo_mingw}-g++)
set(CMAKE_RC_COMPILER ${prefixo_mingw}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${prefixo_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

