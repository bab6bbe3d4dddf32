#include "screens/subscription/web_handoff_launcher.h"

#include "platform/url_opener.h"

#include <build_config.h>

#include <QClipboard>
#include <QGuiApplication>

QString WebHandoffLauncher::fallbackAddress()
{
    QString base = QString::fromUtf8(build::apiBase).trimmed();
    if (base.endsWith(QLatin1String("/api"))) base.chop(4);
    return base;
}

namespace {

// The one-time address, or nothing when it cannot be had; signed out, the data object makes no
// request and fails.
QCoro::Task<std::optional<QUrl>> handoffAddress(QPointer<AccountData> account, QString returnPath)
{
    if (!account) co_return std::nullopt;
    try {
        auto request = account->createWebHandoff(returnPath);
        const WebHandoff handoff = co_await std::move(request);
        co_return handoff.handoffUrl;
    } catch (...) {
        // Any failure leaves the plain web site.
    }
    co_return std::nullopt;
}

} // namespace

QCoro::Task<std::optional<QString>> WebHandoffLauncher::open(QPointer<AccountData> account,
                                                             QString returnPath)
{
    const QString fallback = fallbackAddress();
    auto asking = handoffAddress(account, returnPath);
    std::optional<QUrl> address = co_await std::move(asking);
    // An address that does not parse, or that may not leave the application, counts as none.
    if (!address || !UrlOpener::mayOpen(*address)) address = QUrl(fallback, QUrl::StrictMode);
    if (UrlOpener::mayOpen(*address) && UrlOpener::instance().open(*address)) co_return std::nullopt;
    // Only the plain web site is ever copied: the one-time address is a credential.
    if (QClipboard *clipboard = QGuiApplication::clipboard()) clipboard->setText(fallback);
    co_return fallback;
}
