# Reports of failed tunnel starts to the back end.
add_library(naveth_client_error_reporter STATIC
  client_error_reporter.cpp client_error_reporter.h
)
target_link_libraries(naveth_client_error_reporter PUBLIC naveth_http naveth_account naveth_tunnel)
