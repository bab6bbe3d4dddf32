#pragma once

#include <QString>

// Moves `from` onto `to` in one step, replacing a file there; false when nothing moved.
bool replaceFile(const QString &from, const QString &to);
