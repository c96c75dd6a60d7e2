# The Windows build: vantrel.exe and vantrel-capture.exe, linked -static so that they import
# only Windows' own DLLs, and the zip that carries them with the show's files
# (packaging/windows/). The libraries are the static ones in VANTREL_WINDOWS_PREFIX; their
# pkg-config files give the static link lines.
# Leaves out the other tools, the tests and benchmarks, and the Linux sound servers' outputs
# (PipeWire, PulseAudio). The capture stands on the headless backend of SDL's hidden window.
if(NOT VANTREL_WINDOWS_PREFIX)
  message(FATAL_ERROR "VANTREL_WINDOWS_PREFIX names the libraries' prefix (scripts/windows/build-deps.sh)")
endif()

# windres, for vantrel.exe's icon, manifest and version (packaging/windows/)
enable_language(RC)

set(OpenGL_GL_PREFERENCE LEGACY)
find_package(OpenGL REQUIRED COMPONENTS OpenGL)
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

# An imported target PkgConfig::<name> from a module's static flags, as pkg_check_modules's own
# targets are named, so that the layers' CMake files link it the same way on every system.
function(vantrel_static_module name)
  pkg_check_modules(${name} REQUIRED ${ARGN})
  set(libraries ${${name}_STATIC_LIBRARIES})
  set(options ${${name}_STATIC_CFLAGS_OTHER})
  # SDL's WinMain would call main renamed SDL_main; our programs have their own entry.
  list(REMOVE_ITEM libraries SDL2main mingw32)
  list(REMOVE_ITEM options -Dmain=SDL_main)
  add_library(PkgConfig::${name} INTERFACE IMPORTED GLOBAL)
  set_target_properties(PkgConfig::${name} PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${${name}_STATIC_INCLUDE_DIRS}"
    INTERFACE_COMPILE_OPTIONS "${options}"
    INTERFACE_LINK_DIRECTORIES "${${name}_STATIC_LIBRARY_DIRS}"
    INTERFACE_LINK_LIBRARIES "${libraries}")
endfunction()
vantrel_static_module(VORBIS vorbisfile vorbisenc vorbis ogg)
vantrel_static_module(SDL2 sdl2)
vantrel_static_module(PIXMAN pixman-1)
vantrel_static_module(PNG libpng)
find_library(LIB3DS_LIBRARY NAMES 3ds REQUIRED)
find_library(KISSFFT_LIBRARY NAMES kissfft-float REQUIRED)
find_path(KISSFFT_INCLUDE_DIR kissfft/kiss_fft.h REQUIRED)

# The libraries' headers, which the cross compiler does not look for by itself.
include_directories(${VANTREL_WINDOWS_PREFIX}/include)

# Every program is linked static: libstdc++, libgcc and winpthreads inside the .exe; without
# symbols, which a Windows debugger would not read; with no link time in the header, so that two
# builds give the same bytes.
add_link_options(-static -s -Wl,--no-insert-timestamp)

add_subdirectory(src/platform/screen_delay)
add_subdirectory(src/platform/glfw2)
add_subdirectory(src/platform/fsound)
add_subdirectory(src)
add_subdirectory(tools/capture ${CMAKE_BINARY_DIR}/tools/capture.dir)

add_subdirectory(packaging/windows)
