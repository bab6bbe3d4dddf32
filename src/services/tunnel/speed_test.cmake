# The speed test: records and history, the engine and its runs.
add_library(naveth_speed_test STATIC
  speed_test_connection.cpp speed_test_connection.h
  speed_test_engine.cpp speed_test_engine.h
  speed_test_error.h
  speed_test_history.cpp speed_test_history.h
  speed_test_records.cpp speed_test_records.h
  speed_test_run.cpp speed_test_run.h
  speed_test_run_args.h
  speed_test_service.cpp speed_test_service.h
)
target_link_libraries(naveth_speed_test PUBLIC naveth_tunnel_events naveth_core naveth_platform Qt6::Network QCoro6::Core)
if(WIN32)
  target_link_libraries(naveth_speed_test PRIVATE ws2_32)
endif()
