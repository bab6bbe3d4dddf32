#pragma once

#include <QDateTime>
#include <QString>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <optional>

// A signed-in session. The expiry is computed when the reply is read.
struct Session {
    QString accessToken;
    QString refreshToken;
    QDateTime expiresAt;

    // "expires_in" (seconds, whole or real, cut toward zero, kept within 0 s..10 years); absent or of
    // another type: 900 s.
    static Session fromJson(const nlohmann::json &reply);
    bool operator==(const Session &) const = default;
};

struct PassphraseSignupResult {
    Session session;
    QString accountNumber;
    QString passphrase;

    static PassphraseSignupResult fromJson(const nlohmann::json &reply);
};

enum class QrPollStatus { pending, approved, expired, rejected };
QString toString(QrPollStatus status);

struct QrLoginStart {
    QString nonce;
    QDateTime expiresAt; // UTC

    static QrLoginStart fromJson(const nlohmann::json &reply);
};

struct QrLoginPoll {
    QrPollStatus status = QrPollStatus::pending;
    std::optional<Session> session; // only when approved

    static QrLoginPoll pending() { return {QrPollStatus::pending, std::nullopt}; }
    static QrLoginPoll approved(Session session) { return {QrPollStatus::approved, std::move(session)}; }
    static QrLoginPoll rejected() { return {QrPollStatus::rejected, std::nullopt}; }
    static QrLoginPoll expired() { return {QrPollStatus::expired, std::nullopt}; }
};

struct WebHandoff {
    QUrl handoffUrl;

    static WebHandoff fromJson(const nlohmann::json &reply);
};
