# Cross-builds for Windows x86-64 with Debian's mingw-w64 (POSIX threads flavour).
# QUOR_MINGW_PREFIX names the folder holding the C libraries built for Windows
# (scripts/build-windows fills it); it is searched before the mingw system root.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_triple}-windres)
set(CMAKE_AR ${_triple}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${_triple}-ranlib CACHE FILEPATH "")

# Carried into try_compile projects, which see only the toolchain file.
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUOR_MINGW_PREFIX)
if(NOT QUOR_MINGW_PREFIX AND DEFINED ENV{QUOR_MINGW_PREFIX})
  set(QUOR_MINGW_PREFIX $ENV{QUOR_MINGW_PREFIX})
endif()

set(CMAKE_FIND_ROOT_PATH ${QUOR_MINGW_PREFIX} /usr/${_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads only the Windows libraries' .pc files, never the host's.
set(ENV{PKG_CONFIG_LIBDIR} "${QUOR_MINGW_PREFIX}/lib/pkgconfig:/usr/${_triple}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# One executable with nothing beside it: the C++ runtime, libgcc and winpthread inside.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Tests run under Wine; `wine` starts 64-bit programs too.
find_program(QUOR_WINE wine)
if(QUOR_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QUOR_WINE})
endif()
