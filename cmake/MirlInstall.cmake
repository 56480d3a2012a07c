# cmake --install: headers, static libraries, the module start-up sources,
# a CMake package (find_package(mirl)) and a pkg-config file.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(MIRL_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/mirl)
set(MIRL_INSTALL_MODULEDIR ${CMAKE_INSTALL_DATADIR}/mirl/module)

set(mirl_installed_targets mirl_module mirl_emulator mirl_app_options mirl_command mirl_image_layout)
if(TARGET mirl_window)
  list(APPEND mirl_installed_targets mirl_window)
endif()
foreach(target ${mirl_installed_targets})
  string(REGEX REPLACE "^mirl_" "" exported ${target})
  set_target_properties(${target} PROPERTIES EXPORT_NAME ${exported})
endforeach()
install(TARGETS ${mirl_installed_targets} EXPORT mirlTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS mirl RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(EXPORT mirlTargets NAMESPACE mirl:: DESTINATION ${MIRL_INSTALL_CMAKEDIR})
install(DIRECTORY include/mirl DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES
  src/startup/module_info.cpp src/startup/module_start.cpp
  src/startup/module_config.h src/startup/module_main.h
  DESTINATION ${MIRL_INSTALL_MODULEDIR}/startup)
install(FILES cmake/MirlModule.cmake cmake/mirl_host_data.ld DESTINATION ${MIRL_INSTALL_CMAKEDIR})

configure_package_config_file(cmake/mirlConfig.cmake.in ${CMAKE_CURRENT_BINARY_DIR}/mirlConfig.cmake
  INSTALL_DESTINATION ${MIRL_INSTALL_CMAKEDIR}
  PATH_VARS MIRL_INSTALL_MODULEDIR)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/mirlConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/mirlConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/mirlConfigVersion.cmake
  DESTINATION ${MIRL_INSTALL_CMAKEDIR})

configure_file(cmake/mirl.pc.in ${CMAKE_CURRENT_BINARY_DIR}/mirl.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/mirl.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
