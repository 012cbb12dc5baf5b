# Cross build for 32-bit Windows with the mingw-w64 i686 toolchain; tests
# and tools run through Wine.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(IMAGEREADER_MINGW_PREFIX i686-w64-mingw32)
set(IMAGEREADER_WINE_NAMES wine)
# SSE2 is the floor of every x86 build: without it doubles round in x87
# registers, the quantizer breaks its ties otherwise, and 8-bit saves differ
# from the 64-bit builds'.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
# The same machine for the test hosts built with Microsoft's ABI: clang-cl's
# target, llvm-dlltool's -m and lld-link's /machine:.
set(IMAGEREADER_MSVC_TARGET i686-pc-windows-msvc)
set(IMAGEREADER_MSVC_DLLTOOL_MACHINE i386)
set(IMAGEREADER_MSVC_LINK_MACHINE x86)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
