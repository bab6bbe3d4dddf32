# What every test process gets: the stand-in core leaves the speed-test endpoint's fixed loopback ports
# alone unless the test asks for it (CoreControl::serveSpeedEndpoint(), under the
# naveth_speed_endpoint resource lock), so tests that run at once never hold each other's ports.
set(NAVETH_TEST_ENVIRONMENT "NAVETH_STANDIN_SPEED_ENDPOINT=off")

# naveth_add_test(<name> SOURCES ... [LIBS ...] [LABELS ...] [GUI])
# One Qt Test executable registered with CTest. Tests run from the binary folder, beside the core library.
function(naveth_add_test name)
  cmake_parse_arguments(T "GUI" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test ${T_LIBS})
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  add_test(NAME ${name} COMMAND ${name})
  if("unit" IN_LIST T_LABELS)
    add_dependencies(naveth_unit_tests ${name})
  endif()
  set(env "QT_QPA_PLATFORM=offscreen" "LC_ALL=C.UTF-8" ${NAVETH_TEST_ENVIRONMENT})
  set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}" TIMEOUT 300
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin ENVIRONMENT "${env}")
endfunction()

# Adds each test directory below the calling folder that has a CMakeLists.
macro(naveth_add_subdirectories)
  file(GLOB _children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  list(SORT _children)
  foreach(_child ${_children})
    get_filename_component(_dir ${_child} DIRECTORY)
    add_subdirectory(${_dir})
  endforeach()
endmacro()

# naveth_add_ui_test(<name> SOURCES ... [LIBS ...] [WRAPPER <script>])
# The whole client in the test process. Screenshots need a real X server (offscreen drops parts of the
# rendering): the test runs on the display there is, or under an Xvfb of its own. A WRAPPER script
# sets up more around it and runs with_display.sh itself.
function(naveth_add_ui_test name)
  cmake_parse_arguments(T "KEYRING" "WRAPPER" "SOURCES;LIBS" ${ARGN})
  if(NOT T_WRAPPER)
    set(T_WRAPPER ${CMAKE_SOURCE_DIR}/tests/ui/harness/with_display.sh)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE naveth_ui_harness naveth_test_core_control Qt6::Test ${T_LIBS})
  add_dependencies(${name} naveth)
  # A whole window per test function: on a busy machine with cold caches a UI test can take many times
  # its quiet-machine time.
  set(ui_timeout 900)
  set(environment "QT_QPA_PLATFORM=xcb;LC_ALL=C.UTF-8;NAVETH_UI_OUTPUT=${CMAKE_BINARY_DIR}/ui-output/${name}")
  list(APPEND environment ${NAVETH_TEST_ENVIRONMENT})
  add_test(NAME ${name} COMMAND ${T_WRAPPER} $<TARGET_FILE:${name}>)
  set_tests_properties(${name} PROPERTIES LABELS ui TIMEOUT ${ui_timeout} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin
    ENVIRONMENT "${environment}")
  # KEYRING: again with the platform's own stores, a throw-away keyring in a D-Bus session of its own.
  if(T_KEYRING AND NOT WIN32)
    add_test(NAME ${name}_keyring
             COMMAND ${CMAKE_SOURCE_DIR}/tests/integration/platform/with_secret_service.sh ${T_WRAPPER}
                     $<TARGET_FILE:${name}>)
    set_tests_properties(${name}_keyring PROPERTIES LABELS ui TIMEOUT ${ui_timeout}
      WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin ENVIRONMENT "${environment}")
  endif()
endfunction()
