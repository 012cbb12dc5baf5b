# Helpers shared by the subsystem folders.

set(IMAGEREADER_TESTDATA_DIR "${PROJECT_SOURCE_DIR}/testdata")
# What hosts include (installed as is) and what the tree's own code includes.
set(IMAGEREADER_PUBLIC_INCLUDE_DIR "${PROJECT_SOURCE_DIR}/include/ImageReader")
set(IMAGEREADER_INCLUDE_DIRS ${IMAGEREADER_PUBLIC_INCLUDE_DIR} ${PROJECT_SOURCE_DIR}/src)
# Paths compiled into programs: a Windows build made on a Unix machine runs
# under Wine, which shows the Unix root as drive Z:.
set(IMAGEREADER_HOST_DRIVE "")
if(WIN32 AND CMAKE_HOST_UNIX)
  set(IMAGEREADER_HOST_DRIVE "Z:")
endif()
if(IMAGEREADER_WITH_PNG)
  find_package(PNG)
endif()

# A GoogleTest executable registered with CTest. Tests link the plug-in's
# objects directly, so that codec internals are reachable.
function(ir_add_test name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE ImageReaderCore QmMath ImageReaderTestMain GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    IMAGEREADER_TESTDATA_DIR="${IMAGEREADER_HOST_DRIVE}${IMAGEREADER_TESTDATA_DIR}"
    IMAGEREADER_PLUGIN_PATH="${IMAGEREADER_HOST_DRIVE}$<TARGET_FILE:ImageReader>")
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  if(PNG_FOUND)
    target_link_libraries(${name} PRIVATE PNG::PNG)
    target_compile_definitions(${name} PRIVATE IMAGEREADER_HAVE_PNG)
  endif()
  add_test(NAME ${name} COMMAND ${name})
endfunction()
