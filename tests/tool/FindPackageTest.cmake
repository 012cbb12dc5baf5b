# Installs the build tree into ~/.local of a scratch home, then builds each
# of the README's hosts as a project of its own, from its fenced cpp or c
# block and the cmake block after it, all verbatim; runs them on a TGA file,
# and runs the installed tool. Checks the installed man page renders, and
# builds the C host again with the README's pkg-config lines, as written.
# -D BUILD_DIR, README, PICTURE, EXPECTED ("W x H"), WORK_DIR, C_COMPILER,
#    CXX_COMPILER, C_FLAGS, CXX_FLAGS, LINKER_FLAGS, GENERATOR
cmake_minimum_required(VERSION 3.21)
file(REMOVE_RECURSE ${WORK_DIR})
# The README's own prefix, in a home of the test's.
set(home ${WORK_DIR}/home)
set(prefix ${home}/.local)
set(project ${WORK_DIR}/readme)

function(run)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${project} RESULT_VARIABLE result OUTPUT_VARIABLE out
    ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "failed (${result}): ${ARGN}\n${out}\n${err}")
  endif()
  message("${out}")
  set(out "${out}" PARENT_SCOPE)
endfunction()

# The fenced blocks of the README, in order, as plain strings (the code holds
# semicolons that a CMake list would split). Each ```cmake block is a whole
# CMakeLists.txt for the ```cpp or ```c block before it.
file(READ ${README} text)
set(hosts "")
set(source_language "")
while(TRUE)
  string(REGEX MATCH "```(cpp|c|cmake)\n" open "${text}")
  if(open STREQUAL "")
    break()
  endif()
  set(language ${CMAKE_MATCH_1})
  string(FIND "${text}" "${open}" at)
  string(LENGTH "${open}" open_length)
  math(EXPR at "${at} + ${open_length}")
  string(SUBSTRING "${text}" ${at} -1 text)
  string(FIND "${text}" "\n```" end)
  if(end EQUAL -1)
    message(FATAL_ERROR "README.md: a ```${language} block is not closed")
  endif()
  string(SUBSTRING "${text}" 0 ${end} block)
  string(SUBSTRING "${text}" ${end} -1 text)
  if(NOT language STREQUAL "cmake")
    set(source_language ${language})
    set(source "${block}\n")
    continue()
  endif()
  if(source_language STREQUAL "")
    message(FATAL_ERROR "README.md: a ```cmake block with no host before it")
  endif()
  string(REGEX MATCH "add_executable\\(([A-Za-z_0-9]+) ([A-Za-z_0-9.]+)\\)" built "${block}")
  if(built STREQUAL "")
    message(FATAL_ERROR "README.md: a ```cmake block that builds no host:\n${block}")
  endif()
  set(host ${CMAKE_MATCH_1})
  file(MAKE_DIRECTORY ${project}/${host})
  file(WRITE ${project}/${host}/${CMAKE_MATCH_2} "${source}")
  file(WRITE ${project}/${host}/CMakeLists.txt "${block}\n")
  list(APPEND hosts ${host})
  set(source_language "")
endwhile()
if(NOT hosts MATCHES "host;host_c")
  message(FATAL_ERROR "README.md builds the hosts '${hosts}', not host and host_c")
endif()

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
foreach(host IN LISTS hosts)
  set(source_dir ${project}/${host})
  set(build_dir ${source_dir}/build)
  configure_file(${PICTURE} ${build_dir}/picture.tga COPYONLY)
  run(${CMAKE_COMMAND} -S ${source_dir} -B ${build_dir} -G ${GENERATOR}
      -DCMAKE_PREFIX_PATH=${prefix}
      -DCMAKE_C_COMPILER=${C_COMPILER}
      -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
      "-DCMAKE_C_FLAGS=${C_FLAGS}"
      "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
      "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}")
  run(${CMAKE_COMMAND} --build ${build_dir})
  # The hosts load picture.tga from where they run.
  execute_process(COMMAND ${build_dir}/${host} WORKING_DIRECTORY ${build_dir} RESULT_VARIABLE result
    OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(FIND "${out}" "${EXPECTED}" found)
  if(NOT result EQUAL 0 OR found EQUAL -1)
    message(FATAL_ERROR "${host} (exit ${result}) printed no '${EXPECTED}':\n${out}\n${err}")
  endif()
  message("${host}: ${out}")
endforeach()
if(EXISTS ${prefix}/bin/imagereader)
  # The installed tool opens the plug-in by its unversioned name.
  run(${prefix}/bin/imagereader formats)
  find_program(MAN man REQUIRED)
  set(page ${prefix}/share/man/man1/imagereader.1)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env MANWIDTH=80 ${MAN} --warnings -l -P cat ${page}
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0 OR NOT err STREQUAL "" OR NOT out MATCHES "imagereader convert")
    message(FATAL_ERROR "man -l ${page} (exit ${result}):\n${err}\n${out}")
  endif()
endif()

file(GLOB versioned ${prefix}/lib*/libImageReader.so.1)
if(NOT versioned OR NOT IS_SYMLINK ${versioned})
  message(FATAL_ERROR "no libImageReader.so.1 link installed")
endif()
find_program(PKG_CONFIG pkg-config REQUIRED)
file(GLOB pc_file ${prefix}/lib*/pkgconfig/imagereader.pc)
execute_process(COMMAND ${CMAKE_COMMAND} -E env HOME=${home} PKG_CONFIG_PATH=${prefix}/lib/pkgconfig
  ${PKG_CONFIG} --variable=plugin imagereader OUTPUT_VARIABLE plugin OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT EXISTS "${plugin}")
  message(FATAL_ERROR "the .pc file's plugin '${plugin}' does not exist (${pc_file})")
endif()

# The README's indented lines from the one that sets PKG_CONFIG_PATH to the
# one that runs the host, run as they stand by sh in a folder that holds
# host.c and picture.tga, with HOME the scratch home. `cc` there is this
# build's compiler with its flags, so that a sanitizer or -m32 build links.
file(READ ${README} text)
string(REGEX MATCH "\n    (export PKG_CONFIG_PATH=[^\n]*\n(    [^\n]*\n)*)" lines "${text}")
if(lines STREQUAL "")
  message(FATAL_ERROR "README.md: no indented lines that start with 'export PKG_CONFIG_PATH='")
endif()
set(lines "${CMAKE_MATCH_1}")
string(REGEX REPLACE "(^|\n)    " "\\1" lines "${lines}")
if(NOT lines MATCHES "pkg-config --cflags --libs imagereader" OR NOT lines MATCHES "\n\./host_c\n$")
  message(FATAL_ERROR "README.md: the pkg-config lines do not build and run host_c:\n${lines}")
endif()
set(build_dir ${project}/pkg-config)
file(MAKE_DIRECTORY ${build_dir}/bin)
configure_file(${project}/host_c/host.c ${build_dir}/host.c COPYONLY)
configure_file(${PICTURE} ${build_dir}/picture.tga COPYONLY)
file(WRITE ${build_dir}/bin/cc "#!/bin/sh\nexec ${C_COMPILER} ${C_FLAGS} \"$@\" ${LINKER_FLAGS}\n")
file(CHMOD ${build_dir}/bin/cc PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
file(WRITE ${build_dir}/readme.sh "set -e\n${lines}")
execute_process(COMMAND ${CMAKE_COMMAND} -E env HOME=${home} --unset=PKG_CONFIG_PATH
  "PATH=${build_dir}/bin:$ENV{PATH}" sh ${build_dir}/readme.sh
  WORKING_DIRECTORY ${build_dir} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0 OR NOT out MATCHES "${EXPECTED}")
  message(FATAL_ERROR "the README's pkg-config lines (exit ${result}) printed no '${EXPECTED}':\n${lines}\n${out}\n${err}")
endif()
message("the README's pkg-config lines: ${out}")
