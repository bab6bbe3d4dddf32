/*
 * Lists the account's sign-in sessions, ends one on request and handles the page's part of a QR
 * sign-in. Fetched sessions are kept beside their rows, so a language change needs no new fetch.
 * refresh() applies its result only while its ticket is current, and revokeSession() reports the
 * outcome and then refreshes either way. For a QR sign-in, scanned() passes a valid nonce on by
 * signal, and approvalAnswered() later reports success and reloads the list.
 */
#include "screens/account/sessions_screen_model.h"

#include "platform/clock.h"
#include "screens/common/screen_texts.h"
#include "screens/qr/qr_scan.h"
#include "util/relative_time.h"

#include <QUrl>

SessionsScreenModel::SessionsScreenModel(QObject *parent)
    : AccountRecordsPage({"id", "title", "userAgent", "detail", "icon"}, parent)
{
    followCatalogue(this, [this] {
        rebuildRows();
        emit loadChanged();
        emit revokingChanged();
    });
}

SessionsScreenModel::~SessionsScreenModel() = default;

// The first table entry found in the lowercased text wins. "Linux; Android 14" contains two of the
// names and gets the Android phone icon. Browsers on iPhone and iPad also say "like Mac OS X", so
// "mac" has to stay below "iphone" and "ipad". A text with no match, the empty one included, gets
// the general icon.
QString SessionsScreenModel::platformIcon(const QString &userAgent)
{
    // The order matters: "android" before "linux", "ios" before "ipad".
    static const std::pair<QLatin1String, QLatin1String> table[] = {
        {QLatin1String("android"), QLatin1String("phone_android")},
        {QLatin1String("iphone"), QLatin1String("phone_iphone")},
        {QLatin1String("ios"), QLatin1String("phone_iphone")},
        {QLatin1String("ipad"), QLatin1String("tablet_mac")},
        {QLatin1String("mac"), QLatin1String("laptop_mac")},
        {QLatin1String("windows"), QLatin1String("laptop_windows")},
        {QLatin1String("linux"), QLatin1String("laptop_chromebook")},
    };
    const QString lower = userAgent.toLower();
    for (const auto &[part, icon] : table) {
        if (lower.contains(part)) return icon;
    }
    return QStringLiteral("devices");
}

QVariantMap SessionsScreenModel::row(const DeviceSession &session, const QDateTime &now,
                                     const AppLocalizations &texts)
{
    QStringList detail;
    if (!session.ipAddress.isEmpty()) detail.append(session.ipAddress);
    // A session with no recorded use shows the age of its creation. Without an address this is the
    // only part, and no separator appears.
    detail.append(relativeTime(session.lastUsedAt.value_or(session.createdAt), now, texts));
    return {{QStringLiteral("id"), session.id},
            {QStringLiteral("title"),
             session.deviceLabel.isEmpty() ? texts.sessionUnknown() : session.deviceLabel},
            {QStringLiteral("userAgent"), session.userAgent},
            {QStringLiteral("detail"), shownText(detail.join(QStringLiteral(" · ")))},
            {QStringLiteral("icon"), platformIcon(session.userAgent)}};
}

void SessionsScreenModel::rebuildRows()
{
    const AppLocalizations texts = screenCatalogue();
    // One reading serves all rows, so their ages agree with each other.
    const QDateTime now = Clock::instance().nowUtc();
    QList<QVariantMap> rows;
    for (const DeviceSession &session : std::as_const(sessions_))
        rows.append(row(session, now, texts));
    rows_.setRows(std::move(rows));
}

QCoro::Task<> SessionsScreenModel::refresh()
{
    const LatestLoad::Ticket ticket = load_.begin();
    const QPointer<AccountData> account = accountData_;
    emit loadChanged();

    QList<DeviceSession> sessions;
    std::exception_ptr failure;
    if (account) {
        try {
            QCoro::Task<QList<DeviceSession>> fetch = account->fetchSessions();
            sessions = co_await fetch;
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // A newer fetch owns the page now.
    if (!ticket.current()) co_return;
    load_.end();
    // Empty after a failure, so old sessions are not shown beside the error text.
    sessions_ = sessions;
    failure_.reset();
    if (failure) failure_ = loadFailureText(failure, screenCatalogue());
    rebuildRows();
    emit loadChanged();
}

void SessionsScreenModel::revoke(const QString &sessionId)
{
    revokeSession(sessionId); // runs on by itself; it never fails
}

// Taken by value, because the id must outlast the call that started this coroutine.
QCoro::Task<> SessionsScreenModel::revokeSession(QString sessionId)
{
    const QPointer<SessionsScreenModel> self(this);
    const QPointer<AccountData> account = accountData_;
    // Only one session is ended at a time; a further call is ignored until revokingId_ is empty
    // again.
    if (!account || !revokingId_.isEmpty()) co_return;
    revokingId_ = sessionId;
    emit revokingChanged();
    QCoro::Task<bool> ending = account->revokeSession(sessionId);
    const bool ended = co_await ending;
    // The page may have been destroyed during the wait, and its members and signals are out of
    // reach then.
    if (!self) co_return;
    revokingId_.clear();
    emit revokingChanged();
    const AppLocalizations texts = screenCatalogue();
    emit message(ended ? texts.sessionRevokeSuccess() : texts.sessionRevokeFailed());
    QCoro::Task<> again = refresh();
    co_await again;
}

void SessionsScreenModel::scanned(const QVariant &text)
{
    const QString scannedText = text.isNull() ? QString() : text.toString();
    // A scan that brought no text, such as a null value, ends silently. Text that is not a sign-in
    // code does get a message.
    if (scannedText.isEmpty()) return;
    const std::optional<QString> nonce = parseQrLoginNonce(scannedText);
    if (!nonce) {
        emit message(screenCatalogue().qrLoginRejectedTitle());
        return;
    }
    emit approvalRequested(*nonce);
}

void SessionsScreenModel::approvalAnswered(const QVariant &approved)
{
    // The type is checked first because toBool() also converts other values: the string "true"
    // would otherwise count as approval. An answer without a value is ignored in the same way.
    if (approved.typeId() != QMetaType::Bool || !approved.toBool()) return;
    emit message(screenCatalogue().qrApproveSuccess());
    // Fetches the list again, since the approved sign-in may have added a session.
    reload();
}
