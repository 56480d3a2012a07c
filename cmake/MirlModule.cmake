# Building a module into an executable that runs it on the emulated console.
#
#   mirl_add_module(<target>
#                   SOURCES <the module's own sources, with its main>
#                   [MODULE_NAME <name>]          # default: <target>
#                   [PRIORITY <n>]                # main thread priority, default 32
#                   [STACK_SIZE <bytes>]          # main thread stack, default 0x40000
#                   [LIBRARIES <more libraries>])
#
# The executable holds the module (its sources, the graphics library, the
# run-time library, its own records and main thread) and the console on a
# PC; it takes the options of `mirl run` ("<target> run --seconds 5 ...").
# It is linked non-PIE with its image at the start of the console's user
# memory, as every executable that contains a module must be.
set(MIRL_IMAGE_ADDRESS 0x08804000)
# Keeps the host's brk heap above every console address range (see
# emulator/memory/memory.cpp).
set(MIRL_BRK_ANCHOR 0x50000000)
# Where x86-64 keeps the host's data, out of console memory: above every
# console address range and the brk anchor, in the low 2 GiB that code
# reaches (cmake/mirl_host_data_apart.ld). Other processors keep it inside
# the image, ahead of the module's data (cmake/mirl_host_data.ld).
set(MIRL_HOST_DATA_ADDRESS 0x58000000)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(MIRL_HOST_DATA_SCRIPT mirl_host_data_apart.ld)
  set(MIRL_HOST_DATA_PLACE -Wl,--section-start=.mirl_host_data=${MIRL_HOST_DATA_ADDRESS})
else()
  set(MIRL_HOST_DATA_SCRIPT mirl_host_data.ld)
  set(MIRL_HOST_DATA_PLACE)
endif()

if(NOT TARGET mirl_image_layout AND NOT TARGET mirl::image_layout)
  include(GNUInstallDirs)
  add_library(mirl_image_layout INTERFACE)
  target_link_options(mirl_image_layout INTERFACE
    -no-pie
    -Wl,-Ttext-segment=${MIRL_IMAGE_ADDRESS}
    -Wl,-z,max-page-size=4096
    # The host's data apart from the module's, then the module's import
    # table; the scripts include mirl_host_inputs.ld from their folder.
    ${MIRL_HOST_DATA_PLACE}
    "$<BUILD_INTERFACE:-Wl,-L,${CMAKE_CURRENT_LIST_DIR}>"
    "$<BUILD_INTERFACE:-Wl,-T,${CMAKE_CURRENT_LIST_DIR}/${MIRL_HOST_DATA_SCRIPT}>"
    "$<BUILD_INTERFACE:-Wl,-T,${CMAKE_CURRENT_LIST_DIR}/mirl_imports.ld>"
    "$<INSTALL_INTERFACE:-Wl,-L,$<INSTALL_PREFIX>/${CMAKE_INSTALL_LIBDIR}/cmake/mirl>"
    "$<INSTALL_INTERFACE:-Wl,-T,$<INSTALL_PREFIX>/${CMAKE_INSTALL_LIBDIR}/cmake/mirl/${MIRL_HOST_DATA_SCRIPT}>"
    "$<INSTALL_INTERFACE:-Wl,-T,$<INSTALL_PREFIX>/${CMAKE_INSTALL_LIBDIR}/cmake/mirl/mirl_imports.ld>")
  # Under qemu-user the brk heap follows the image closely, and the loader
  # there reserves the whole span up to the highest segment: no anchor.
  if(NOT CMAKE_CROSSCOMPILING)
    target_link_options(mirl_image_layout INTERFACE -Wl,--section-start=.mirl_brk_anchor=${MIRL_BRK_ANCHOR})
  endif()
  add_library(mirl::image_layout ALIAS mirl_image_layout)
endif()

function(mirl_add_module target)
  cmake_parse_arguments(MODULE "" "MODULE_NAME;PRIORITY;STACK_SIZE" "SOURCES;LIBRARIES" ${ARGN})
  if(NOT MODULE_SOURCES)
    message(FATAL_ERROR "mirl_add_module(${target}): SOURCES are required (the module's own sources with its main)")
  endif()
  if(NOT MODULE_MODULE_NAME)
    set(MODULE_MODULE_NAME ${target})
  endif()
  if(NOT MODULE_PRIORITY)
    set(MODULE_PRIORITY 32)
  endif()
  if(NOT MODULE_STACK_SIZE)
    set(MODULE_STACK_SIZE 0x40000)
  endif()
  string(LENGTH "${MODULE_MODULE_NAME}" name_length)
  if(name_length GREATER 25 OR NOT MODULE_MODULE_NAME MATCHES "^[A-Za-z0-9_.-]+$")
    message(FATAL_ERROR "mirl_add_module(${target}): MODULE_NAME must be 1 to 25 letters, digits, '_', '.' or '-'")
  endif()

  # The module's records and main thread carry its own settings. They are
  # compiled for this module alone, as a library of objects of its own:
  # source-file properties belong to a folder, so two modules made in one
  # folder would otherwise both get the last one's settings.
  set(startup ${target}_mirl_startup)
  add_library(${startup} OBJECT
    ${MIRL_MODULE_SOURCE_DIR}/startup/module_info.cpp
    ${MIRL_MODULE_SOURCE_DIR}/startup/module_start.cpp)
  target_include_directories(${startup} PRIVATE ${MIRL_MODULE_SOURCE_DIR})
  target_compile_definitions(${startup} PRIVATE
    "MIRL_MODULE_NAME=\"${MODULE_MODULE_NAME}\""
    MIRL_MAIN_THREAD_PRIORITY=${MODULE_PRIORITY}
    MIRL_MAIN_THREAD_STACK_SIZE=${MODULE_STACK_SIZE})
  target_link_libraries(${startup} PRIVATE mirl::module)

  add_executable(${target} ${MODULE_SOURCES} $<TARGET_OBJECTS:${startup}>)
  # The module's own main keeps its name in the source; on the PC it is
  # renamed and given C linkage, and the main thread calls it. Set on the
  # target, not its sources, for the same reason as above.
  target_compile_definitions(${target} PRIVATE main=mirlModuleMain)
  target_compile_options(${target} PRIVATE "SHELL:-include ${MIRL_MODULE_SOURCE_DIR}/startup/module_main.h")
  target_link_libraries(${target} PRIVATE ${MODULE_LIBRARIES} mirl::command mirl::emulator mirl::module
    mirl::image_layout)
endfunction()

# A CTest test that runs a module and compares the LCD at the end with a
# golden picture:
#
#   mirl_add_lcd_test(<name>
#                     MODULE <module target>
#                     SECONDS <console seconds>
#                     GOLDEN <picture.png>           # relative to this source folder
#                     [PAD <pad script>]             # as `run --pad`
#                     [TOLERANCE <0-255>]            # largest channel difference allowed
#                     [ARGS <more options of run>...])
#
# The test fails (the command exits with 3) when the LCD differs; the LCD and
# a difference picture are then left in the build folder as
# <golden name>.actual.png and <golden name>.difference.png. The memory card
# is <name>-ms0 in the build folder.
function(mirl_add_lcd_test name)
  cmake_parse_arguments(LCD "" "MODULE;SECONDS;GOLDEN;PAD;TOLERANCE" "ARGS" ${ARGN})
  foreach(required MODULE SECONDS GOLDEN)
    if(NOT DEFINED LCD_${required})
      message(FATAL_ERROR "mirl_add_lcd_test(${name}): ${required} is required")
    endif()
  endforeach()
  cmake_path(ABSOLUTE_PATH LCD_GOLDEN BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  set(command $<TARGET_FILE:${LCD_MODULE}> run --seconds ${LCD_SECONDS}
    --ms0 ${CMAKE_CURRENT_BINARY_DIR}/${name}-ms0 --expect-lcd ${LCD_GOLDEN})
  if(DEFINED LCD_PAD)
    list(APPEND command --pad ${LCD_PAD})
  endif()
  if(DEFINED LCD_TOLERANCE)
    list(APPEND command --tolerance ${LCD_TOLERANCE})
  endif()
  add_test(NAME ${name} COMMAND ${command} ${LCD_ARGS} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endfunction()
