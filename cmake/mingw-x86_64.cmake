# Cross build for 64-bit Windows with the mingw-w64 x86-64 toolchain; tests
# and tools run through wine64 (Debian keeps it in /usr/lib/wine).
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(IMAGEREADER_MINGW_PREFIX x86_64-w64-mingw32)
set(IMAGEREADER_WINE_NAMES wine64)
# Debian's wine64 has no preloader to reserve its fixed addresses, so now and
# then a randomised library lands on them and the program fails to start
# ("failed to map the shared user data"); without address randomisation
# (inherited by the programs a test starts) the layout is the same each run.
find_program(IMAGEREADER_SETARCH NAMES setarch REQUIRED)
set(IMAGEREADER_WINE_LAUNCHER ${IMAGEREADER_SETARCH} x86_64 -R)
# The same machine for the test hosts built with Microsoft's ABI: clang-cl's
# target, llvm-dlltool's -m and lld-link's /machine:.
set(IMAGEREADER_MSVC_TARGET x86_64-pc-windows-msvc)
set(IMAGEREADER_MSVC_DLLTOOL_MACHINE i386:x86-64)
set(IMAGEREADER_MSVC_LINK_MACHINE x64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
