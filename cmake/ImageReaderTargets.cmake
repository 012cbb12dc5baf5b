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

# Whether the kernels have forms beyond the portable one (src/simd/Simd.h).
set(IMAGEREADER_LEVELS_BUILT OFF)
if(IMAGEREADER_SIMD AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86|x86)$")
  set(IMAGEREADER_LEVELS_BUILT ON)
endif()

# A GoogleTest executable registered with CTest. Tests link the plug-in's
# objects directly, so that codec internals are reachable.
function(ir_add_test name)
  add_executable(${name} ${ARGN} ${PROJECT_SOURCE_DIR}/tests/support/SimdLevelReport.cpp)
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
  # The kernel and corpus tests, and those tests/CMakeLists.txt names, run
  # once more at each level below the best (NAME.portable, NAME.sse2,
  # NAME.ssse3), capped by IMAGEREADER_CPU; on a CPU without a level the run
  # is capped lower and says so. Builds without the vector forms add none.
  if(IMAGEREADER_LEVELS_BUILT AND (name MATCHES "(Kernels|Corpus)Test$" OR name IN_LIST IMAGEREADER_TESTS_AT_EVERY_LEVEL))
    foreach(level portable sse2 ssse3)
      add_test(NAME ${name}.${level} COMMAND ${name})
      set_tests_properties(${name}.${level} PROPERTIES ENVIRONMENT IMAGEREADER_CPU=${level})
    endforeach()
  endif()
endfunction()
