#include "platform/url_opener.h"

#include <build_config.h>

#include <QDesktopServices>
#include <QHostAddress>

namespace {

UrlOpener *installed = nullptr;

bool isLoopback(const QUrl &url)
{
    const QString host = url.host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// A build whose own back end is plain http on this machine (the development set-up) may open such
// addresses too; a release build never does.
bool buildTalksToLoopback()
{
    static const bool local = [] {
        const QUrl base(QString::fromUtf8(build::apiBase));
        return base.scheme() == QLatin1String("http") && isLoopback(base);
    }();
    return local;
}

} // namespace

bool UrlOpener::mayOpen(const QUrl &url)
{
    if (!url.isValid()) return false;
    // A mail address goes to the mail program; it carries no host.
    if (url.scheme() == QLatin1String("mailto")) return url.host().isEmpty() && !url.path().isEmpty();
    if (url.host().isEmpty()) return false;
    if (url.scheme() == QLatin1String("https")) return true;
    return url.scheme() == QLatin1String("http") && isLoopback(url) && buildTalksToLoopback();
}

bool UrlOpener::open(const QUrl &url)
{
    return mayOpen(url) && openAllowed(url);
}

bool DesktopUrlOpener::openAllowed(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}

UrlOpener &UrlOpener::instance()
{
    static DesktopUrlOpener desktop;
    return installed ? *installed : desktop;
}

void UrlOpener::setInstance(UrlOpener *opener)
{
    installed = opener;
}
