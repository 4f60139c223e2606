# Compile less, link faster. CI builds the tree three times on two cores (Release, the
# sanitizers, the Windows cross build), so what every translation unit parses again and
# what every link writes adds up. Called from the top CMakeLists.txt:
#
#   nemadesk_precompile_all()  after the targets: one precompiled header for the targets
#                              on GoogleTest and one for those on Qt, per configuration,
#                              shared by every target of that kind (REUSE_FROM), instead
#                              of GoogleTest and Qt parsed again in each source file
#   nemadesk_unity_all()       after the targets: the libraries of ours without Qt
#                              compile their sources a few at a time in one compilation
#                              (NEMADESK_UNITY)
#   nemadesk_link_faster()     before the targets: mold as the linker where the compiler
#                              takes it (not for the Windows cross build, which mold
#                              cannot link)

if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  set(_nd_pch_default ON)
else()
  # MSVC can share a precompiled header only with one program database for all targets;
  # untested here, so left to whoever builds there.
  set(_nd_pch_default OFF)
endif()
option(NEMADESK_PCH "Precompile the standard library, GoogleTest and Qt headers once per configuration"
       ${_nd_pch_default})

# The headers each kind of target precompiles. Only headers whose meaning does not depend
# on a macro a source file defines first: the shared header is included before everything
# else in every source file of the target.
set(_nd_pch_std
    <algorithm> <array> <atomic> <chrono> <cmath> <cstddef> <cstdint> <cstdio> <cstdlib>
    <cstring> <filesystem> <fstream> <functional> <map> <memory> <mutex> <optional> <set>
    <sstream> <string> <string_view> <system_error> <thread> <utility> <vector>)
set(_nd_pch_gtest ${_nd_pch_std} <gtest/gtest.h>)
# The Qt classes the screens use, not the test library: QTest's header depends on each test
# target's own QT_TESTCASE_BUILDDIR, so the screen tests share the screens' header.
set(_nd_pch_qt
    ${_nd_pch_std} <QAccessible> <QAction> <QApplication> <QCheckBox> <QCloseEvent> <QComboBox>
    <QCoreApplication> <QDateTime> <QDialog> <QEvent> <QFileInfo> <QFrame> <QGridLayout>
    <QGroupBox> <QHBoxLayout> <QImage> <QKeyEvent> <QLabel> <QLineEdit> <QListWidget>
    <QMainWindow> <QMenu> <QMenuBar> <QMouseEvent> <QPainter> <QPointer> <QPushButton>
    <QRadioButton> <QScrollBar> <QSize> <QStackedWidget> <QString> <QTimer> <QVBoxLayout>
    <QWidget>)

# _nd_compile_closure(TARGET OUT): the targets whose usage requirements (definitions,
# include folders, options) reach TARGET's compilation: its own link libraries and, from
# there on, their interface link libraries (private links of static libraries, wrapped
# in $<LINK_ONLY:...>, carry none).
function(_nd_compile_closure target out)
  set(seen)
  get_target_property(queue ${target} LINK_LIBRARIES)
  if(NOT queue)
    set(queue)
  endif()
  while(queue)
    list(POP_FRONT queue item)
    if(item MATCHES "^\\$<" OR item IN_LIST seen OR NOT TARGET ${item})
      continue()
    endif()
    list(APPEND seen ${item})
    get_target_property(aliased ${item} ALIASED_TARGET)
    if(aliased)
      list(APPEND queue ${aliased})
    endif()
    get_target_property(next ${item} INTERFACE_LINK_LIBRARIES)
    if(next)
      list(APPEND queue ${next})
    endif()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

function(_nd_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    _nd_targets_below(${sub} below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# The target that compiles KIND's header once, with exactly the flags of the targets
# that share it: GCC and clang take a precompiled header only where the options that
# shape it (position-independent code, the definitions it reads) are the same.
function(_nd_pch_provider kind out)
  set(provider nd_pch_${kind})
  if(NOT TARGET ${provider})
    set(source ${CMAKE_BINARY_DIR}/generated/pch_${kind}.cpp)
    # Written only when it changes, so a new configure does not rebuild it.
    file(CONFIGURE OUTPUT ${source}
         CONTENT "// Compiles the shared precompiled header of the ${kind} targets.\n")
    add_library(${provider} OBJECT ${source})
    if(kind STREQUAL "gtest")
      target_link_libraries(${provider} PRIVATE GTest::gtest)
      # The tests' own options (the sanitizer build's -Og): a header precompiled at
      # another optimisation level would not be taken.
      target_compile_options(${provider} PRIVATE ${NEMADESK_TEST_COMPILE_OPTIONS})
    elseif(kind STREQUAL "qt")
      target_link_libraries(${provider} PRIVATE Qt6::Widgets)
    endif()
    target_precompile_headers(${provider} PRIVATE ${_nd_pch_${kind}})
  endif()
  set(${out} ${provider} PARENT_SCOPE)
endfunction()

function(nemadesk_precompile_all)
  if(NOT NEMADESK_PCH)
    return()
  endif()
  _nd_targets_below(${CMAKE_SOURCE_DIR} targets)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    _nd_compile_closure(${target} closure)
    get_target_property(gui_program ${target} WIN32_EXECUTABLE)
    if("Qt6::Core" IN_LIST closure AND WIN32 AND gui_program)
      # Qt's Windows entry point defines QT_NEEDS_QMAIN for a windowed program, which the
      # shared header was not made with; a program is one file (app/main.cpp).
      continue()
    elseif("Qt6::Core" IN_LIST closure)
      set(kind qt)
    elseif("GTest::gtest" IN_LIST closure)
      set(kind gtest)
    else()
      # The libraries and programs without Qt or GoogleTest parse little that a shared
      # header would save, and with GCC 12 a precompiled header costs the three warnings
      # below: they keep every warning.
      continue()
    endif()
    _nd_pch_provider(${kind} provider)
    target_precompile_headers(${target} REUSE_FROM ${provider})
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
      # libstdc++ 12 switches these three off around its own copies in <bits/char_traits.h>
      # (false reports on std::string), but GCC 12 forgets a header's diagnostic pragmas
      # when the header comes precompiled (GCC 13 keeps them): without this every
      # std::string concatenation the optimiser inlines may report itself.
      target_compile_options(${target} PRIVATE -Wno-stringop-overflow -Wno-stringop-overread
                                               -Wno-array-bounds)
    endif()
  endforeach()
endfunction()

# Unity batches: the headers and the inline code of the standard library a library's
# sources share are compiled once per batch instead of once per file. Small batches keep
# both cores busy. Anonymous-namespace helpers of the same name in two files of one
# library would clash; the screens' libraries have such (each its own Q()), and gain
# little with two to four files each, so they stay out.
option(NEMADESK_UNITY "Compile the source files of each library of ours in batches, one compilation each" OFF)
set(NEMADESK_UNITY_BATCH 4 CACHE STRING "Source files per unity batch")

function(nemadesk_unity_all)
  if(NOT NEMADESK_UNITY)
    return()
  endif()
  _nd_targets_below(${CMAKE_SOURCE_DIR} targets)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "STATIC_LIBRARY" OR NOT target MATCHES "^nd_")
      continue()
    endif()
    _nd_compile_closure(${target} closure)
    if("Qt6::Core" IN_LIST closure)
      continue()
    endif()
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${NEMADESK_UNITY_BATCH})
  endforeach()
endfunction()

# mold links in a fraction of GNU ld's time, most of all the programs and tests with
# debug information (the sanitizer build). Where the compiler does not take
# -fuse-ld=mold (mold missing, an older compiler) the default linker stays; the Windows
# cross build keeps its own, since mold writes no Windows programs.
option(NEMADESK_MOLD "Link with mold where the compiler accepts -fuse-ld=mold" ON)

function(nemadesk_link_faster)
  if(NOT NEMADESK_MOLD OR CMAKE_CROSSCOMPILING OR WIN32 OR MSVC)
    return()
  endif()
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=mold NEMADESK_HAS_MOLD)
  if(NEMADESK_HAS_MOLD)
    add_link_options(-fuse-ld=mold)
  endif()
endfunction()
