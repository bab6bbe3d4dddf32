#pragma once

#include "services/http/backend_error.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// The category of a support ticket.
enum class SupportType { connection, billing, other };

// The word the back end files the ticket under, and the prefix of its subject.
QString supportCategory(SupportType type);
QString supportSubjectPrefix(SupportType type);

// The diagnostic context sent with a ticket.
struct SupportContext {
    std::optional<QString> appVersion;
    QString platform = QStringLiteral("windows");
    QString tunnelState;
    std::optional<QString> activeServer;
    std::optional<QString> activeStrategy;
    std::optional<QString> transport;
    std::optional<QString> email;
    std::optional<QString> plan;

    // "platform" always; every other key only when present and not empty.
    nlohmann::ordered_json toMap() const;
};

struct SupportSubmitResult {
    bool ok = false;
    std::optional<qint64> number;
};

struct SupportTicketSummary {
    QString id;
    qint64 number = 0;
    QString subject;
    QString status = QStringLiteral("open");
    std::optional<QDateTime> updatedAt;

    static SupportTicketSummary fromJson(const nlohmann::json &object);
};

struct SupportTicketMessage {
    QString authorType = QStringLiteral("operator");
    QString body;
    std::optional<QDateTime> createdAt;

    bool isUser() const { return authorType == QLatin1String("user"); }
    bool isSystem() const { return authorType == QLatin1String("system"); }

    static SupportTicketMessage fromJson(const nlohmann::json &object);
};

struct SupportTicketThread {
    SupportTicketSummary ticket;
    QList<SupportTicketMessage> messages;

    bool isClosed() const { return ticket.status == QLatin1String("closed"); }

    static SupportTicketThread fromJson(const nlohmann::json &reply);
};

// No server address or no session: nothing was sent.
class SupportNotLoggedIn : public BackendError {
public:
    SupportNotLoggedIn() : BackendError(QStringLiteral("not_logged_in")) {}
};

// The back end answered with a status other than 2xx and 401.
class SupportHttpError : public BackendError {
public:
    explicit SupportHttpError(int code_) : BackendError(QStringLiteral("http_%1").arg(code_)), code(code_) {}
    int code;
};
