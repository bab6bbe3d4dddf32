#pragma once

#include <QDateTime>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// The older file copy of the session, "session.json" in the application's data folder. It is only
// read (to migrate it) and deleted; the store keeps no state.
class SessionFileStore {
public:
    struct Record {
        QString accessToken;
        std::optional<QDateTime> expiresAt;
        QString refreshToken;
    };

    // `folder` empty means the application's data folder.
    explicit SessionFileStore(QString folder = {});

    QString filePath() const;
    // Absent when the file is missing or unreadable, is not a JSON object, has a member of another
    // kind than text, or lacks either token.
    QCoro::Task<std::optional<Record>> read() const;
    // Removes the file when it exists; failures are ignored.
    QCoro::Task<> remove() const;

    // The stored form of an expiry: local time without a zone designator, with milliseconds, and
    // microseconds when they are not zero.
    static QString formatExpiry(const QDateTime &at);
    static std::optional<QDateTime> parseExpiry(const QString &text);

private:
    QString folder_;
};
