# cmake --install: headers, static libraries, the module start-up sources,
# a CMake package (find_package(mirl)) and a pkg-config file.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(MIRL_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/mirl)
set(MIRL_INSTALL_MODULEDIR ${CMAKE_INSTALL_DATADIR}/mirl/module)

set(mirl_installed_targets mirl_module mirl_emulator mirl_app_options mirl_command mirl_image_layout)
set(MIRL_PACKAGE_HAS_WINDOW FALSE)
if(TARGET mirl_window)
  list(APPEND mirl_installed_targets mirl_window)
  set(MIRL_PACKAGE_HAS_WINDOW TRUE)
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
install(FILES cmake/MirlModule.cmake cmake/mirl_host_data.ld cmake/mirl_host_data_apart.ld cmake/mirl_host_inputs.ld
              cmake/mirl_imports.ld DESTINATION ${MIRL_INSTALL_CMAKEDIR})

configure_package_config_file(cmake/mirlConfig.cmake.in ${CMAKE_CURRENT_BINARY_DIR}/mirlConfig.cmake
  INSTALL_DESTINATION ${MIRL_INSTALL_CMAKEDIR}
  PATH_VARS MIRL_INSTALL_MODULEDIR)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/mirlConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/mirlConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/mirlConfigVersion.cmake
  DESTINATION ${MIRL_INSTALL_CMAKEDIR})

# The pkg-config file finds the prefix from its own folder, not from the
# prefix given at configure time: `cmake --install --prefix` may put the
# package elsewhere, and the installed tree may be moved.
set(MIRL_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE ${MIRL_INSTALL_PKGCONFIGDIR})
  message(FATAL_ERROR "CMAKE_INSTALL_LIBDIR must be relative to the prefix: mirl.pc finds the prefix from its own folder")
endif()
file(RELATIVE_PATH MIRL_PC_PREFIX_FROM_PCFILEDIR /prefix/${MIRL_INSTALL_PKGCONFIGDIR} /prefix)
string(REGEX REPLACE "/$" "" MIRL_PC_PREFIX_FROM_PCFILEDIR "${MIRL_PC_PREFIX_FROM_PCFILEDIR}")
# The command's window, when built, comes with SDL2.
set(MIRL_PC_REQUIRES "")
set(MIRL_PC_WINDOW_LIBRARY "")
if(MIRL_PACKAGE_HAS_WINDOW)
  set(MIRL_PC_REQUIRES sdl2)
  set(MIRL_PC_WINDOW_LIBRARY "-lmirl_window ")
endif()
# Where the host's data goes (MirlModule.cmake).
set(MIRL_PC_HOST_DATA_PLACE "")
if(MIRL_HOST_DATA_PLACE)
  set(MIRL_PC_HOST_DATA_PLACE "${MIRL_HOST_DATA_PLACE} ")
endif()
configure_file(cmake/mirl.pc.in ${CMAKE_CURRENT_BINARY_DIR}/mirl.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/mirl.pc DESTINATION ${MIRL_INSTALL_PKGCONFIGDIR})
