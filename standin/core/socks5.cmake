# The stand-in's SOCKS5 listener and its speed-test endpoint (in-process, and on loopback in tunnel
# mode): plain C++17 and sockets. A static library so that the stand-in and the tests can both link it.
find_package(Threads REQUIRED)
add_library(naveth_standin_socks STATIC
  ${CMAKE_CURRENT_LIST_DIR}/loopback_server.cpp ${CMAKE_CURRENT_LIST_DIR}/loopback_server.h
  ${CMAKE_CURRENT_LIST_DIR}/speed_endpoint.cpp ${CMAKE_CURRENT_LIST_DIR}/speed_endpoint.h
  ${CMAKE_CURRENT_LIST_DIR}/socks5_listener.cpp ${CMAKE_CURRENT_LIST_DIR}/socks5_listener.h
  ${CMAKE_CURRENT_LIST_DIR}/speed_responder.cpp ${CMAKE_CURRENT_LIST_DIR}/speed_responder.h
  ${CMAKE_CURRENT_LIST_DIR}/standin_socket.cpp ${CMAKE_CURRENT_LIST_DIR}/standin_socket.h
)
set_target_properties(naveth_standin_socks PROPERTIES
  CXX_STANDARD 17
  POSITION_INDEPENDENT_CODE ON
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON
  AUTOMOC OFF)
# The client's speed-test endpoint of this build, which the stand-in serves too.
target_compile_definitions(naveth_standin_socks PRIVATE
  NAVETH_SPEED_TEST_HOST="${NAVETH_SPEED_TEST_HOST}" NAVETH_SPEED_TEST_BASE_PORT=${NAVETH_SPEED_TEST_BASE_PORT})
target_include_directories(naveth_standin_socks PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(naveth_standin_socks PUBLIC Threads::Threads)
if(WIN32)
  target_link_libraries(naveth_standin_socks PUBLIC ws2_32)
endif()
