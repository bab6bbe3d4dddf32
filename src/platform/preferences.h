#pragma once

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// A stored value of another kind than the one asked for.
class PreferencesTypeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The per-user preferences store: texts, booleans, integers, reals and text lists under string keys,
// kept in one JSON file that is rewritten atomically after every change. Without a path it lives in
// memory only (tests), and writes can be made to fail.
// A file that cannot be read, or whose ill-formed UTF-8 or raw control bytes in a text were read as
// U+FFFD and as those characters, is copied as it was to the same name with ".bad" before the first
// write over it; while that copy cannot be written, nothing is written over the file. Zeros and blanks
// after the document (a crash's tail) are no fault. A file that cannot be opened (held for a moment at
// start) is read again before each change, at a get once Timings::preferencesReadAgain has passed since
// the last try, and on a timer of that interval, until it opens; until then every change fails and
// nothing is copied. Once it has been read, the handlers given to whenReadAgain are called.
class Preferences {
public:
    explicit Preferences(QString path = {});

    // Absent when the key is not stored; PreferencesTypeError when it holds another kind.
    std::optional<QString> getString(const QString &key) const;
    std::optional<bool> getBool(const QString &key) const;
    std::optional<qint64> getInt(const QString &key) const;
    std::optional<double> getDouble(const QString &key) const;
    std::optional<QStringList> getStringList(const QString &key) const;
    bool contains(const QString &key) const;
    QStringList keys() const;

    // False when the change could not be written; the value is then not changed either.
    bool setString(const QString &key, const QString &value);
    bool setBool(const QString &key, bool value);
    bool setInt(const QString &key, qint64 value);
    bool setDouble(const QString &key, double value);
    bool setStringList(const QString &key, const QStringList &value);
    bool remove(const QString &key);
    bool clear();

    class PendingWrite;
    // The same change, its file written on a worker thread while the caller goes on with other work
    // (a list of thousands of servers takes milliseconds to reach the disk). See PendingWrite.
    [[nodiscard]] PendingWrite setStringListInBackground(const QString &key, const QStringList &value);

    // Called on the event loop once a file that could not be opened has been read after all: what was
    // read from the store before then were defaults.
    void whenReadAgain(std::function<void()> handler);

    QString path() const { return path_; }
    void setFailWrites(bool fail) { failWrites_ = fail; }

    // The process-wide store, opened on first use in the application's data folder.
    static Preferences &instance();
    // Tests only; nullptr brings back the default store.
    static void setInstance(Preferences *preferences);
    // Where the store's notices go (the client log, in the application); nullptr: the debug output.
    static void setNoticeLog(void (*log)(const QString &message));

private:
    // What a change replaced, to take it back when its file could not be written.
    struct Undo {
        std::string key;
        std::optional<nlohmann::json> old;
    };

    enum class FileRead { Read, Missing, Unopened };
    FileRead read();
    bool readAgainIfUnopened();
    void readAgainIfDue() const;
    void scheduleReadAgain();
    const nlohmann::json *find(const QString &key) const;
    bool put(const QString &key, nlohmann::json value);
    Undo change(std::string key, nlohmann::json value);
    void undo(Undo &undo);
    bool save(const nlohmann::json &values);
    bool readyToWrite();
    // Where an unreadable file is kept for the user before it is written over.
    QString keptAsidePath() const { return path_ + QStringLiteral(".bad"); }
    void serialise(const nlohmann::json &values);
    static bool writeFile(const QString &path, const std::string &text);

    QString path_;
    nlohmann::json values_ = nlohmann::json::object();
    // The file's text, kept between writes: a fresh buffer of its size costs more than filling it.
    std::string text_;
    // Each stored key's line of that text, made again only when its value changes: writing one setting
    // must not serialise the thousands of managed servers again.
    std::map<std::string, std::string, std::less<>> lines_;
    bool failWrites_ = false;
    bool keepAside_ = false;       // the file is to be copied aside before it is written over
    bool keepAsideFailed_ = false; // that copy failed once (said once)
    QByteArray asRead_;            // the file's bytes, while they are to be copied aside
    bool unopened_ = false;      // the file was there but could not be opened
    std::chrono::steady_clock::time_point lastTry_{};
    std::vector<std::function<void()>> readAgainHandlers_;
    // Lives as long as this object, also when it is copied or assigned to: the retry timer holds its
    // address and looks at this first.
    struct Alive {
        std::shared_ptr<bool> token = std::make_shared<bool>(true);
        Alive() = default;
        Alive(const Alive &) : Alive() {}
        Alive &operator=(const Alive &) { return *this; }
    } alive_;
};

// A change that is in effect at once while its file is written on a worker thread. finish() waits for
// the file and, when it could not be written, takes the change back, as the plain setters do. Until
// finish() (or the destructor) nothing else may read or change the store.
class Preferences::PendingWrite {
public:
    PendingWrite(const PendingWrite &) = delete;
    PendingWrite &operator=(const PendingWrite &) = delete;
    ~PendingWrite() { finish(); }

    // False when the change could not be written; it is then taken back.
    bool finish();

private:
    friend class Preferences;
    PendingWrite(Preferences &store, std::string key, nlohmann::json value);

    Preferences &store_;
    std::optional<Undo> undo_;
    std::future<bool> written_;
    bool ok_ = true;
};
