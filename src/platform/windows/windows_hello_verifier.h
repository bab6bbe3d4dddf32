#pragma once

#include "platform/user_verifier.h"

// Windows Hello user consent. Windows offers no biometric-only consent prompt: Hello itself chooses
// among the user's enrolled verifiers (face, fingerprint, or the Hello PIN), never the account password.
class WindowsHelloVerifier final : public UserVerifier {
public:
    QCoro::Task<bool> isDeviceSupported() override;
    QCoro::Task<bool> canCheckBiometrics() override;
    QCoro::Task<QStringList> enrolledBiometrics() override;
    QCoro::Task<bool> authenticate(QString reason) override;
};
