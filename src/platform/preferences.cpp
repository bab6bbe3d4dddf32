#include "preferences.h"

#include "paths.h"
#include "replace_file.h"
#include "timings.h"

#include "util/bounded_json.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <system_error>

using nlohmann::json;

namespace {

std::string key8(const QString &key)
{
    return key.toStdString();
}

[[noreturn]] void wrongKind(const QString &key, const char *wanted)
{
    throw PreferencesTypeError("preference '" + key.toStdString() + "' is not " + wanted);
}

void (*noticeLog)(const QString &) = nullptr;

void notice(const QString &message)
{
    if (noticeLog)
        noticeLog(message);
    else
        qWarning().noquote() << message;
}

// A raw control byte is not allowed inside a JSON text, but a hand edit or a stray tool puts a TAB or a
// NUL there; like an ill-formed UTF-8 sequence it costs nothing but itself: each one inside a text is
// written as its \u escape, so it reads as that character. Outside a text the document stays unreadable.
// False when nothing needed it.
bool escapeControlsInTexts(QByteArray &bytes)
{
    bool inText = false;
    bool escaped = false;
    QByteArray out;
    qsizetype copied = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (!inText) {
            inText = c == '"';
        } else if (escaped) {
            escaped = false;
        } else if (c == '\\') {
            escaped = true;
        } else if (c == '"') {
            inText = false;
        } else if (c < 0x20) {
            if (out.isEmpty()) out.reserve(bytes.size() + 16);
            out.append(bytes.constData() + copied, i - copied);
            char escape[7];
            std::snprintf(escape, sizeof escape, "\\u%04x", unsigned(c));
            out.append(escape, 6);
            copied = i + 1;
        }
    }
    if (copied == 0) return false;
    out.append(bytes.constData() + copied, bytes.size() - copied);
    bytes = std::move(out);
    return true;
}

} // namespace

Preferences::Preferences(QString path) : path_(std::move(path))
{
    if (path_.isEmpty())
        return;
    removeWriteLeftoversOf(path_);
    removeWriteLeftoversOf(keptAsidePath());
    unopened_ = read() == FileRead::Unopened;
    lastTry_ = std::chrono::steady_clock::now();
    if (unopened_)
        scheduleReadAgain();
}

Preferences::FileRead Preferences::read()
{
    QFile file(path_);
    if (!file.exists())
        return FileRead::Missing;
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning() << "[preferences] cannot open" << path_ << file.errorString();
        return FileRead::Unopened;
    }
    QByteArray bytes = file.readAll();
    asRead_.clear();
    const QByteArray original = bytes;
    // A crash can leave the file's tail filled with zeros; with blanks, that tail holds no setting.
    qsizetype end = bytes.size();
    while (end > 0 && (bytes[end - 1] == '\0' || bytes[end - 1] == ' ' || bytes[end - 1] == '\n' ||
                       bytes[end - 1] == '\r' || bytes[end - 1] == '\t'))
        --end;
    bytes.truncate(end);
    // One stray byte costs only the text it is in: each ill-formed sequence reads as U+FFFD.
    bool repaired = !QByteArrayView(bytes).isValidUtf8();
    if (repaired)
        bytes = QString::fromUtf8(bytes).toUtf8();
    repaired = escapeControlsInTexts(bytes) || repaired;
    // A key whose value nests too deep is lost alone.
    json parsed =
        boundedjson::tryParseDroppingDeep(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    lines_.clear();
    if (parsed.is_object()) {
        values_ = std::move(parsed);
        keepAside_ = repaired;
    } else {
        qWarning() << "[preferences] ignoring unreadable" << path_;
        values_ = json::object();
        keepAside_ = true;
    }
    if (keepAside_)
        asRead_ = original;
    return FileRead::Read;
}

// A file that could not be opened at start (no access for a moment, another process holding it) is no
// unreadable file: it is read again before the first change, which then goes over its keys. While it
// still cannot be opened, nothing is changed or written.
bool Preferences::readAgainIfUnopened()
{
    if (!unopened_)
        return true;
    lastTry_ = std::chrono::steady_clock::now();
    if (read() == FileRead::Unopened)
        return false;
    unopened_ = false;
    // Told later, on the event loop: a handler reads the store, which may be in the middle of a call.
    for (const auto &handler : readAgainHandlers_) {
        if (auto *loop = QCoreApplication::instance())
            QMetaObject::invokeMethod(loop, handler, Qt::QueuedConnection);
    }
    return true;
}

// A get answers from the file once it can be read, not from defaults for the rest of the run.
void Preferences::readAgainIfDue() const
{
    if (!unopened_ || std::chrono::steady_clock::now() - lastTry_ < Timings::current().preferencesReadAgain)
        return;
    const_cast<Preferences *>(this)->readAgainIfUnopened();
}

// Nothing may get a value for a while (the tunnel's settings are read once at start), so a timer tries too.
void Preferences::scheduleReadAgain()
{
    auto *loop = QCoreApplication::instance();
    if (!loop)
        return;
    QTimer::singleShot(Timings::current().preferencesReadAgain, loop, [this, alive = std::weak_ptr<bool>(alive_.token)] {
        if (alive.expired() || !unopened_)
            return;
        if (!readAgainIfUnopened())
            scheduleReadAgain();
    });
}

void Preferences::whenReadAgain(std::function<void()> handler)
{
    readAgainHandlers_.push_back(std::move(handler));
}

const json *Preferences::find(const QString &key) const
{
    readAgainIfDue();
    const auto it = values_.find(key8(key));
    return it == values_.end() || it->is_null() ? nullptr : &*it;
}

std::optional<QString> Preferences::getString(const QString &key) const
{
    const json *v = find(key);
    if (!v)
        return std::nullopt;
    if (!v->is_string())
        wrongKind(key, "a text");
    return QString::fromStdString(v->get<std::string>());
}

std::optional<bool> Preferences::getBool(const QString &key) const
{
    const json *v = find(key);
    if (!v)
        return std::nullopt;
    if (!v->is_boolean())
        wrongKind(key, "a boolean");
    return v->get<bool>();
}

std::optional<qint64> Preferences::getInt(const QString &key) const
{
    const json *v = find(key);
    if (!v)
        return std::nullopt;
    if (!v->is_number_integer())
        wrongKind(key, "an integer");
    return v->get<qint64>();
}

std::optional<double> Preferences::getDouble(const QString &key) const
{
    const json *v = find(key);
    if (!v)
        return std::nullopt;
    if (!v->is_number_float())
        wrongKind(key, "a real number");
    return v->get<double>();
}

std::optional<QStringList> Preferences::getStringList(const QString &key) const
{
    const json *v = find(key);
    if (!v)
        return std::nullopt;
    if (!v->is_array())
        wrongKind(key, "a text list");
    QStringList out;
    out.reserve(int(v->size()));
    for (const json &item : *v) {
        if (!item.is_string())
            wrongKind(key, "a text list");
        out << QString::fromStdString(item.get<std::string>());
    }
    return out;
}

bool Preferences::contains(const QString &key) const
{
    return find(key) != nullptr;
}

QStringList Preferences::keys() const
{
    readAgainIfDue();
    QStringList out;
    for (auto it = values_.begin(); it != values_.end(); ++it)
        out << QString::fromStdString(it.key());
    return out;
}

bool Preferences::setString(const QString &key, const QString &value)
{
    return put(key, value.toStdString());
}

bool Preferences::setBool(const QString &key, bool value)
{
    return put(key, value);
}

bool Preferences::setInt(const QString &key, qint64 value)
{
    return put(key, value);
}

bool Preferences::setDouble(const QString &key, double value)
{
    return put(key, value);
}

namespace {
json textList(const QStringList &value)
{
    json list = json::array();
    list.get_ref<json::array_t &>().reserve(std::size_t(value.size()));
    for (const QString &s : value)
        list.push_back(s.toStdString());
    return list;
}
} // namespace

bool Preferences::setStringList(const QString &key, const QStringList &value)
{
    return put(key, textList(value));
}

Preferences::PendingWrite Preferences::setStringListInBackground(const QString &key, const QStringList &value)
{
    return PendingWrite(*this, key8(key), textList(value));
}

// Changes are made in place and taken back when the file cannot be written: a copy of every value per
// change would cost as much as the largest one (thousands of managed servers).
bool Preferences::remove(const QString &key)
{
    if (!readAgainIfUnopened())
        return false;
    const std::string k = key8(key);
    const auto it = values_.find(k);
    if (it == values_.end())
        return true;
    json old = std::move(*it);
    values_.erase(it);
    lines_.erase(k);
    if (save(values_))
        return true;
    values_[k] = std::move(old);
    return false;
}

bool Preferences::clear()
{
    if (!readAgainIfUnopened())
        return false;
    json next = json::object();
    if (!save(next))
        return false;
    values_ = std::move(next);
    lines_.clear();
    return true;
}

bool Preferences::put(const QString &key, json value)
{
    if (!readAgainIfUnopened())
        return false;
    Undo undone = change(key8(key), std::move(value));
    if (save(values_))
        return true;
    undo(undone);
    return false;
}

Preferences::Undo Preferences::change(std::string key, json value)
{
    Undo undone{std::move(key), std::nullopt};
    lines_.erase(undone.key);
    const auto it = values_.find(undone.key);
    if (it != values_.end()) {
        undone.old = std::move(*it);
        *it = std::move(value);
    } else {
        values_[undone.key] = std::move(value);
    }
    return undone;
}

void Preferences::undo(Undo &undone)
{
    lines_.erase(undone.key);
    if (undone.old)
        values_[undone.key] = std::move(*undone.old);
    else
        values_.erase(undone.key);
}

bool Preferences::save(const json &values)
{
    if (failWrites_)
        return false;
    if (path_.isEmpty())
        return true;
    if (!readyToWrite())
        return false;
    serialise(values);
    return writeFile(path_, text_);
}

// The file as it was read stays for the user to recover what it held. Its bytes are written to the
// copy while the file keeps its name: until the new file replaces it, a crash, a full disk or a failed
// write leaves the repaired settings readable there.
bool Preferences::readyToWrite()
{
    if (!keepAside_)
        return true;
    const QString bad = keptAsidePath();
    QString error;
    if (writeWholeFile(bad, QByteArrayView(asRead_), FileAccess::UserOnly, &error)) {
        keepAside_ = false;
        asRead_.clear();
        notice(QStringLiteral("[preferences] unreadable file kept as ") + QFileInfo(bad).fileName());
        return true;
    }
    if (!keepAsideFailed_)
        notice(QStringLiteral("[preferences] unreadable file could not be kept as ") + QFileInfo(bad).fileName() +
               QStringLiteral(" (") + error + QStringLiteral("); settings are not saved until it is"));
    keepAsideFailed_ = true;
    return false;
}

// The text dump(2) gives, put together from the kept lines in the kept buffer. `values` is values_ or,
// for clear(), an empty object.
void Preferences::serialise(const json &values)
{
    if (values.empty()) {
        text_.assign("{}");
        return;
    }
    text_.assign("{\n");
    for (auto it = values.begin(); it != values.end(); ++it) {
        auto line = lines_.find(it.key());
        if (line == lines_.end()) {
            // "  \"key\": value", the value at the indentation dump(2) gives it inside the object.
            std::string made = "  ";
            nlohmann::detail::serializer<json> out(nlohmann::detail::output_adapter<char>(made), ' ');
            out.dump(json(it.key()), true, false, 2, 2);
            made.append(": ");
            out.dump(it.value(), true, false, 2, 2);
            line = lines_.emplace(it.key(), std::move(made)).first;
        }
        if (it != values.begin())
            text_.append(",\n");
        text_.append(line->second);
    }
    text_.append("\n}");
}

bool Preferences::writeFile(const QString &path, const std::string &text)
{
    Paths::makePrivateDir(QFileInfo(path).absolutePath());
    QString error;
    if (!writeWholeFile(path, QByteArrayView(text.data(), qsizetype(text.size())), FileAccess::UserOnly, &error)) {
        qWarning() << "[preferences] could not write" << path << error;
        return false;
    }
    return true;
}

Preferences::PendingWrite::PendingWrite(Preferences &store, std::string key, json value)
    : store_(store)
{
    if (!store.readAgainIfUnopened()) {
        ok_ = false;
        return;
    }
    undo_ = store.change(std::move(key), std::move(value));
    if (store.failWrites_) {
        ok_ = false;
        return;
    }
    if (store.path_.isEmpty())
        return;
    if (!store.readyToWrite()) {
        ok_ = false;
        return;
    }
    // The worker only reads the values and fills the text buffer, which nothing else touches until finish().
    const auto write = [&store] {
        store.serialise(store.values_);
        return writeFile(store.path_, store.text_);
    };
    try {
        written_ = std::async(std::launch::async, write);
    } catch (const std::system_error &) {
        ok_ = write(); // no thread to be had: written here
    }
}

bool Preferences::PendingWrite::finish()
{
    if (written_.valid()) {
        try {
            ok_ = written_.get();
        } catch (const std::exception &) {
            ok_ = false; // out of memory for the text, say: not written
        }
    }
    if (!ok_ && undo_)
        store_.undo(*undo_);
    undo_.reset();
    return ok_;
}

namespace {
Preferences *overridden = nullptr;
}

Preferences &Preferences::instance()
{
    if (overridden)
        return *overridden;
    static Preferences store(QDir(Paths::appDataDir()).filePath(QStringLiteral("preferences.json")));
    return store;
}

void Preferences::setInstance(Preferences *preferences)
{
    overridden = preferences;
}

void Preferences::setNoticeLog(void (*log)(const QString &message))
{
    noticeLog = log;
}
