/*
 * Reads and deletes a session kept as one JSON object on disk. The path is worked out before the
 * file work moves to a worker, and parse turns the bytes into a record or nothing, so a caller
 * cannot tell a missing file from a malformed one. The two expiry functions convert between a date
 * and local-time text.
 */
#include "session_file_store.h"

#include "platform/paths.h"
#include "platform/worker_pool.h"
#include "util/bounded_json.h"

#include <QDir>
#include <QFile>

#include <nlohmann/json.hpp>

namespace {

// A missing member is absent; any kind but text rejects the whole file.
bool readText(const nlohmann::json &object, const char *key, std::optional<QString> &out)
{
    // A null member counts as missing: `out` stays empty and the result is still true, so the
    // caller must check for the tokens itself.
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    out = QString::fromStdString(it->get<std::string>());
    return true;
}

std::optional<SessionFileStore::Record> parse(const QByteArray &bytes)
{
    const auto doc = boundedjson::tryParse(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    if (!doc.is_object()) return std::nullopt;
    std::optional<QString> access, refresh, expires;
    if (!readText(doc, "access", access) || !readText(doc, "refresh", refresh) ||
        !readText(doc, "expires", expires))
        return std::nullopt;
    if (!access || !refresh) return std::nullopt;
    SessionFileStore::Record record{*access, std::nullopt, *refresh};
    // An expiry text that cannot be parsed does not reject the record; it only leaves expiresAt
    // absent, as if the member were missing.
    if (expires) record.expiresAt = SessionFileStore::parseExpiry(*expires);
    return record;
}

} // namespace

SessionFileStore::SessionFileStore(QString folder) : folder_(std::move(folder)) {}

QString SessionFileStore::filePath() const
{
    // Asking for the path also creates the folder, even when the caller only wants to read.
    const QString folder = folder_.isEmpty() ? Paths::appDataDir() : folder_;
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + QStringLiteral("session.json");
}

QCoro::Task<std::optional<SessionFileStore::Record>> SessionFileStore::read() const
{
    const QString path = filePath();
    // The lambda holds its own copy of the path, so the worker thread never touches this object.
    auto readFile = [path]() -> std::optional<Record> {
        QFile file(path);
        if (!file.exists() || !file.open(QIODevice::ReadOnly)) return std::nullopt;
        // The file holds three short texts; anything far larger is not ours.
        return parse(file.read(1 << 20));
    };
    co_return co_await runOnWorker(std::move(readFile));
}

QCoro::Task<> SessionFileStore::remove() const
{
    const QString path = filePath();
    auto removeFile = [path] { QFile::remove(path); };
    co_await runOnWorker(std::move(removeFile));
}

QString SessionFileStore::formatExpiry(const QDateTime &at)
{
    const QDateTime local = at.toLocalTime();
    // QDateTime keeps milliseconds only, so the microsecond form never arises from it.
    return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

std::optional<QDateTime> SessionFileStore::parseExpiry(const QString &text)
{
    // Text without a zone is taken as local time, which matches formatExpiry as long as the
    // device's time zone stays the same.
    QDateTime at = QDateTime::fromString(text.trimmed(), Qt::ISODateWithMs);
    if (!at.isValid()) return std::nullopt;
    return at;
}
