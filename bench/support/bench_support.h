#pragma once

// What the window benchmarks share: process figures, waits on the event loop, the reference window and
// the child processes each measurement runs in.

#include "widgets/look.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

namespace bench {

// User and system CPU time of this process so far.
inline double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A field of /proc/self/status in KiB: "VmRSS" (now) or "VmHWM" (peak).
inline long statusKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(prefix)) return line.mid(prefix.size()).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// The middle of `values` (the upper one of the two middles for an even count).
template <typename T> T median(std::vector<T> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Runs the event loop for `ms`.
inline void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until `done` or `ms` passed; true when done.
inline bool spinUntil(const std::function<bool()> &done, int ms)
{
    if (done()) return true;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    poll.start(20);
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

// The least a ticking screen needs: a plain Material window of the client's size with one text that
// changes once a second.
inline QByteArray referenceWindowQml()
{
    return QByteArrayLiteral(R"(
import QtQuick
import QtQuick.Controls.Material
ApplicationWindow {
    width: 1100; height: 760; visible: true
    Label {
        id: clock
        anchors.centerIn: parent
        property int n: 0
        text: "00:00:" + String(n).padStart(2, "0")
        font.pixelSize: 18
    }
    Timer { interval: 1000; running: true; repeat: true; onTriggered: clock.n = (clock.n + 1) % 60 }
}
)");
}

// This program again with `arguments`; the first line of its output that starts with `tag`.
inline std::optional<QByteArray> runChild(const QStringList &arguments, const QByteArray &tag, int timeoutMs)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    if (!child.waitForFinished(timeoutMs) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        return std::nullopt;
    for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
        if (line.startsWith(tag)) return line;
    }
    return std::nullopt;
}

} // namespace bench
