# ir_add_host_test(name sources...): a GoogleTest program that reaches the
# plug-in only as a host does, through dlopen of the built library, so it
# links none of the plug-in's objects.
function(ir_add_host_test name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE ImageReaderHeaders ImageReaderTestMain ${CMAKE_DL_LIBS})
  target_compile_definitions(${name} PRIVATE
    IMAGEREADER_TESTDATA_DIR="${IMAGEREADER_HOST_DRIVE}${IMAGEREADER_TESTDATA_DIR}"
    IMAGEREADER_PLUGIN_PATH="${IMAGEREADER_HOST_DRIVE}$<TARGET_FILE:ImageReader>")
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  add_dependencies(${name} ImageReader)
  add_test(NAME ${name} COMMAND ${name})
endfunction()
