/*
 * Keeps the client's identity in one static record, which initFrom() fills and the getters copy
 * from. Before that, and after reset(), they return the defaults.
 */
#include "user_agent.h"

#include "platform/host_platform.h"

#include <build_config.h>

namespace {

struct Identity {
    QString platform = QStringLiteral("unknown");
    QString version = QStringLiteral("0.0.0");
    QString value = QStringLiteral("naveth-unknown/0.0.0");
};

Identity &identity()
{
    static Identity id;
    return id;
}

} // namespace

QCoro::Task<> UserAgent::init()
{
    initFrom(QString::fromUtf8(build::versionString));
    co_return;
}

void UserAgent::initFrom(const QString &buildVersion)
{
    // Cuts the build part: "0.1.30+68e1d4b" gives "0.1.30".
    QString version = buildVersion.section(QLatin1Char('+'), 0, 0);
    if (version.isEmpty()) version = QStringLiteral("0.0.0");
    const QString platform = HostPlatform::instance().tag;
    // Replaced as a whole, so the User-Agent text matches the platform and version beside it.
    identity() = Identity{platform, version, QStringLiteral("naveth-%1/%2").arg(platform, version)};
}

QString UserAgent::platform()
{
    return identity().platform;
}

QString UserAgent::version()
{
    return identity().version;
}

QString UserAgent::value()
{
    return identity().value;
}

void UserAgent::reset()
{
    identity() = Identity{};
}
