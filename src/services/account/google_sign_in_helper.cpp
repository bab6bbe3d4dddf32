#include "google_sign_in_helper.h"

#include "backend_error.h"
#include "user_agent.h"

bool GoogleSignInHelper::isSupportedPlatform()
{
    return false;
}

QCoro::Task<std::optional<QString>> GoogleSignInHelper::signIn()
{
    // The host platform tag; see UserAgent.
    throw UnsupportedOperationError(QStringLiteral("Google sign-in is not available on ") +
                                    QStringLiteral("windows"));
    co_return std::nullopt;
}
