#pragma once

#include "platform/app_lifecycle.h"
#include "services/tunnel/tunnel_config.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>
#include <stdexcept>

class AccountProvider;
class TunnelProvider;

// A configuration document whose values are of other kinds than the binder reads.
class ConfigDocumentError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Puts the account's servers into the tunnel provider while a session is shown. The root gate
// creates one beside the main screen (after sign-in, at start with a stored session) and keeps it
// while the lock screen hides the window, so the account is still checked behind the lock; it goes
// when the session does.
//
// It keeps the account's configuration current (a refresh every few minutes and on every resume, the
// event stream while the application is in front) and applies each new document as the tunnel
// provider's managed configurations, spending the provider's one automatic connect of the run.
class AccountConfigBinder : public QObject {
    Q_OBJECT
public:
    AccountConfigBinder(AccountProvider &account, TunnelProvider &tunnel,
                        AppLifecycle &lifecycle = AppLifecycle::instance(), QObject *parent = nullptr);
    ~AccountConfigBinder() override;

    // The managed configurations a document describes, in node order. Throws ConfigDocumentError.
    static QList<TunnelConfig> toTunnelConfigs(const nlohmann::json &document);
    // "issued_at|expires_at|hosts", the hosts sorted, so reordered nodes give the same tag. Throws
    // ConfigDocumentError.
    static QString tagFor(const nlohmann::json &document);

    bool applying() const { return applying_; }
    const std::optional<QString> &lastAppliedTag() const { return lastAppliedTag_; }

private:
    QCoro::Task<> applyIfReady();
    void applyDetached();
    void afterFirstFrame();
    void onLifecycle(AppLifecycleState state);
    // Starts refreshConfig unless one the binder started is still running. A throttled start (the
    // one made for a missing document, which every notification would repeat) also waits out the
    // shortest interval between fetches.
    void startFetch(bool throttled);
    void restartTimer();
    // The account is signed in under the session this binder serves, and no sign-out is under way.
    bool sessionCurrent();

    QPointer<AccountProvider> account_;
    QPointer<TunnelProvider> tunnel_;
    QTimer refreshTimer_;
    // When the last fetch started, on Clock's monotonic time: nothing fires when the interval ends.
    std::optional<std::chrono::steady_clock::time_point> lastFetchAt_;
    QTimer syncRetry_;
    std::optional<QString> lastAppliedTag_;
    std::optional<QString> failedTag_;
    // The document's reading, for the account's config revision it was made from: the tunnel notifies
    // every second while connected, and an unchanged document is not read again each time.
    struct Reading {
        quint64 revision = 0;
        QList<TunnelConfig> records;
        QString tag;
    };
    std::optional<Reading> reading_;
    // The session epoch of the first session seen; a binder never applies under another one.
    std::optional<quint64> sessionEpoch_;
    bool applying_ = false;
    bool fetchInFlight_ = false;
};
