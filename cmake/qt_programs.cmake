# Programs and tests on Qt: nemadesk and the screen tests.
#
# On Windows (mingw-w64) these load Qt's DLLs, which bring the compiler's C++ runtime as
# DLLs too; the programs use those same DLLs instead of a static copy, and the build copies
# everything they load beside them (Qt's DLLs, the platform, style and JPEG plugins, the
# runtime DLLs), so <build>/app is an installation folder and <build>/tests runs under wine.

# nemadesk_qt_program(TARGET): marks a Qt program.
function(nemadesk_qt_program target)
  if(MINGW)
    set_target_properties(${target} PROPERTIES NEMADESK_SHARED_RUNTIME ON)
    add_dependencies(${target} nemadesk_qt_runtime)
  endif()
endfunction()

# nemadesk_qt_test(NAME SOURCES ... LIBS ... DEPENDS ...): a Qt Test program in
# <build>/tests, run offscreen by CTest (under wine for the Windows build). Like the
# GoogleTest programs it knows the folder of the built programs (NEMADESK_APP_DIR), the
# source folder and the programs' file name ending.
function(nemadesk_qt_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;DEPENDS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  set_target_properties(${name} PROPERTIES AUTOMOC ON RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_compile_options(${name} PRIVATE ${NEMADESK_TEST_COMPILE_OPTIONS})
  target_compile_definitions(${name} PRIVATE NEMADESK_APP_DIR="${NEMADESK_TEST_PATH_PREFIX}${NEMADESK_APP_DIR}"
                                             NEMADESK_SOURCE_DIR="${NEMADESK_TEST_PATH_PREFIX}${CMAKE_SOURCE_DIR}"
                                             NEMADESK_EXE_SUFFIX="${CMAKE_EXECUTABLE_SUFFIX}")
  target_link_libraries(${name} PRIVATE ${T_LIBS} nd_test_support Qt6::Test)
  foreach(dep ${T_DEPENDS})
    if(TARGET ${dep})
      add_dependencies(${name} ${dep})
    endif()
  endforeach()
  nemadesk_qt_program(${name})
  if(WIN32)
    # Under wine the host's QT_* variables do not reach the program; -o -,txt makes QTest
    # print to the console wine hands on.
    add_test(NAME ${name} COMMAND ${name} -platform offscreen -o -,txt)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "WINEQT_FORCE_STDERR_LOGGING=1")
  else()
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endif()
endfunction()

if(NOT MINGW OR NOT Qt6_FOUND)
  return()
endif()

# What a Qt program loads on Windows, copied into both folders of programs.
set(_nd_runtime_files)
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll} OUTPUT_VARIABLE path
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
    message(FATAL_ERROR "The compiler's ${dll} was not found (${CMAKE_CXX_COMPILER} -print-file-name)")
  endif()
  get_filename_component(path "${path}" REALPATH)
  list(APPEND _nd_runtime_files "${path}")
endforeach()

set(_nd_copy_commands)
foreach(dir ${NEMADESK_APP_DIR} ${CMAKE_BINARY_DIR}/tests)
  set(test_dll)
  if(dir STREQUAL "${CMAKE_BINARY_DIR}/tests")
    set(test_dll $<TARGET_FILE:Qt6::Test>)
  endif()
  list(APPEND _nd_copy_commands
       COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}/platforms ${dir}/styles ${dir}/imageformats
       COMMAND ${CMAKE_COMMAND} -E copy_if_different ${_nd_runtime_files} $<TARGET_FILE:Qt6::Core>
               $<TARGET_FILE:Qt6::Gui> $<TARGET_FILE:Qt6::Widgets> $<TARGET_FILE:Qt6::Network>
               ${test_dll} ${dir}
       COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:Qt6::QWindowsIntegrationPlugin>
               $<TARGET_FILE:Qt6::QOffscreenIntegrationPlugin> ${dir}/platforms
       COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:Qt6::QWindowsVistaStylePlugin> ${dir}/styles
       COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:Qt6::QJpegPlugin> ${dir}/imageformats)
endforeach()
# The offscreen platform of the screen tests draws text with the fonts in <prefix>/lib/fonts
# (Windows' own fonts are the windows platform's): a free font of the build machine.
file(GLOB _nd_test_fonts /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
     /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf)
if(_nd_test_fonts)
  list(APPEND _nd_copy_commands COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/tests/lib/fonts
       COMMAND ${CMAKE_COMMAND} -E copy_if_different ${_nd_test_fonts} ${CMAKE_BINARY_DIR}/tests/lib/fonts)
endif()
add_custom_target(nemadesk_qt_runtime ${_nd_copy_commands} VERBATIM)
