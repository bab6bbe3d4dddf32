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
    options.maxLines = kShownLines;
    options.byteCap = std::numeric_limits<qint64>::max();
    options.maxLineBytes = kShownLineBytes;
    options.breakAtCr = false;
    QString reason;
    if (auto tail = LogTail::read(path, options, &reason, stop)) return *tail;
    if (stop.stop_requested()) return {};
    return QStringLiteral("Error reading logs: ") + reason;
}

// A wrapping view of 200 lines of 64 KiB without a break opportunity takes minutes to lay out; cut to
// 2,000 characters each, a fraction of a second.
QString LogScreenModel::viewOf(const QString &text)
{
    QString view;
    qsizetype copied = 0; // text[0, copied) is in view, when view is in use
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf(u'\n', start);
        if (end < 0) end = text.size();
        if (end - start > kShownTextLength) {
            if (view.isEmpty()) view.reserve(std::min(text.size(), kShownLines * (kShownTextLength + 2)));
            view.append(QStringView(text).mid(copied, start - copied));
            view.append(shownText(text.mid(start, kShownTextLength + 1)));
            copied = end;
        }
        start = end + 1;
    }
    if (copied == 0) return text;
    view.append(QStringView(text).mid(copied));
    return view;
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
    loadStop_ = std::stop_source();
    const Reader reader = readerForTests ? readerForTests : Reader(&LogScreenModel::readShown);
    auto reading = runOnWorker([reader, path, stop = loadStop_.get_token()] {
        QString read = reader(path, stop);
        QString view = viewOf(read);
        return std::pair(std::move(read), std::move(view));
    });
    auto [read, view] = co_await std::move(reading);
    if (!self || id != loadId_) co_return;
    logText_ = std::move(read);
    viewText_ = std::move(view);
    loading_ = false;
    emit changed();
}

void LogScreenModel::copy()
{
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        app->clipboard()->setText(logText_);
    emit message(screenCatalogue().logsCopySuccess(), kMessageMs);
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
    viewText_.clear();
    emit changed();
    emit message(screenCatalogue().logsClearSuccess(), kMessageMs);
}
