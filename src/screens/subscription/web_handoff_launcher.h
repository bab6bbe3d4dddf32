#pragma once

#include "services/account/account_data.h"

#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// Sends the user to the service's web cabinet at a return path: with a session through a one-time
// sign-in address, otherwise (or when that cannot be had) the plain web site. When no browser takes
// the address, the plain web site goes to the clipboard and the caller tells the user.
class WebHandoffLauncher {
public:
    static constexpr auto subscriptionPath = "/app/subscription";
    static constexpr auto billingPath = "/app/billing";

    // The built-in API base address without a trailing "/api".
    static QString fallbackAddress();

    // Nothing when a browser opened the cabinet; otherwise the address now on the clipboard, for the
    // caller's message ("Could not open browser. Link copied: ...").
    static QCoro::Task<std::optional<QString>> open(QPointer<AccountData> account, QString returnPath);
};
