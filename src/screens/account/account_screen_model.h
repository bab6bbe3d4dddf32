#pragma once

#include "l10n/app_localizations.h"
#include "services/account/account_provider.h"
#include "services/lock/lock_provider.h"
#include "services/tunnel/tunnel_provider.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqml.h>

#include <qcoro/qcorotask.h>

// The Account destination: who is signed in, the unread-ticket badge and the actions card (sync now,
// lock now, sign out) with its two busy flags. Everything else comes from the account, support and
// lock objects as they notify.
class AccountScreenModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AccountProvider *account READ account WRITE setAccount NOTIFY changed)
    // The support object, reached by its meta-object (unreadCount, changed(), startRefresh()).
    Q_PROPERTY(QObject *support READ support WRITE setSupport NOTIFY changed)
    Q_PROPERTY(LockProvider *lock READ lock WRITE setLock NOTIFY changed)
    Q_PROPERTY(TunnelProvider *tunnel READ tunnel WRITE setTunnel NOTIFY changed)
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY profileChanged)
    Q_PROPERTY(QString title READ title NOTIFY profileChanged)
    Q_PROPERTY(QString plan READ plan NOTIFY profileChanged)
    Q_PROPERTY(QString deviceCountText READ deviceCountText NOTIFY profileChanged)
    Q_PROPERTY(QString accountNumber READ accountNumber NOTIFY profileChanged)
    Q_PROPERTY(bool showLoginMethods READ showLoginMethods NOTIFY profileChanged)
    Q_PROPERTY(QString methodsSummary READ methodsSummary NOTIFY profileChanged)
    Q_PROPERTY(QString ticketsBadge READ ticketsBadge NOTIFY ticketsChanged)
    Q_PROPERTY(bool showLockRow READ showLockRow NOTIFY lockChanged)
    Q_PROPERTY(bool syncing READ syncing NOTIFY busyChanged)
    Q_PROPERTY(bool signingOut READ signingOut NOTIFY busyChanged)
public:
    explicit AccountScreenModel(QObject *parent = nullptr);

    AccountProvider *account() const { return account_; }
    void setAccount(AccountProvider *account);
    QObject *support() const { return support_; }
    void setSupport(QObject *support);
    LockProvider *lock() const { return lock_; }
    void setLock(LockProvider *lock);
    TunnelProvider *tunnel() const { return tunnel_; }
    void setTunnel(TunnelProvider *tunnel) { tunnel_ = tunnel; }

    bool signedIn() const { return account_ && account_->session().has_value(); }
    QString title() const;
    QString plan() const;
    QString deviceCountText() const;
    QString accountNumber() const;
    bool showLoginMethods() const;
    QString methodsSummary() const;
    QString ticketsBadge() const;
    bool showLockRow() const { return lock_ && lock_->loaded() && lock_->hasPin(); }
    bool syncing() const { return syncing_; }
    bool signingOut() const { return signingOut_; }

    // Fetches the account configuration now; a second tap while one runs does nothing.
    Q_INVOKABLE void sync();
    Q_INVOKABLE void lockNow();
    // The confirmed sign-out. The PIN and the lock settings stay: no lock object is handed on.
    Q_INVOKABLE void signOut();
    Q_INVOKABLE void copyAccountNumber();
    // The tickets page was closed: the badge follows what the user has read.
    Q_INVOKABLE void ticketsClosed();

    static QString summariseMethods(const MeResponse &me, const AppLocalizations &texts);
    // "" hides the badge.
    static QString badgeText(int count);

signals:
    // The account, support, lock and tunnel objects set from QML.
    void changed();
    // Who is signed in and the record's values.
    void profileChanged();
    void ticketsChanged();
    void lockChanged();
    // The sync and the sign-out under way.
    void busyChanged();
    // The sign-out ran to its end while the tab was still shown.
    void signedOut();

private:
    QCoro::Task<> runSync();
    QCoro::Task<> runSignOut();
    template <typename Provider>
    void watch(QPointer<Provider> &slot, Provider *provider, void (AccountScreenModel::*notify)());

    QPointer<AccountProvider> account_;
    QPointer<QObject> support_;
    QPointer<LockProvider> lock_;
    QPointer<TunnelProvider> tunnel_;
    bool syncing_ = false;
    bool signingOut_ = false;
};
