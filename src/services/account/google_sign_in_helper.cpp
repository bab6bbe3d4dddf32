#include "google_sign_in_helper.h"

#include "platform/host_platform.h"
#include "services/http/backend_error.h"

#include <build_config.h>

bool GoogleSignInHelper::isSupportedPlatform()
{
    // A desktop host offers no Google sign-in flow.
    return HostPlatform::instance().isMobile;
}

QCoro::Task<std::optional<QString>> GoogleSignInHelper::signIn()
{
    if (isSupportedPlatform() && QByteArrayView(build::googleOauthClientId).isEmpty())
        throw StateError(QStringLiteral("NAVETH_GOOGLE_OAUTH_CLIENT_ID not configured"));
    // No host this client ships for has the flow itself.
    throw UnsupportedOperationError(QStringLiteral("Google sign-in is not available on ") +
                                    HostPlatform::instance().tag);
    co_return std::nullopt;
}
