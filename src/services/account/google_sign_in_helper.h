#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// Entry point of Google sign-in, which this desktop host does not offer.
class GoogleSignInHelper {
public:
    static bool isSupportedPlatform();
    // An ID token, or nothing when the user gives up. Here it always fails (UnsupportedOperationError).
    static QCoro::Task<std::optional<QString>> signIn();
};
