#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <nlohmann/json.hpp>

#include <deque>
#include <optional>

// The development back end's data: accounts and everything that hangs off them. Plain data; the
// routes change it, DevBackend tells open event streams about changes.

struct DevSession {
    QString id;
    QString accountId;
    QString accessToken;
    QString refreshToken;
    QString deviceLabel;
    QString deviceId; // the client's hardware id, "" when unknown
    QString ipAddress;
    QString userAgent;
    QDateTime createdAt;
    QDateTime lastUsedAt;
    QDateTime accessExpiresAt;
    QDateTime expiresAt;
};

struct DevDevice {
    QString id;
    QString hardwareId;
    QString name;
    QDateTime createdAt;
    QDateTime lastSeen;
};

struct DevSubscription {
    QString id;
    QString planCode;
    QString status;
    QDateTime startAt;
    QDateTime endAt;
    bool autoRenew = true;
    int cycleMonths = 1;
    std::optional<QDateTime> cancelledAt;
};

struct DevPayment {
    QString id;
    QString subscriptionId;
    QString provider;
    qint64 amountCents = 0;
    QString currency;
    QString status;
    QDateTime createdAt;
};

struct DevTicketMessage {
    QString id;
    QString authorType; // "user", "operator", "system"
    QString body;
    QDateTime createdAt;
    bool readByUser = true;
};

struct DevTicket {
    QString id;
    int number = 0;
    QString subject;
    QString category;
    QString status = QStringLiteral("open");
    QDateTime createdAt;
    QDateTime updatedAt;
    QList<DevTicketMessage> messages;
    nlohmann::ordered_json context;
    QString logs;
};

struct DevAccount {
    QString id;
    QString accountNumber;
    QString email;
    QString password;
    QString passphrase;
    QString oauthProvider;
    QString plan = QStringLiteral("free");
    bool emailVerified = false;
    bool isTrial = false;
    std::optional<QDateTime> trialEndsAt;
    QDateTime createdAt;
    QString referralCode;
    QString referredBy; // account id
    QString tunnelUserId;
    QString tunnelPsk;
    int maxDevices = 5;
    int configVersion = 1;
    QDateTime configIssuedAt;
    nlohmann::ordered_json policy;
    QList<DevDevice> devices;
    QList<DevSubscription> subscriptions;
    QList<DevPayment> payments;
    QList<DevTicket> tickets;
    QSet<QString> usedPromos;
    QSet<QString> dismissedAnnouncements;
};

struct DevNode {
    QString id;
    QString host; // "name:port"
    QString hostname;
    QString country;
    QString city;
    QString region;
    QString jurisdiction;
    int score = 0;
};

struct DevQrLogin {
    QString nonce;
    QDateTime expiresAt;
    QString approvedAccountId{}; // empty while pending
    bool rejected = false;
    bool consumed = false;
};

struct DevPromo {
    int benefitDays = 0;
    bool expired = false;
};

struct DevAnnouncement {
    QString id;
    QString style;
    QHash<QString, std::pair<QString, QString>> texts; // language -> (title, body)
    QString ctaUrl;
    QString ctaLabel;
    bool dismissible = true;
};

class DevState {
public:
    DevState();

    std::deque<DevAccount> accounts; // stable addresses
    QList<DevSession> sessions;
    QList<DevNode> nodes;
    QHash<QString, DevQrLogin> qrLogins;
    QHash<QString, DevPromo> promos;
    QList<DevAnnouncement> announcements;
    QList<nlohmann::ordered_json> clientErrors;
    nlohmann::ordered_json branding;
    nlohmann::ordered_json updates; // platform -> update info
    int accessTokenLifetimeSeconds = 900;
    int refreshTokenLifetimeDays = 30;
    int qrLifetimeSeconds = 120;
    int nextTicketNumber = 1001;

    // Demo accounts and content; returns the printable credentials.
    QStringList seedDemo();

    // The accounts and sessions, as kept in a state file.
    nlohmann::ordered_json savedJson() const;
    // Takes the accounts and sessions from savedJson()'s form; "" on success, else what was wrong.
    QString restore(const nlohmann::ordered_json &saved);
    // The same through a file; "" on success, else what went wrong.
    QString load(const QString &path);
    QString save(const QString &path) const;

    DevAccount *accountById(const QString &id);
    DevAccount *accountByEmail(const QString &email);
    DevAccount *accountByNumber(const QString &number);
    DevAccount *accountByReferralCode(const QString &code);
    DevAccount &createAccount();

    // A valid (unexpired) session by its access token.
    DevSession *sessionByAccessToken(const QString &token);
    DevSession &issueSession(DevAccount &account, const QString &deviceLabel, const QString &deviceId,
                             const QString &ip, const QString &userAgent);
    // Rotates the refresh token: the old one stops working.
    DevSession *rotate(const QString &refreshToken);
    void revokeByRefreshToken(const QString &refreshToken);

    // Registers the signing-in device; false when the account has no room for another.
    bool registerDevice(DevAccount &account, const QString &hardwareId, const QString &name);

    nlohmann::ordered_json configFor(const DevAccount &account,
                                     const QHash<QString, QString> &location) const;
    QString configEtag(const DevAccount &account, const QByteArray &query) const;
    // Bumps the configuration's version and issue time.
    void touchConfig(DevAccount &account);

    static QString randomToken(const char *prefix, int bytes = 24);
    static QString generatePassphrase();
    static QString iso(const QDateTime &t);
    static QDateTime now();
};
