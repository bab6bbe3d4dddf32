#pragma once

#include <QString>

// The one description of the host the client runs on. The product ships for the Windows desktop, and
// the answers are fixed for the build on every host.
struct HostPlatform {
    QString tag;
    bool isDesktop;
    bool isMobile;

    static const HostPlatform &instance()
    {
        static const HostPlatform host{QStringLiteral("windows"), true, false};
        return host;
    }
};
