#include "client_log.h"

#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/worker_lane.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {

std::atomic<bool (*)(const QString &, const QString &)> renameForTests{nullptr};

void append(const QByteArray &line)
{
    const std::optional<QString> path = clientLogPath();
    if (!path) return;
    const QFileInfo info(*path);
    if (!Paths::makePrivateDir(info.absolutePath())) return;
    if (info.exists() && info.size() > clientLogMaxBytes) {
        // One step, so a rename that fails (the file held open) leaves the older backup in place;
        // the line then goes to the old file and the next line tries again.
        const QString backup = *path + QStringLiteral(".1");
        const auto rename = renameForTests.load();
        (rename ? rename : replaceFile)(*path, backup);
        Paths::keepPrivate(backup);
    }
    QFile file(*path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Append | QIODevice::Unbuffered)) return;
    Paths::keepPrivate(file);
    // A line cut short (a full disk, a process killed mid-write) must not take the next one into it:
    // the cut part is taken off again, and where it stays, the next line starts after a line feed.
    const qint64 before = file.size();
    char last = '\n';
    if (before > 0 && (!file.seek(before - 1) || !file.getChar(&last))) last = '\n';
    const QByteArray whole = last == '\n' ? line : '\n' + line;
    if (file.write(whole) != whole.size()) file.resize(before);
}

// One thread appends the lines in order, so the UI loop never waits for the disk.
class Writer {
public:
    ~Writer()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

    void push(QByteArray line)
    {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(line));
            if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
        }
        wake_.notify_all();
    }

    void flush()
    {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [this] { return queue_.empty() && !busy_; });
    }

private:
    void run()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) {
                if (stopping_) return;
                continue;
            }
            QByteArray line = std::move(queue_.front());
            queue_.pop_front();
            busy_ = true;
            lock.unlock();
            append(line);
            lock.lock();
            busy_ = false;
            if (queue_.empty()) idle_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<QByteArray> queue_;
    bool busy_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

Writer &writer()
{
    static Writer w; // destroyed at exit after draining its queue
    return w;
}

} // namespace

void setClientLogRenameForTests(bool (*rename)(const QString &, const QString &))
{
    renameForTests = rename;
}

QString clientLogStamp(std::chrono::system_clock::time_point t)
{
    using namespace std::chrono;
    const auto us = duration_cast<microseconds>(t.time_since_epoch()).count();
    qint64 ms = us / 1000;
    qint64 micro = us % 1000;
    if (micro < 0) {
        micro += 1000;
        --ms;
    }
    QString stamp = QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    if (micro != 0) stamp += QStringLiteral("%1").arg(micro, 3, 10, QLatin1Char('0'));
    return stamp;
}

std::optional<QString> clientLogPath()
{
    const QString base = Paths::localAppData();
    if (base.isEmpty()) return std::nullopt;
#if defined(Q_OS_WIN)
    return base + QStringLiteral("\\naveth\\naveth-client.log");
#else
    return base + QStringLiteral("/naveth/naveth-client.log");
#endif
}

void clientLog(const QString &message)
{
    qDebug().noquote() << message;
    const QString line =
        clientLogStamp(Clock::instance().now()) + QLatin1Char(' ') + message + QLatin1Char('\n');
    writer().push(line.toUtf8());
}

namespace {
// The worker lanes sit below this library, so it hands them the log for their one line: a full lane.
[[maybe_unused]] const bool laneLogSet = (WorkerLane::setLog(&clientLog), true);
} // namespace

QString clientLogExcerpt(const QString &text)
{
    if (text.size() <= clientLogExcerptLength) return text;
    // Characters, not UTF-16 units: a surrogate pair counts once and is never cut in two.
    const auto step = [&text](qsizetype at) {
        return at + 1 < text.size() && text.at(at).isHighSurrogate() && text.at(at + 1).isLowSurrogate() ? 2 : 1;
    };
    qsizetype cut = 0;
    for (qsizetype kept = 0; kept < clientLogExcerptLength && cut < text.size(); ++kept)
        cut += step(cut);
    qsizetype more = 0;
    for (qsizetype at = cut; at < text.size(); ++more)
        at += step(at);
    if (more == 0) return text;
    return text.left(cut) + QStringLiteral("\u2026 (") + QString::number(more) + QStringLiteral(" more)");
}

void clientLogFlush()
{
    writer().flush();
}
