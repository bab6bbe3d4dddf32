#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <deque>
#include <optional>

// The operating system's user verification, as the app lock uses it. Every question may fail by
// throwing; callers count a failure as "no".
class UserVerifier {
public:
    virtual ~UserVerifier() = default;

    virtual QCoro::Task<bool> isDeviceSupported() = 0;
    virtual QCoro::Task<bool> canCheckBiometrics() = 0;
    // The enrolled biometric kinds; empty when none is set up.
    virtual QCoro::Task<QStringList> enrolledBiometrics() = 0;
    // One biometric-only prompt with the platform's own dialogs, kept alive across a trip to the
    // background and marked as a sensitive transaction.
    virtual QCoro::Task<bool> authenticate(QString reason) = 0;

    // The process-wide verifier of this platform.
    static UserVerifier &instance();
    // Tests only; nullptr brings back the platform's verifier.
    static void setInstance(UserVerifier *verifier);
};

// A host without user verification: nothing is supported and nothing prompts.
class UnavailableUserVerifier final : public UserVerifier {
public:
    QCoro::Task<bool> isDeviceSupported() override { co_return false; }
    QCoro::Task<bool> canCheckBiometrics() override { co_return false; }
    QCoro::Task<QStringList> enrolledBiometrics() override { co_return QStringList{}; }
    QCoro::Task<bool> authenticate(QString) override { co_return false; }
};

// Tests' verifier: scripted availability and prompt answers. An empty answer in the queue makes the
// prompt throw; with holdPrompts set, a prompt waits until release() is called.
class ScriptedUserVerifier final : public QObject, public UserVerifier {
    Q_OBJECT
public:
    QCoro::Task<bool> isDeviceSupported() override;
    QCoro::Task<bool> canCheckBiometrics() override;
    QCoro::Task<QStringList> enrolledBiometrics() override;
    QCoro::Task<bool> authenticate(QString reason) override;

    void release() { emit released(); }

    bool supported = true;
    bool canCheck = true;
    QStringList enrolled{QStringLiteral("fingerprint")};
    bool failChecks = false;
    bool holdPrompts = false;
    std::deque<std::optional<bool>> answers; // default answer when empty: true
    QStringList reasons;                     // every prompt's reason, in order
    int checks = 0;
    int answered = 0; // prompts that have given their answer (or thrown)

signals:
    void released();
};
