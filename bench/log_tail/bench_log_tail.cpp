// The tails of the core's log.
// 1. The log screen's: files of 16, 64 and 256 MiB against one of 1 MiB, each of short lines (the read
//    stops after the lines shown) and each of one line without a newline (read whole, keeping only the
//    line's last 64 KiB). Time must stay flat for short lines and grow at most linearly for one line;
//    memory must stay flat for both. Each file is read in a child process of its own, so that the peak
//    memory it prints (resident memory above the child's before its first read) is that file's own.
// 2. The support ticket's: a 1 MB file against a 1 GB one, sparse but for its last 4 MB of lines (the
//    reader never goes further back than its byte cap).
// The files are written to a temporary folder (the page cache then holds them) and removed.
// Run: bin/bench_log_tail [repeats]
#include "screens/settings/log_screen_model.h"
#include "services/backend/log_tail.h"
#include "support/bench_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr qint64 kMiB = qint64(1) << 20;

QByteArray shortLines(qint64 size)
{
    QByteArray lines;
    lines.reserve(size);
    for (int i = 0; lines.size() < size; ++i)
        lines += "2026-01-01 10:00:00 [tunnel] stats: connected=true state=connected up=123456 down=" +
                 QByteArray::number(i) + '\n';
    lines.truncate(size - 1);
    return lines + '\n';
}

QByteArray oneLine(qint64 size)
{
    const QByteArray pattern = "payload \xe2\x82\xac \xc3\xbc ";
    const int whole = int(size / pattern.size());
    return pattern.repeated(whole) + QByteArray(size - whole * pattern.size(), 'x'); // no character cut
}

// `size` bytes of `block` repeated; false when the file could not be written.
bool writeFile(const QString &path, const QByteArray &block, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    for (qint64 written = 0; written < size; written += block.size()) {
        if (file.write(block) != block.size()) return false;
    }
    return true;
}

// `size` bytes whose last `linesBytes` are log lines.
bool writeSparseLog(const QString &path, qint64 size, qint64 linesBytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    if (!file.resize(size - linesBytes) || !file.seek(size - linesBytes)) return false;
    const QByteArray lines = shortLines(linesBytes);
    return file.write(lines) == lines.size();
}

// The child: reads `path` as the log screen does `repeats` times; prints "measured <median ms> <peak KiB>".
int measure(const QString &path, int repeats)
{
    // Peak resident memory from here on: "5" resets the kernel's high-water mark to the current size.
    if (QFile clear(QStringLiteral("/proc/self/clear_refs")); clear.open(QIODevice::WriteOnly))
        clear.write("5");
    const long before = bench::statusKiB("VmRSS");
    std::vector<double> times;
    for (int i = 0; i < repeats; ++i) {
        QElapsedTimer timer;
        timer.start();
        const QString shown = LogScreenModel::readShown(path);
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (shown.isEmpty() || shown.startsWith(QStringLiteral("Error"))) return 1;
    }
    std::printf("measured %.3f %ld\n", bench::median(times), bench::statusKiB("VmHWM") - before);
    return 0;
}

struct Figure {
    double ms = -1;
    long peakKiB = -1;
};

Figure measureInChild(const QString &path, int repeats)
{
    const auto line =
        bench::runChild({QStringLiteral("--measure"), path, QString::number(repeats)}, "measured", 600000);
    if (!line) return {};
    const QList<QByteArray> parts = line->split(' ');
    return {parts.value(1).toDouble(), parts.value(2).toLong()};
}

double supportMedianMs(const QString &path, int repeats)
{
    std::vector<double> times;
    for (int i = 0; i < repeats; ++i) {
        QElapsedTimer timer;
        timer.start();
        const auto tail = LogTail::read(path);
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (!tail || tail->isEmpty()) return -1;
    }
    return bench::median(times);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args[1] == QStringLiteral("--measure")) return measure(args[2], args[3].toInt());
    const int repeats = args.size() > 1 ? std::max(1, args[1].toInt()) : 9;

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("naveth.log"));
    std::printf("log screen tail (%d lines, a line over %lld bytes cut), median of %d reads; peak memory "
                "above the process's before them\n",
                LogScreenModel::kShownLines, static_cast<long long>(LogScreenModel::kShownLineBytes),
                repeats);
    const struct {
        const char *name;
        QByteArray (*block)(qint64);
    } kinds[] = {{"short lines", shortLines}, {"one line", oneLine}};
    for (const auto &kind : kinds) {
        Figure reference;
        Figure at16;
        for (const qint64 mib : {1, 16, 64, 256}) {
            if (!writeFile(path, kind.block(kMiB), mib * kMiB)) {
                std::fprintf(stderr, "could not write the log\n");
                return 1;
            }
            const Figure figure = measureInChild(path, repeats);
            QFile::remove(path);
            if (figure.ms < 0) {
                std::fprintf(stderr, "the read of %lld MiB failed\n", static_cast<long long>(mib));
                return 1;
            }
            if (mib == 1) reference = figure;
            if (mib == 16) at16 = figure;
            std::printf(
                "  %-11s %3lld MiB: %10.3f ms (%7.2fx the 1 MiB file)  peak %7ld KiB (1 MiB file: %ld)\n",
                kind.name, static_cast<long long>(mib), figure.ms, figure.ms / reference.ms, figure.peakKiB,
                reference.peakKiB);
            if (mib == 256)
                std::printf("  %-11s 256 MiB / 16 MiB time: %.2fx\n", kind.name, figure.ms / at16.ms);
        }
    }

    const QString small = dir.filePath(QStringLiteral("small.log"));
    const QString large = dir.filePath(QStringLiteral("large.log"));
    if (!writeSparseLog(small, kMiB, kMiB) || !writeSparseLog(large, 1024 * kMiB, 4 * kMiB)) {
        std::fprintf(stderr, "could not write the logs\n");
        return 1;
    }
    const int supportRepeats = repeats * 5;
    const double smallMs = supportMedianMs(small, supportRepeats);
    const double largeMs = supportMedianMs(large, supportRepeats);
    std::printf("support ticket tail (%d lines, cap %lld bytes), median of %d reads\n",
                LogTail::kDefaultLines, static_cast<long long>(LogTail::kDefaultByteCap), supportRepeats);
    std::printf("  1 MB file: %8.3f ms\n", smallMs);
    std::printf("  1 GB file: %8.3f ms\n", largeMs);
    std::printf("  ratio 1 GB / 1 MB: %.2fx\n", largeMs / smallMs);
    return 0;
}
