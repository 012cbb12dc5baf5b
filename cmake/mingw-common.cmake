# What the mingw-w64 toolchain files share. The including file sets
# CMAKE_SYSTEM_PROCESSOR, IMAGEREADER_MINGW_PREFIX, IMAGEREADER_WINE_NAMES
# (the Wine loaders that run this architecture's programs) and may set
# IMAGEREADER_WINE_LAUNCHER (a command that starts the loader).
set(CMAKE_SYSTEM_NAME Windows)

# The posix thread model gives the standard library std::thread and std::mutex.
find_program(CMAKE_C_COMPILER NAMES ${IMAGEREADER_MINGW_PREFIX}-gcc-posix ${IMAGEREADER_MINGW_PREFIX}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${IMAGEREADER_MINGW_PREFIX}-g++-posix ${IMAGEREADER_MINGW_PREFIX}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${IMAGEREADER_MINGW_PREFIX}-windres)
find_program(IMAGEREADER_DLLTOOL NAMES ${IMAGEREADER_MINGW_PREFIX}-dlltool REQUIRED)
# A host built with Microsoft's C++ ABI, for the tests (clang-14, lld-14, llvm-14).
find_program(IMAGEREADER_CLANG_CL NAMES clang-cl-14 clang-cl REQUIRED)
find_program(IMAGEREADER_LLD_LINK NAMES lld-link-14 lld-link REQUIRED)
find_program(IMAGEREADER_LLVM_DLLTOOL NAMES llvm-dlltool-14 llvm-dlltool REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/${IMAGEREADER_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C++ runtime and winpthread go into every module, so that the DLLs and
# programs need nothing beyond the system's own DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")

find_program(IMAGEREADER_WINE NAMES ${IMAGEREADER_WINE_NAMES} PATHS /usr/lib/wine)
if(IMAGEREADER_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${IMAGEREADER_WINE_LAUNCHER} ${IMAGEREADER_WINE})
endif()
