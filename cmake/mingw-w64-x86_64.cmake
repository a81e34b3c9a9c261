# Windows x64 with Debian's mingw-w64 cross compilers. The -posix variants
# carry the threading model that std::thread and std::mutex need; everything is
# linked statically so the programs run under Wine (or on Windows) without the
# compiler's DLLs beside them.
#
# NORVA_WIN_DEPS names the prefix that scripts/setup-deps fills with the
# libraries built for this target (GoogleTest, the Brotli decoder).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

if(NOT NORVA_WIN_DEPS AND DEFINED ENV{NORVA_WIN_DEPS})
  set(NORVA_WIN_DEPS "$ENV{NORVA_WIN_DEPS}")
endif()
set(NORVA_WIN_DEPS "${NORVA_WIN_DEPS}" CACHE PATH "Prefix of the libraries built for Windows")
# try_compile projects see the toolchain file again, without the cache.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES NORVA_WIN_DEPS)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${NORVA_WIN_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Test programs and build-time tools of the target run under Debian's wine64,
# whose loader is not on PATH.
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../scripts/lib/wine-run")

# pkg-config must not hand this target the build machine's libraries.
set(ENV{PKG_CONFIG_LIBDIR} "${NORVA_WIN_DEPS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
