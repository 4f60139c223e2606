# Cross build for 64-bit Windows with mingw-w64, from Linux. The programs run under wine,
# which CTest uses as the emulator, so `ctest` runs the Windows test programs unchanged.
#
#   cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
#         -DNEMADESK_WINDOWS_DEPS=$(scripts/windows-deps)
#
# NEMADESK_WINDOWS_DEPS is the folder holding the libraries built for Windows;
# NEMADESK_WINDOWS_QT, when set, the Qt for Windows (scripts/windows-deps --qt-path), which
# adds nemadesk.exe and the screen tests. Qt's tools (moc, uic, rcc) come from the Linux Qt
# of the same version.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

# The "-posix" variant: the default one lacks std::thread.
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

if(NOT NEMADESK_WINDOWS_DEPS AND DEFINED ENV{NEMADESK_WINDOWS_DEPS})
  set(NEMADESK_WINDOWS_DEPS $ENV{NEMADESK_WINDOWS_DEPS})
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES NEMADESK_WINDOWS_DEPS NEMADESK_WINDOWS_QT)
if(NEMADESK_WINDOWS_QT)
  set(QT_HOST_PATH /usr)
  set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)
endif()

# Libraries, headers and CMake packages come only from the mingw sysroot and the folder
# of Windows builds, never from the Linux system.
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${NEMADESK_WINDOWS_DEPS} ${NEMADESK_WINDOWS_QT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
if(NEMADESK_WINDOWS_DEPS)
  set(ENV{PKG_CONFIG_LIBDIR} ${NEMADESK_WINDOWS_DEPS}/lib/pkgconfig)
else()
  set(ENV{PKG_CONFIG_LIBDIR} "")
endif()
set(ENV{PKG_CONFIG_PATH} "")

find_program(NEMADESK_WINE NAMES wine)
# With address randomisation off: a 64-bit wine without its preloader reserves nothing
# before the system maps the loader, and now and then (about one start in two thousand
# here) a mapping lands where every Windows process needs its shared user data page; the
# program then ends at once with "failed to map the shared user data" and no output of
# its own.
find_program(NEMADESK_SETARCH NAMES setarch)
if(NEMADESK_WINE AND NEMADESK_SETARCH)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${NEMADESK_SETARCH} -R ${NEMADESK_WINE})
elseif(NEMADESK_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${NEMADESK_WINE})
endif()
