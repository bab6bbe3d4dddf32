#pragma once

#include "lock_policy.h"
#include "platform/app_lifecycle.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

class Preferences;
class SecureStore;
class UserVerifier;

// How the verification before a connect ended. `unavailable`: the system cannot verify the user now
// (no verifier, none enrolled, a policy); the user did not cancel anything.
enum class ConnectVerification { verified, refused, unavailable };

// The app lock: a PIN of 4 to 6 digits keeps the window behind the PIN screen; the system's user
// verification may open it instead, and may be asked for before each connect.
class LockProvider : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
    Q_PROPERTY(bool hasPin READ hasPin NOTIFY changed)
    Q_PROPERTY(bool biometricEnabled READ biometricEnabled NOTIFY changed)
    Q_PROPERTY(LockPolicy policy READ policy NOTIFY changed)
    Q_PROPERTY(bool locked READ locked NOTIFY changed)
    Q_PROPERTY(bool requireBiometricOnConnect READ requireBiometricOnConnect NOTIFY changed)
public:
    // What a PIN check found. Only a PIN the store read and refused is wrong; a store that could not
    // be read makes no attempt of it.
    enum class PinCheck { opened, wrong, storeLocked, storeSilent };
    Q_ENUM(PinCheck)

    LockProvider(Preferences &preferences, SecureStore &secureStore, UserVerifier &verifier,
                 AppLifecycle &lifecycle, QObject *parent = nullptr);

    bool loaded() const { return loaded_; }
    bool hasPin() const { return hasPin_; }
    // Off while there is no PIN, whatever is stored.
    bool biometricEnabled() const { return hasPin_ && biometricEnabled_; }
    LockPolicy policy() const { return policy_; }
    bool locked() const { return locked_; }
    bool requireBiometricOnConnect() const { return requireBiometricOnConnect_; }

    QCoro::Task<> load();
    // Reads the stored PIN again when it could not be read at load (the store answers now, say).
    Q_INVOKABLE void recheckPin();
    QCoro::Task<bool> setPin(QString pin);
    QCoro::Task<PinCheck> checkPin(QString pin);
    // True only when the PIN opened the lock.
    QCoro::Task<bool> tryUnlockWithPin(QString pin);
    // Asks the store to unlock (it may prompt); the next check reads it again.
    Q_INVOKABLE void askStoreToUnlock();
    QCoro::Task<bool> tryUnlockWithBiometric(QString reason);
    QCoro::Task<bool> biometricAvailable();
    // Prompts only when the system can verify the user; a prompt that fails while verification has
    // gone meanwhile also counts as unavailable.
    QCoro::Task<ConnectVerification> authenticateForConnect(QString reason);
    QCoro::Task<> setBiometricEnabled(bool enabled);
    QCoro::Task<> setRequireBiometricOnConnect(bool required);
    QCoro::Task<> setPolicy(LockPolicy policy);
    void lockNow();
    QCoro::Task<> reset();

    static bool validPinFormat(const QString &pin);
    // 16 random bytes as padded base64url (24 characters).
    static QString newSalt();
    // SHA-256 of "salt:pin" as 64 lowercase hexadecimal digits.
    static QString hashPin(const QString &salt, const QString &pin);

signals:
    void changed();

private:
    QCoro::Task<bool> verify(QString reason);
    void onLifecycle(AppLifecycleState state);
    // The stored hash could not be read at load: reads it again. Without a stored PIN the lock
    // opens by itself; with one it stays as it is. False while the store stays unreadable.
    QCoro::Task<bool> recheckStoredPin();
    // The PIN state is unknown: read again the next time the store answers (an unlock elsewhere).
    void readPinOnAnswer();
    struct StoredPin {
        std::optional<QString> hash;
        std::optional<QString> salt;
    };
    // The hash, then the salt; a failed read throws.
    QCoro::Task<StoredPin> readStoredPin();
    // Sets hasPin from what the store holds and gives it; unreadable, the PIN counts as unknown.
    QCoro::Task<std::optional<StoredPin>> readBackPin();
    // The store was read: it holds a PIN or none.
    void settleTo(bool pinSet);
    // Writes the biometric switch's false when an earlier write of it was refused.
    void writeBiometricOff();

    Preferences &preferences_;
    SecureStore &secureStore_;
    UserVerifier &verifier_;
    AppLifecycle &lifecycle_;
    bool loaded_ = false;
    bool hasPin_ = false;
    bool biometricEnabled_ = false;
    LockPolicy policy_ = LockPolicy::immediate;
    bool locked_ = false;
    bool requireBiometricOnConnect_ = false;
    std::optional<std::chrono::system_clock::time_point> backgroundedAt_;
    bool observing_ = false;
    // The lock is closed only because the stored hash could not be read: there may be no PIN at all.
    bool pinUnknown_ = false;
    // Biometric unlock is off, but the preferences still hold it on.
    bool biometricOffUnwritten_ = false;
};
