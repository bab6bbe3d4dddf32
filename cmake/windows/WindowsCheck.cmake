# What this machine can check of the Windows build, as part of the ci build:
# 1. every source with Windows-only code is type-checked with the mingw-w64 cross compiler against the
#    Qt headers (target naveth_windows_check);
# 2. the stand-in core is cross-built as naveth.dll, with a plain test program for it (the project in
#    tests/windows, target naveth_windows);
# 3. CTest runs that program under wine64 in a private prefix (label "windows").
# Debian's Qt headers come from its Linux build: their configuration describes Linux and Qt's Windows-only
# private headers are missing, so step 1 catches type errors, not every error of a Windows build.

set(NAVETH_MINGW_CXX_NAME x86_64-w64-mingw32-g++-posix)
find_program(NAVETH_MINGW_CXX ${NAVETH_MINGW_CXX_NAME})

# A program of a Debian package, taken from the package's own file list (wine64 installs outside PATH),
# else from PATH; the first of `names` that is there.
function(naveth_find_packaged_program var package)
  if(${var})
    return()
  endif()
  execute_process(COMMAND dpkg-query -L ${package} OUTPUT_VARIABLE files ERROR_QUIET)
  string(REPLACE "\n" ";" files "${files}")
  foreach(name IN LISTS ARGN)
    foreach(file IN LISTS files)
      get_filename_component(base "${file}" NAME)
      if(base STREQUAL name AND NOT IS_DIRECTORY "${file}" AND EXISTS "${file}")
        set(${var} "${file}" CACHE FILEPATH "${name} from the ${package} package" FORCE)
        return()
      endif()
    endforeach()
  endforeach()
  find_program(${var} NAMES ${ARGN})
endfunction()
naveth_find_packaged_program(NAVETH_WINE wine64 wine64 wine)
naveth_find_packaged_program(NAVETH_WINESERVER wine64 wineserver64 wineserver)

if(NOT NAVETH_MINGW_CXX OR NOT NAVETH_WINE OR NOT NAVETH_WINESERVER)
  message(FATAL_ERROR "The Windows check needs ${NAVETH_MINGW_CXX_NAME} and wine64 (found: "
    "'${NAVETH_MINGW_CXX}', '${NAVETH_WINE}', '${NAVETH_WINESERVER}'): run scripts/bootstrap, "
    "or configure with -DNAVETH_WINDOWS_CHECK=OFF")
endif()

# nlohmann-json is header-only and lives in /usr/include, which the cross compiler must never search (the
# Linux C library's headers would shadow Windows' own): a folder that holds only its link.
set(windows_include ${CMAKE_BINARY_DIR}/windows-check/include)
get_target_property(json_dirs nlohmann_json::nlohmann_json INTERFACE_INCLUDE_DIRECTORIES)
foreach(dir IN LISTS json_dirs)
  if(EXISTS ${dir}/nlohmann/json.hpp)
    file(MAKE_DIRECTORY ${windows_include})
    file(CREATE_LINK ${dir}/nlohmann ${windows_include}/nlohmann SYMBOLIC)
    break()
  endif()
endforeach()
if(NOT EXISTS ${windows_include}/nlohmann/json.hpp)
  message(FATAL_ERROR "Windows check: nlohmann/json.hpp not found in '${json_dirs}'")
endif()

# --- 1. Type check -------------------------------------------------------------------------------------

# The files: everything under platform/windows and every file with a Q_OS_WIN branch. A new file is found
# at the next build (the glob is re-checked); a branch added to an existing file at the next configure,
# which scripts/test always runs.
file(GLOB_RECURSE windows_candidates CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/src/*.cpp ${CMAKE_SOURCE_DIR}/src/*.h)
# Windows Hello needs the Windows SDK's C++/WinRT headers, which mingw-w64 does not have.
set(windows_unchecked src/platform/windows/windows_hello_verifier.cpp)
set(windows_sources)
foreach(file IN LISTS windows_candidates)
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${file})
  if(rel IN_LIST windows_unchecked)
    continue()
  endif()
  if(rel MATCHES "^src/platform/windows/")
    list(APPEND windows_sources ${rel})
  else()
    file(STRINGS ${file} hits REGEX "Q_OS_WIN" LIMIT_COUNT 1)
    if(hits)
      list(APPEND windows_sources ${rel})
    endif()
  endif()
endforeach()
list(SORT windows_sources)
list(JOIN windows_sources ", " windows_list)
message(STATUS "Windows check: ${windows_list}")

# The client's own include folders and definitions, as its build uses them, plus what Qt's Windows build
# defines. System folders are left out (see above); so are Qt's mkspecs, which describe Linux.
function(naveth_regex_escape out text)
  string(REGEX REPLACE "([][.+*?^$()|\\])" "\\\\\\1" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
naveth_regex_escape(source_re ${CMAKE_SOURCE_DIR})
naveth_regex_escape(binary_re ${CMAKE_BINARY_DIR})
set(client_includes "$<FILTER:$<REMOVE_DUPLICATES:$<TARGET_PROPERTY:naveth_client,INCLUDE_DIRECTORIES>>,EXCLUDE,^/usr(/local)?/include/?$|/mkspecs/>")
set(own_re "^(${source_re}|${binary_re})/")
set(windows_flags
  -std=c++20 -fcoroutines -fsyntax-only -Wall -Wextra -Wno-unused-parameter
  -DUNICODE -D_UNICODE -DWIN32 -DWIN64 -D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00 -DMINGW_HAS_SECURE_API=1
  "-D$<JOIN:$<REMOVE_DUPLICATES:$<TARGET_PROPERTY:naveth_client,COMPILE_DEFINITIONS>>,$<SEMICOLON>-D>"
  "-I$<JOIN:$<FILTER:${client_includes},INCLUDE,${own_re}>,$<SEMICOLON>-I>"
  "-isystem$<JOIN:$<FILTER:${client_includes},EXCLUDE,${own_re}>,$<SEMICOLON>-isystem>"
  -isystem ${windows_include})

# A header is checked as the first include of an otherwise empty source, as its includers see it.
set(header_stub ${CMAKE_BINARY_DIR}/windows-check/header_stub.cpp)
file(CONFIGURE OUTPUT ${header_stub} CONTENT "// The source of the Windows check of a header.\n")
set(windows_stamps)
foreach(rel IN LISTS windows_sources)
  set(stamp ${CMAKE_BINARY_DIR}/windows-check/${rel}.checked)
  set(input ${CMAKE_SOURCE_DIR}/${rel})
  if(rel MATCHES "\\.h$")
    set(input -include ${CMAKE_SOURCE_DIR}/${rel} ${header_stub})
  endif()
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${NAVETH_MINGW_CXX} ${windows_flags} -MD -MF ${stamp}.d -MT ${stamp} ${input}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${CMAKE_SOURCE_DIR}/${rel}
    DEPFILE ${stamp}.d
    COMMENT "Windows type check of ${rel}"
    COMMAND_EXPAND_LISTS VERBATIM)
  list(APPEND windows_stamps ${stamp})
endforeach()
add_custom_target(naveth_windows_check ALL DEPENDS ${windows_stamps})
# Checked sources include the catalogue's generated header: it must be there first on a fresh build.
add_dependencies(naveth_windows_check naveth_l10n)

# --- 2. naveth.dll and its test program ---------------------------------------------------------------

include(ExternalProject)
set(windows_build ${CMAKE_BINARY_DIR}/windows)
ExternalProject_Add(naveth_windows
  SOURCE_DIR ${CMAKE_SOURCE_DIR}/tests/windows
  BINARY_DIR ${windows_build}
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64.cmake
    -DCMAKE_BUILD_TYPE=Release
    -DNAVETH_SOURCE_DIR=${CMAKE_SOURCE_DIR}
    -DNAVETH_JSON_INCLUDE=${windows_include}
    -DNAVETH_SPEED_TEST_HOST=${NAVETH_SPEED_TEST_HOST}
    -DNAVETH_SPEED_TEST_BASE_PORT=${NAVETH_SPEED_TEST_BASE_PORT}
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target naveth test_naveth_dll
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${windows_build}/bin/naveth.dll ${windows_build}/bin/test_naveth_dll.exe)

# --- 3. The test under wine ---------------------------------------------------------------------------

set(wine_env "NAVETH_WINE=${NAVETH_WINE}" "NAVETH_WINESERVER=${NAVETH_WINESERVER}"
  "NAVETH_WINE_DIR=${CMAKE_BINARY_DIR}/wine" ${NAVETH_TEST_ENVIRONMENT})
set(run_under_wine ${CMAKE_SOURCE_DIR}/tests/windows/run_under_wine.sh)
# Making a fresh prefix takes a while: its own step, done once per build folder.
add_test(NAME windows_wine_prefix COMMAND ${run_under_wine})
set_tests_properties(windows_wine_prefix PROPERTIES LABELS windows FIXTURES_SETUP wine_prefix
  TIMEOUT 300 ENVIRONMENT "${wine_env}")
add_test(NAME test_naveth_dll COMMAND ${run_under_wine} ${windows_build}/bin/test_naveth_dll.exe)
set_tests_properties(test_naveth_dll PROPERTIES LABELS windows FIXTURES_REQUIRED wine_prefix
  TIMEOUT 120 ENVIRONMENT "${wine_env}")
