/*
 * Picks the process-wide user verifier, an installed one before the platform's, and implements the
 * scripted one. Its prompts take their answers from a queue, front first, and can be held until a
 * signal lets them go.
 */
#include "user_verifier.h"

#include <qcoro/qcorosignal.h>

#include <stdexcept>

#if defined(Q_OS_WIN)
#include "windows/windows_hello_verifier.h"
#endif

namespace {
UserVerifier *overridden = nullptr;
}

UserVerifier &UserVerifier::instance()
{
    if (overridden) return *overridden;
#if defined(Q_OS_WIN)
    static WindowsHelloVerifier verifier;
#else
    static UnavailableUserVerifier verifier;
#endif
    return verifier;
}

void UserVerifier::setInstance(UserVerifier *verifier)
{
    overridden = verifier;
}

QCoro::Task<bool> ScriptedUserVerifier::isDeviceSupported()
{
    // Counted before the failure is thrown, so failed checks show in the count too.
    ++checks;
    if (failChecks) throw std::runtime_error("verification unavailable");
    co_return supported;
}

QCoro::Task<bool> ScriptedUserVerifier::canCheckBiometrics()
{
    ++checks;
    if (failChecks) throw std::runtime_error("verification unavailable");
    co_return canCheck;
}

QCoro::Task<QStringList> ScriptedUserVerifier::enrolledBiometrics()
{
    ++checks;
    if (failChecks) throw std::runtime_error("verification unavailable");
    QStringList kinds = enrolled; // `co_return member;` would move out of the member (GCC 12)
    co_return kinds;
}

QCoro::Task<bool> ScriptedUserVerifier::authenticate(QString reason)
{
    reasons << reason;
    // The reason is already recorded here, so a held prompt can be seen while it waits. Only a
    // release() that comes after the wait began ends it.
    if (holdPrompts) {
        // Named before it is awaited, as every awaited task in a branch (GCC 12).
        auto released = qCoro(this, &ScriptedUserVerifier::released);
        co_await released;
    }
    std::optional<bool> answer = true;
    // With true, then an empty entry queued, the first prompt succeeds, the second throws and the
    // third falls back to true.
    if (!answers.empty()) {
        answer = answers.front();
        answers.pop_front();
    }
    ++answered;
    if (!answer) throw std::runtime_error("verification failed");
    co_return *answer;
}
