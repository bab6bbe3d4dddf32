/*
 * Turns back-end replies into session and sign-in records, checking each value before a record is
 * returned. Relative lifetimes become absolute times here, using the shared clock, so a session's
 * expiry counts from the moment its reply is read. A reply that breaks a rule throws, and no
 * half-filled record gets out.
 */
#include "session_records.h"

#include "services/http/backend_error.h"
#include "services/http/json_reader.h"

#include "platform/clock.h"

#include <algorithm>

using namespace jsonread;

Session Session::fromJson(const nlohmann::json &reply)
{
    constexpr qint64 kDefaultLifetime = 900;
    constexpr qint64 kMaxLifetime = qint64(10) * 366 * 24 * 3600;
    const json &o = object(reply);
    qint64 seconds = kDefaultLifetime;
    const json *expiresIn = find(o, "expires_in");
    // A lifetime of 3600 gives now plus one hour and -5 is raised to 0, which expires at once. A
    // text such as "3600" is not a number, so the 900 s default stays.
    if (expiresIn && expiresIn->is_number())
        seconds = std::clamp(whole(o, "expires_in"), qint64(0), kMaxLifetime);
    Session s;
    s.accessToken = requiredText(o, "access_token");
    s.refreshToken = requiredText(o, "refresh_token");
    s.expiresAt = Clock::instance().nowUtc().addSecs(seconds).toLocalTime();
    return s;
}

PassphraseSignupResult PassphraseSignupResult::fromJson(const nlohmann::json &reply)
{
    const json &o = object(reply);
    // The session's tokens sit in the same object as the account number, not in a nested one, so
    // the whole reply is passed on.
    return {Session::fromJson(o), requiredText(o, "account_number"), requiredText(o, "passphrase")};
}

QString toString(QrPollStatus status)
{
    switch (status) {
    case QrPollStatus::pending:
        return QStringLiteral("QrPollStatus.pending");
    case QrPollStatus::approved:
        return QStringLiteral("QrPollStatus.approved");
    case QrPollStatus::expired:
        return QStringLiteral("QrPollStatus.expired");
    case QrPollStatus::rejected:
        return QStringLiteral("QrPollStatus.rejected");
    }
    // Reached only by a value outside the enumerators; the switch has no default, so compilers can
    // warn when a new status is not handled.
    return {};
}

QrLoginStart QrLoginStart::fromJson(const nlohmann::json &reply)
{
    const json &o = object(reply);
    QrLoginStart s;
    s.nonce = requiredText(o, "nonce");
    // The stamp is absolute seconds, unlike the session's relative lifetime: 253402300799 is the
    // last second of year 9999 and passes, one more is rejected.
    s.expiresAt = QDateTime::fromSecsSinceEpoch(requiredWhole(o, "expires_at"), Qt::UTC);
    // Differences with the clock overflow far out; no expiry is later than what a stamp can write.
    if (!s.expiresAt.isValid() || s.expiresAt.date().year() < 1 || s.expiresAt.date().year() > 9999)
        throw FormatError(QStringLiteral("\"expires_at\" is out of range"));
    optNumber(o, "ttl_seconds"); // accepted, not kept
    return s;
}

WebHandoff WebHandoff::fromJson(const nlohmann::json &reply)
{
    const json &o = object(reply);
    const QString text = requiredText(o, "handoff_url");
    if (!find(o, "ttl_seconds")) throw TypeError(QStringLiteral("required key \"ttl_seconds\" is missing"));
    optNumber(o, "ttl_seconds");
    // Strict mode reports malformed text as invalid, where Qt's tolerant default would try to
    // repair it.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid()) throw FormatError(QStringLiteral("\"handoff_url\" is not a URL"));
    return {url};
}
