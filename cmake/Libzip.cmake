# libzip, behind one target of ours (lumivo_libzip): Debian's libzip-dev on Linux; for Windows, the static
# library that scripts/build-libzip-windows made from Debian's source (scripts/common.sh:
# lumivo_libzip_windows exports its prefix), with the static zlib of Debian's libz-mingw-w64-dev.
add_library(lumivo_libzip INTERFACE)
if(CMAKE_CROSSCOMPILING)
  set(LUMIVO_LIBZIP_WINDOWS_PREFIX "$ENV{LUMIVO_LIBZIP_WINDOWS_PREFIX}" CACHE PATH "libzip built for Windows")
  if(NOT EXISTS "${LUMIVO_LIBZIP_WINDOWS_PREFIX}/lib/libzip.a")
    message(FATAL_ERROR "No libzip for Windows in '${LUMIVO_LIBZIP_WINDOWS_PREFIX}': build it with "
                        "scripts/build-libzip-windows (scripts/common.sh does so for the windows preset)")
  endif()
  # Its headers sit alone in their folder, so the host's /usr/include stays off the include path.
  target_include_directories(lumivo_libzip SYSTEM INTERFACE ${LUMIVO_LIBZIP_WINDOWS_PREFIX}/include)
  target_compile_definitions(lumivo_libzip INTERFACE ZIP_STATIC)
  # zlib's static archive by its full name, so that the import library of zlib1.dll is never taken.
  find_library(LUMIVO_MINGW_ZLIB NAMES libz.a REQUIRED)
  target_link_libraries(lumivo_libzip INTERFACE ${LUMIVO_LIBZIP_WINDOWS_PREFIX}/lib/libzip.a ${LUMIVO_MINGW_ZLIB}
                        advapi32)
else()
  # Through pkg-config: Debian 12's CMake package for libzip names its command-line tools, which live in
  # other packages, and fails to load without them.
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip>=1.7)
  target_link_libraries(lumivo_libzip INTERFACE PkgConfig::LIBZIP)
endif()
