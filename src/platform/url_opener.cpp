#include "url_opener.h"

#include <QDesktopServices>

namespace {

class SystemUrlOpener final : public UrlOpener {
public:
    bool open(const QUrl &url) override { return isOpenable(url) && QDesktopServices::openUrl(url); }
};

UrlOpener *overridden = nullptr;

} // namespace

bool UrlOpener::isOpenable(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("https") || scheme == QLatin1String("http"));
}

UrlOpener &UrlOpener::instance()
{
    if (overridden) return *overridden;
    static SystemUrlOpener opener;
    return opener;
}

void UrlOpener::setInstance(UrlOpener *opener)
{
    overridden = opener;
}

bool RecordingUrlOpener::open(const QUrl &url)
{
    if (!isOpenable(url)) return false;
    opened << url;
    return answer;
}
