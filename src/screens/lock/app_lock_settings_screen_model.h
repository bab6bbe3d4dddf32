#pragma once

#include "l10n/app_localizations.h"
#include "services/lock/lock_provider.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqml.h>

// The app-lock page's logic: what the lock object says, and the steps of switching the lock on,
// changing the PIN and switching it off. Outcomes, and settings that could not be stored, are reported
// through `message`.
class AppLockSettingsScreenModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(LockProvider *lock READ lock WRITE setLock NOTIFY changed)
    Q_PROPERTY(bool hasPin READ hasPin NOTIFY changed)
    Q_PROPERTY(bool biometricEnabled READ biometricEnabled NOTIFY changed)
    Q_PROPERTY(bool requireBiometricOnConnect READ requireBiometricOnConnect NOTIFY changed)
    Q_PROPERTY(int policy READ policy NOTIFY changed)
    Q_PROPERTY(QString policyLabel READ policyLabel NOTIFY changed)
    Q_PROPERTY(QStringList policyLabels READ policyLabels NOTIFY changed)
public:
    explicit AppLockSettingsScreenModel(QObject *parent = nullptr);

    LockProvider *lock() const { return lock_; }
    void setLock(LockProvider *lock);

    bool hasPin() const { return lock_ && lock_->hasPin(); }
    bool biometricEnabled() const { return lock_ && lock_->biometricEnabled(); }
    bool requireBiometricOnConnect() const { return lock_ && lock_->requireBiometricOnConnect(); }
    int policy() const { return static_cast<int>(lock_ ? lock_->policy() : LockPolicy::immediate); }
    QString policyLabel() const;
    // The five policies' labels, in the order of LockPolicy.
    QStringList policyLabels() const;

    // The PIN the setup page closed with: stored, then reported ("App lock enabled", or "PIN updated"
    // when `changing`).
    Q_INVOKABLE void storePin(const QString &pin, bool changing);
    // After the user confirmed: the PIN goes, and with it biometric unlock.
    Q_INVOKABLE void disableLock();
    Q_INVOKABLE void setBiometricEnabled(bool enabled);
    Q_INVOKABLE void setRequireBiometricOnConnect(bool required);
    Q_INVOKABLE void choosePolicy(int policy);

    static QString policyLabelFor(LockPolicy policy, const AppLocalizations &texts);
    static constexpr int kMessageMs = 2000;

signals:
    void changed();
    void message(const QString &text, int durationMs);

private:
    QCoro::Task<> runStorePin(QString pin, bool changing);
    // Awaits a change of the lock object; one it could not store is reported.
    QCoro::Task<> store(QCoro::Task<> change);

    QPointer<LockProvider> lock_;
    QMetaObject::Connection watch_;
};
