# cmake --install: the two libraries, the public headers, the tool, and a
# package config so that hosts can find_package(ImageReader).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(IMAGEREADER_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/ImageReader)

# Headers alone, for hosts that load the plug-in at run time.
add_library(ImageReaderHeaders INTERFACE)
set_target_properties(ImageReaderHeaders PROPERTIES EXPORT_NAME Headers)
target_include_directories(ImageReaderHeaders INTERFACE
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/ImageReader>)
add_library(ImageReader::Headers ALIAS ImageReaderHeaders)

# Installed, the plug-in finds QmMath beside itself.
set_target_properties(ImageReader PROPERTIES INSTALL_RPATH "$ORIGIN")

install(TARGETS ImageReader QmMath ImageReaderHeaders
  EXPORT ImageReaderTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Every header at the top of host/ and plugin/ is for hosts; their
# subfolders are not installed.
file(GLOB host_headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/host/*.h)
file(GLOB plugin_headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/plugin/*.h)
install(FILES ${host_headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/ImageReader/host)
install(FILES ${plugin_headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/ImageReader/plugin)
if(TARGET imagereader)
  install(TARGETS imagereader RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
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
