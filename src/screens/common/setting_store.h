#pragma once

#include <qcoro/qcorotask.h>

// Runs a setting's setter that nobody waits for. A setting that took effect but could not be stored
// for the next start tells the user so; any other failure goes to the debug output under `tag`.
QCoro::Task<> storeSettingDetached(QCoro::Task<> task, const char *tag);
