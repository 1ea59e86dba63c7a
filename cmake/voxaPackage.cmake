# Installation as a package for other projects: the libraries, their headers in the source
# folder layout under include/voxa (without the libraries' private detail/ folders and the
# programs' app/ folders), lumo-scanner, voxa-server, voxaConfig.cmake (targets voxa::<folder>)
# and voxa.pc.
include(CMakePackageConfigHelpers)
set(VOXA_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/voxa)

install(TARGETS ${VOXA_LIBRARIES} EXPORT voxaTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS lumo-scanner voxa-server RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
foreach(dir platform interfaces foundation request dac net ziruzud server modules scanner)
  if(IS_DIRECTORY ${PROJECT_SOURCE_DIR}/${dir})
    install(DIRECTORY ${dir} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/voxa
            FILES_MATCHING PATTERN "*.h" PATTERN "*.inc" PATTERN "app" EXCLUDE PATTERN "detail" EXCLUDE)
  endif()
endforeach()

install(EXPORT voxaTargets NAMESPACE voxa:: DESTINATION ${VOXA_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/voxaConfig.cmake.in
  ${PROJECT_BINARY_DIR}/voxaConfig.cmake INSTALL_DESTINATION ${VOXA_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/voxaConfigVersion.cmake COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/voxaConfig.cmake ${PROJECT_BINARY_DIR}/voxaConfigVersion.cmake
              ${PROJECT_SOURCE_DIR}/cmake/voxaDependencies.cmake DESTINATION ${VOXA_CMAKE_DIR})

# voxa.pc lists the static libraries from the top layer down, each before what it uses.
set(VOXA_PC_LIBS "")
foreach(lib voxa_scanner voxa_modules voxa_server voxa_ziruzud voxa_dac voxa_net voxa_request voxa_foundation voxa_platform)
  get_target_property(type ${lib} TYPE)
  if(type STREQUAL "STATIC_LIBRARY")
    string(APPEND VOXA_PC_LIBS " -l${lib}")
  endif()
endforeach()
# Its prefix is found from the file's own place, so the installed tree can move.
list(JOIN VOXA_SANITIZER_LINK " " VOXA_PC_SANITIZE)
file(RELATIVE_PATH VOXA_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" VOXA_PC_TO_PREFIX "${VOXA_PC_TO_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/voxa.pc.in ${PROJECT_BINARY_DIR}/voxa.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/voxa.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
