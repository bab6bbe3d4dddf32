#pragma once

#include "services/account/account_provider.h"
#include "services/lock/lock_provider.h"
#include "services/tunnel/tunnel_provider.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QtQml/qqml.h>

#include <optional>

// The PIN pad's logic. It never navigates: a right PIN or a verification unlocks inside the lock
// object, and the gate then shows the main screen; the forgotten-PIN sign-out clears the session,
// and the gate shows the sign-in screen.
//
// The typed digits stay here; only their number is shown.
class PinLockScreenModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(LockProvider *lock READ lock WRITE setLock NOTIFY changed)
    Q_PROPERTY(AccountProvider *account READ account WRITE setAccount NOTIFY changed)
    Q_PROPERTY(TunnelProvider *tunnel READ tunnel WRITE setTunnel NOTIFY changed)
    Q_PROPERTY(int digitCount READ digitCount NOTIFY padChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY padChanged)
    Q_PROPERTY(bool shaking READ shaking NOTIFY padChanged)
    Q_PROPERTY(QString error READ error NOTIFY padChanged)
    Q_PROPERTY(QString countText READ countText NOTIFY padChanged)
    // The last check could not read the store: the message says why, and Retry is offered.
    Q_PROPERTY(bool storeUnreadable READ storeUnreadable NOTIFY padChanged)
    Q_PROPERTY(bool biometricEnabled READ biometricEnabled NOTIFY changed)
public:
    explicit PinLockScreenModel(QObject *parent = nullptr);

    LockProvider *lock() const { return lock_; }
    void setLock(LockProvider *lock);
    AccountProvider *account() const { return account_; }
    void setAccount(AccountProvider *account);
    TunnelProvider *tunnel() const { return tunnel_; }
    void setTunnel(TunnelProvider *tunnel);

    int digitCount() const { return int(digits_.size()); }
    bool busy() const { return busy_; }
    bool shaking() const { return shaking_; }
    QString error() const;
    // How many of the six places are typed ("3 of 6"), for a screen reader; never which digits.
    QString countText() const;
    bool biometricEnabled() const { return lock_ && lock_->biometricEnabled(); }
    bool storeUnreadable() const { return storeFault_.has_value(); }

    Q_INVOKABLE void typeDigit(int digit);
    Q_INVOKABLE void backspace();
    // A key typed on the screen (Qt::Key): a digit, from the row or the keypad, as its pad key, and
    // Backspace as the pad's. Whether the key was one of them.
    Q_INVOKABLE bool pressKey(int key);
    // The one automatic verification of this screen, right after its first frame.
    Q_INVOKABLE void attemptBiometricOnce();
    // The fingerprint key: a new verification on every press.
    Q_INVOKABLE void verifyWithBiometric();
    // After the user confirmed the forgotten-PIN dialog.
    Q_INVOKABLE void signOutAndReset();
    // Retry after an unreadable store: asks it to unlock; the next PIN typed is checked afresh.
    Q_INVOKABLE void retryStore();

    static constexpr int kMaxDigits = 6;
    static constexpr int kMinDigits = 4;
    static constexpr int kShakeMs = 350;

signals:
    // The lock, the account, the tunnel, and biometricEnabled (what the lock says).
    void changed();
    // The pad: the digits typed, the check, the wrong-PIN message and its shake.
    void padChanged();

private:
    void maybeSubmit();
    QCoro::Task<> check(QString candidate);
    void settle(LockProvider::PinCheck result, const QString &candidate);
    QCoro::Task<> verify();
    QCoro::Task<> signOut();

    QPointer<LockProvider> lock_;
    QPointer<AccountProvider> account_;
    QPointer<TunnelProvider> tunnel_;
    QMetaObject::Connection watch_;
    QString digits_;
    bool busy_ = false;
    bool shaking_ = false;
    bool wrongPin_ = false;
    bool biometricAttempted_ = false;
    // Why the last check made no attempt: the store was locked, or silent.
    std::optional<LockProvider::PinCheck> storeFault_;
    // Each check's number; a check the time limit ended no longer changes the pad when it answers.
    int attempt_ = 0;
    QTimer shakeTimer_;
    QTimer checkLimit_;
};
