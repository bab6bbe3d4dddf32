// The support ticket's log tail from a 1 MB file against a 1 GB one: the time to read the last lines
// must not grow with the file. The large file is sparse except for its last 4 MB of log lines (the
// reader never goes further back than its byte cap), so it takes little disk; both files are removed.
// Run: bin/bench_log_tail [repeats]
#include "services/backend/log_tail.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// `size` bytes whose last `linesBytes` are log lines.
bool makeLog(const QString &path, qint64 size, qint64 linesBytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    if (!file.resize(size - linesBytes) || !file.seek(size - linesBytes)) return false;
    QByteArray lines;
    for (int i = 0; lines.size() < linesBytes; ++i)
        lines += "2026-01-01 10:00:00 [tunnel] stats: connected=true state=connected up=123456 down=" +
                 QByteArray::number(i) + '\n';
    lines.truncate(linesBytes - 1);
    lines += '\n';
    return file.write(lines) == lines.size();
}

double medianMs(const QString &path, int repeats)
{
    std::vector<double> times;
    for (int i = 0; i < repeats; ++i) {
        QElapsedTimer timer;
        timer.start();
        const auto tail = LogTail::read(path);
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (!tail || tail->isEmpty()) return -1;
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    QTemporaryDir dir;
    const QString small = dir.filePath(QStringLiteral("small.log"));
    const QString large = dir.filePath(QStringLiteral("large.log"));
    if (!makeLog(small, qint64(1) << 20, qint64(1) << 20) || !makeLog(large, qint64(1) << 30, qint64(4) << 20)) {
        std::fprintf(stderr, "could not write the logs\n");
        return 1;
    }
    const double smallMs = medianMs(small, repeats);
    const double largeMs = medianMs(large, repeats);
    std::printf("log tail (%d lines, cap %lld bytes), median of %d reads\n", LogTail::kDefaultLines,
                static_cast<long long>(LogTail::kDefaultByteCap), repeats);
    std::printf("  1 MB file: %8.3f ms\n", smallMs);
    std::printf("  1 GB file: %8.3f ms\n", largeMs);
    std::printf("  ratio 1 GB / 1 MB: %.2fx\n", largeMs / smallMs);
    return 0;
}
