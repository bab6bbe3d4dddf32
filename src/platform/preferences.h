#pragma once

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>

// A stored value of another kind than the one asked for.
class PreferencesTypeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The per-user preferences store: texts, booleans, integers, reals and text lists under string keys,
// kept in one JSON file that is rewritten atomically after every change. Without a path it lives in
// memory only (tests), and writes can be made to fail.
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

    QString path() const { return path_; }
    void setFailWrites(bool fail) { failWrites_ = fail; }

    // The process-wide store, opened on first use in the application's data folder.
    static Preferences &instance();
    // Tests only; nullptr brings back the default store.
    static void setInstance(Preferences *preferences);

private:
    const nlohmann::json *find(const QString &key) const;
    bool put(const QString &key, nlohmann::json value);
    bool save(const nlohmann::json &values);

    QString path_;
    nlohmann::json values_ = nlohmann::json::object();
    bool failWrites_ = false;
};
