# cmake --install: the two libraries, the public headers, the tool and its
# man page, a package config so that hosts can find_package(ImageReader), and
# a pkg-config file.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(IMAGEREADER_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/ImageReader)

# Headers alone, for hosts that load the plug-in at run time.
add_library(ImageReaderHeaders INTERFACE)
set_target_properties(ImageReaderHeaders PROPERTIES EXPORT_NAME Headers)
target_include_directories(ImageReaderHeaders INTERFACE
  $<BUILD_INTERFACE:${IMAGEREADER_PUBLIC_INCLUDE_DIR}>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/ImageReader>)
add_library(ImageReader::Headers ALIAS ImageReaderHeaders)

# Installed, the plug-in finds QmMath beside itself.
set_target_properties(ImageReader PROPERTIES INSTALL_RPATH "$ORIGIN")
if(NOT WIN32)
  # libX.so.1 as SONAME; libX.so stays a link to it, since hosts dlopen that name.
  set_target_properties(ImageReader QmMath PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
endif()

install(TARGETS ImageReader QmMath ImageReaderHeaders
  EXPORT ImageReaderTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# include/ImageReader/ is installed as it stands.
install(DIRECTORY ${IMAGEREADER_PUBLIC_INCLUDE_DIR} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
if(TARGET imagereader)
  install(TARGETS imagereader RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/docs/imagereader.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

if(NOT WIN32)
  # Relative to the .pc file, so that cmake --install --prefix moves it too.
  set(pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
  file(RELATIVE_PATH pc_to_prefix /${pc_dir} /)
  string(REGEX REPLACE "/$" "" pc_to_prefix "${pc_to_prefix}")
  file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/imagereader.pc
    CONTENT "prefix=\${pcfiledir}/${pc_to_prefix}
libdir=\${prefix}/${CMAKE_INSTALL_LIBDIR}
includedir=\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}
plugin=\${libdir}/$<TARGET_SONAME_FILE_NAME:ImageReader>

Name: ImageReader
Description: BMP, TGA and PCX image plug-in, with the QmMath host library
Version: ${PROJECT_VERSION}
Cflags: -I\${includedir}/ImageReader
Libs: -L\${libdir} -lImageReader -lQmMath
")
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/imagereader.pc DESTINATION ${pc_dir})
endif()

install(EXPORT ImageReaderTargets NAMESPACE ImageReader:: DESTINATION ${IMAGEREADER_CMAKE_DIR})
configure_package_config_file(cmake/ImageReaderConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/ImageReaderConfig.cmake
  INSTALL_DESTINATION ${IMAGEREADER_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/ImageReaderConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/ImageReaderConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/ImageReaderConfigVersion.cmake
  DESTINATION ${IMAGEREADER_CMAKE_DIR})
