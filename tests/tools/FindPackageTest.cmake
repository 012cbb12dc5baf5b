# Installs the build tree into a scratch prefix, then builds the README's C++
# and C hosts with the README's CMake lines, all taken verbatim from the
# fenced cpp, c and cmake blocks of README.md, runs them on a TGA file, and
# runs the installed tool.
# -D BUILD_DIR, README, PICTURE, EXPECTED ("W x H"), WORK_DIR, C_COMPILER,
#    CXX_COMPILER, C_FLAGS, CXX_FLAGS, LINKER_FLAGS, GENERATOR
cmake_minimum_required(VERSION 3.21)
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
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

# Every block fenced as ```LANGUAGE, in order: read as plain strings, since
# the code holds semicolons that a CMake list would split.
function(fenced text language into)
  set(blocks "")
  set(open "```${language}\n")
  string(LENGTH "${open}" open_length)
  while(TRUE)
    string(FIND "${text}" "${open}" at)
    if(at EQUAL -1)
      break()
    endif()
    math(EXPR at "${at} + ${open_length}")
    string(SUBSTRING "${text}" ${at} -1 text)
    string(FIND "${text}" "\n```" end)
    if(end EQUAL -1)
      message(FATAL_ERROR "README.md: a ```${language} block is not closed")
    endif()
    string(SUBSTRING "${text}" 0 ${end} block)
    string(APPEND blocks "${block}\n")
    string(SUBSTRING "${text}" ${end} -1 text)
  endwhile()
  if(blocks STREQUAL "")
    message(FATAL_ERROR "README.md has no ```${language} block")
  endif()
  set(${into} "${blocks}" PARENT_SCOPE)
endfunction()

file(READ ${README} readme)
fenced("${readme}" cpp cpp)
fenced("${readme}" c c)
fenced("${readme}" cmake cmake)
file(MAKE_DIRECTORY ${project})
file(WRITE ${project}/host.cpp "${cpp}")
file(WRITE ${project}/host.c "${c}")
file(WRITE ${project}/CMakeLists.txt
  "cmake_minimum_required(VERSION 3.20)\nproject(ReadmeHosts LANGUAGES C CXX)\nset(CMAKE_CXX_STANDARD 17)\n${cmake}")
configure_file(${PICTURE} ${project}/build/picture.tga COPYONLY)

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
run(${CMAKE_COMMAND} -S ${project} -B ${project}/build -G ${GENERATOR}
    -DCMAKE_PREFIX_PATH=${prefix}
    -DCMAKE_C_COMPILER=${C_COMPILER}
    -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
    "-DCMAKE_C_FLAGS=${C_FLAGS}"
    "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
    "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}")
run(${CMAKE_COMMAND} --build ${project}/build)
set(project ${project}/build)  # the hosts load picture.tga from where they run
foreach(host host host_c)
  run(${project}/${host})
  string(FIND "${out}" "${EXPECTED}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "${host} printed no '${EXPECTED}'")
  endif()
endforeach()
if(EXISTS ${prefix}/bin/imagereader)
  run(${prefix}/bin/imagereader formats)
endif()
