# Third-party libraries. Linux: Debian's -dev packages. Windows: the static
# dependency prefix built by scripts/win-deps.sh (see docs/windows-build.md).

find_package(nlohmann_json 3.10 CONFIG REQUIRED)

if(WIN32)
  # httplib split into a header and a static library, as on Linux, so its
  # implementation is compiled once rather than in every file that includes it.
  # The target carries its defines (zlib), which must match the library's.
  find_package(httplib CONFIG REQUIRED)
  add_library(corvane_httplib INTERFACE)
  target_link_libraries(corvane_httplib INTERFACE httplib::httplib)
  add_library(corvane_crypto INTERFACE)
  target_link_libraries(corvane_crypto INTERFACE bcrypt)
else()
  # Debian ships httplib split into a header and a shared library; the defines
  # that pkg-config gives must match the library's, or class layouts differ.
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  add_library(corvane_httplib INTERFACE)
  target_link_libraries(corvane_httplib INTERFACE PkgConfig::HTTPLIB)
  find_package(OpenSSL REQUIRED)
  add_library(corvane_crypto INTERFACE)
  target_link_libraries(corvane_crypto INTERFACE OpenSSL::Crypto)
endif()

find_package(Threads REQUIRED)

# RE2 for the patterns that read outside files: linear time on any input.
if(WIN32)
  find_package(re2 CONFIG REQUIRED)
  add_library(corvane_re2 INTERFACE)
  target_link_libraries(corvane_re2 INTERFACE re2::re2)
else()
  # Debian's libre2-dev has no CMake package, only a pkg-config file.
  pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)
  add_library(corvane_re2 INTERFACE)
  target_link_libraries(corvane_re2 INTERFACE PkgConfig::RE2)
endif()

# libcurl for the HTTP client: OpenSSL on Linux, Schannel in the Windows prefix.
find_package(CURL REQUIRED)

# libzip for the updater's packages.
if(WIN32)
  # Its package config needs ZLIB found first.
  find_package(ZLIB REQUIRED)
  find_package(libzip CONFIG REQUIRED)
  add_library(corvane_zip INTERFACE)
  target_link_libraries(corvane_zip INTERFACE libzip::zip)
else()
  # Debian's CMake package names the zipcmp tools of another package, so
  # pkg-config it is.
  pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
  add_library(corvane_zip INTERFACE)
  target_link_libraries(corvane_zip INTERFACE PkgConfig::LIBZIP)
endif()
# libpng writes the logos cut from executables' icons.
find_package(PNG REQUIRED)

if(CORVANE_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()

# stb_image, stb_image_resize and stb_image_write (Debian's libstb-dev) scale
# pictures for the page; header-only, compiled in src/artwork/stb_codecs.cpp.
# Only the stb folder is put on the include path: in the Windows build the
# rest of /usr/include belongs to the Linux host.
find_path(CORVANE_STB_DIR stb_image.h PATHS /usr/include/stb NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT CORVANE_STB_DIR)
  message(FATAL_ERROR "stb headers not found in /usr/include/stb (Debian package libstb-dev)")
endif()
add_library(corvane_stb INTERFACE)
target_include_directories(corvane_stb SYSTEM INTERFACE ${CORVANE_STB_DIR})

# Other launchers' files: SQLite databases (Lutris, itch) and YAML
# configurations (Lutris, Bottles). Linux: Debian's libsqlite3-dev and
# libyaml-dev; Windows: both built static into the dependency prefix.
find_package(SQLite3 REQUIRED)
add_library(corvane_sqlite INTERFACE)
target_link_libraries(corvane_sqlite INTERFACE SQLite::SQLite3)
# libyaml, not yaml-cpp: the scan reads a YAML file per Lutris game, and
# yaml-cpp took 17-19 us for a three-line one against libyaml's 2.5 us
# (docs/benchmarks.md). Windows links the dependency prefix's static
# library, whose header marks the API for import from a DLL unless
# YAML_DECLARE_STATIC is defined.
find_path(CORVANE_YAML_INCLUDE_DIR yaml.h REQUIRED)
find_library(CORVANE_YAML_LIBRARY NAMES yaml REQUIRED)
add_library(corvane_yaml INTERFACE)
target_include_directories(corvane_yaml SYSTEM INTERFACE ${CORVANE_YAML_INCLUDE_DIR})
target_link_libraries(corvane_yaml INTERFACE ${CORVANE_YAML_LIBRARY})
if(WIN32)
  target_compile_definitions(corvane_yaml INTERFACE YAML_DECLARE_STATIC)
endif()

# XML the stores write (EA's installer data, app manifests). Debian's
# libpugixml-dev; Windows: built static into the dependency prefix.
find_package(pugixml CONFIG REQUIRED)
add_library(corvane_xml INTERFACE)
if(TARGET pugixml::pugixml)
  target_link_libraries(corvane_xml INTERFACE pugixml::pugixml)
else()
  target_link_libraries(corvane_xml INTERFACE pugixml)
endif()
