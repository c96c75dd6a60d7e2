# Cross-building for 64-bit Windows with Debian's mingw-w64, its posix flavour (std::thread on
# winpthreads). Programs and libraries are searched for only in the sysroot and in
# VANTREL_WINDOWS_PREFIX, where scripts/windows/build-deps.sh installs the static libraries
# built from Debian's sources; never among the build machine's own.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VANTREL_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VANTREL_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VANTREL_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${VANTREL_MINGW}-windres)
set(CMAKE_AR ${VANTREL_MINGW}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${VANTREL_MINGW}-ranlib CACHE FILEPATH "")

# Passed on to the try_compile projects that CMake makes while it configures.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VANTREL_WINDOWS_PREFIX)
set(CMAKE_FIND_ROOT_PATH /usr/${VANTREL_MINGW} ${VANTREL_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads the prefix's .pc files alone.
if(VANTREL_WINDOWS_PREFIX)
  set(ENV{PKG_CONFIG_LIBDIR} ${VANTREL_WINDOWS_PREFIX}/lib/pkgconfig)
  set(ENV{PKG_CONFIG_PATH} "")
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
endif()
