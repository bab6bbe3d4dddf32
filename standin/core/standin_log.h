#pragma once

#include <string>

// The tunnel log a core keeps: LOCALAPPDATA/naveth/naveth.log, one line per event ("2026-01-01
// 10:00:00.000 [INFO] text"). Each line opens the file anew and appends, so a reader that empties the
// file meanwhile finds the next lines at its start. Without LOCALAPPDATA nothing is written. Never
// given a secret (the start document's key and user id stay out of it).
namespace standin_log {

void info(const std::string &text);
void warn(const std::string &text);
void error(const std::string &text);

} // namespace standin_log
