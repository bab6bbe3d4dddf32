#pragma once

#include <QSizeF>

// The wide layout needs a window at least 720 logical pixels wide whose shorter side is at least 600.
inline bool isWideLayout(const QSizeF &window)
{
    return window.width() >= 720 && qMin(window.width(), window.height()) >= 600;
}
