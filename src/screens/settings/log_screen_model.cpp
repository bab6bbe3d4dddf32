/*
 * Reads the last lines of the log file on a worker thread and keeps them both as one text and as a
 * list of lines, over which a selection of whole lines moves. The first load starts in the
 * constructor; a later one cancels the read before it, and only the newest may fill the view.
 * Emptying the file also runs on a worker, and the view is cleared only after that has succeeded.
 * The workers get copies of what they need and never touch the model.
 */
#include "screens/settings/log_screen_model.h"

#include "platform/paths.h"
#include "platform/worker_pool.h"
#include "screens/common/screen_texts.h"
#include "services/backend/log_tail.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPointer>

#include <algorithm>
#include <limits>
#include <utility>

namespace {
constexpr int kMessageMs = 1000;
LogScreenModel::Reader readerForTests = nullptr;
} // namespace

LogScreenModel::LogScreenModel(QObject *parent) : QObject(parent)
{
    load();
}

// Lets a read still under way return early; its coroutine then finds the model gone and drops the
// result.
LogScreenModel::~LogScreenModel()
{
    loadStop_.request_stop();
}

QString LogScreenModel::notFoundText() const
{
    return QStringLiteral("No log file found at:\n") + logPath_;
}

QString LogScreenModel::currentLogPath()
{
    // Without LOCALAPPDATA the path names the folder at the root of the current drive.
    return QDir::toNativeSeparators(Paths::localAppData() + QStringLiteral("/naveth/naveth.log"));
}

QString LogScreenModel::readShown(const QString &path, std::stop_token stop)
{
    if (!QFile::exists(path)) return {};
    // Read back from the end only as far as the lines shown need, however long they are.
    LogTail::Options options;
    // The line count and the line length bound the result together: 200 lines of at most 64 KiB
    // come to about 12.5 MiB, so no cap on the total is set.
    options.maxLines = kShownLines;
    options.byteCap = std::numeric_limits<qint64>::max();
    options.maxLineBytes = kShownLineBytes;
    options.breakAtCr = false;
    // A core that writes a byte in its code page must not hide every line.
    options.replaceInvalid = true;
    QString reason;
    if (auto tail = LogTail::read(path, options, &reason, stop)) return *tail;
    // Tested before the reason is reported, so that a cancelled read is not shown as an error.
    if (stop.stop_requested()) return {};
    return QStringLiteral("Error reading logs: ") + reason;
}

void LogScreenModel::setReaderForTests(Reader reader)
{
    readerForTests = reader;
}

bool LogScreenModel::truncate(const QString &path)
{
    if (!QFile::exists(path)) return true;
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate);
}

void LogScreenModel::load()
{
    runLoad();
}

QCoro::Task<> LogScreenModel::runLoad()
{
    QPointer<LogScreenModel> self(this);
    const quint64 id = ++loadId_;
    loading_ = true;
    logPath_ = currentLogPath();
    pathKnown_ = true;
    emit changed();
    const QString path = logPath_;
    loadStop_.request_stop();
    // A stop source stays stopped once asked, so the new load needs a fresh one.
    loadStop_ = std::stop_source();
    const Reader reader = readerForTests ? readerForTests : Reader(&LogScreenModel::readShown);
    auto reading = runOnWorker([reader, path, stop = loadStop_.get_token()] {
        QString read = reader(path, stop);
        // Splitting an empty text would give one empty line; the view needs none.
        QStringList lines = read.isEmpty() ? QStringList() : read.split(u'\n');
        return std::pair(std::move(read), std::move(lines));
    });
    auto [read, lines] = co_await std::move(reading);
    // A later load has raised loadId_ by now, and its result must not be overwritten by this older
    // one.
    if (!self || id != loadId_) co_return;
    logText_ = std::move(read);
    lines_ = std::move(lines);
    loading_ = false;
    // The selection holds indexes into the old lines, which mean nothing in the new ones.
    clearSelection();
    emit changed();
}

void LogScreenModel::setClipboard(const QString &text)
{
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) app->clipboard()->setText(text);
    emit message(screenCatalogue().logsCopySuccess(), kMessageMs);
}

void LogScreenModel::copy()
{
    setClipboard(logText_);
}

QString LogScreenModel::selectedText() const
{
    if (anchor_ < 0) return {};
    // With anchor 5 and end 3 this takes three lines from index 3, that is 3, 4 and 5.
    return lines_.mid(selectionFirst(), selectionLast() - selectionFirst() + 1).join(u'\n');
}

void LogScreenModel::select(int anchor, int end)
{
    // With no lines the upper bound below would be -1, which std::clamp does not allow. With 200
    // lines, select(-4, 500) becomes 0 to 199.
    if (lines_.isEmpty()) return clearSelection();
    const int last = int(lines_.size()) - 1;
    anchor = std::clamp(anchor, 0, last);
    end = std::clamp(end, 0, last);
    if (anchor == anchor_ && end == end_) return;
    anchor_ = anchor;
    end_ = end;
    emit selectionChanged();
}

void LogScreenModel::extendSelection(int end)
{
    select(anchor_ < 0 ? end : anchor_, end);
}

void LogScreenModel::selectAll()
{
    select(0, int(lines_.size()) - 1);
}

void LogScreenModel::clearSelection()
{
    if (anchor_ < 0) return;
    anchor_ = end_ = -1;
    emit selectionChanged();
}

void LogScreenModel::copySelection()
{
    if (anchor_ >= 0) setClipboard(selectedText());
}

void LogScreenModel::clear()
{
    if (!pathKnown_) return;
    runClear();
}

QCoro::Task<> LogScreenModel::runClear()
{
    QPointer<LogScreenModel> self(this);
    const QString path = logPath_;
    auto truncating = runOnWorker([path] { return truncate(path); });
    const bool emptied = co_await std::move(truncating);
    if (!self || !emptied) co_return; // a failure leaves the view as it was, without a word
    logText_.clear();
    lines_.clear();
    clearSelection();
    emit changed();
    emit message(screenCatalogue().logsClearSuccess(), kMessageMs);
}
