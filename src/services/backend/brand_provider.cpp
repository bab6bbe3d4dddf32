/*
 * Keeps the current brand in step with the account session and a stored copy. Hydrating loads the
 * copy; attaching a signed-in account starts a refresh, whose result replaces the brand and the
 * copy if it differs. Losing the session resets both. Listeners are notified only when the brand
 * really changes, and a failed fetch leaves the brand alone.
 */
#include "brand_provider.h"

#include "brand_service.h"

#include "account_provider.h"

#include "platform/preferences.h"
#include "util/bounded_json.h"

#include <QDebug>

BrandProvider::BrandProvider(Preferences &preferences, QObject *parent)
    : QObject(parent), preferences_(preferences)
{}

BrandProvider::~BrandProvider() = default;

QCoro::Task<> BrandProvider::hydrate()
{
    if (hydrated_) co_return;
    // Set before the read, so an unreadable cache is not tried again.
    hydrated_ = true;
    const QString key = QString::fromLatin1(kCacheKey);
    try {
        const std::optional<QString> text = preferences_.getString(key);
        if (!text || text->isEmpty()) co_return;
        const nlohmann::json map = boundedjson::parse(text->toStdString());
        const RuntimeBrand cached = RuntimeBrand::fromCache(map);
        if (cached != brand_) {
            brand_ = cached;
            emit changed();
        }
    } catch (const std::exception &e) {
        qDebug().noquote() << "brand: dropping unreadable cache: " + QString::fromUtf8(e.what());
        // Without this the same unreadable text would fail again at the next start.
        clearCache();
    }
}

void BrandProvider::attachAccount(AccountProvider *account)
{
    account_ = account;
    if (!account || !account->signedIn()) {
        // A fetch under way holds its own reference to the service and is turned away later by the
        // epoch check.
        service_.reset();
        // A session that ended, or a start that found none, clears the brand: an account still
        // loading its stored session is not signed out, and the cached brand stays for it.
        const bool signedOut = signedIn_ || (account && account->loaded());
        signedIn_ = false;
        if (!signedOut) return;
        // Signed-out notifications can repeat; the check spares a removal when nothing is stored.
        if (preferences_.contains(QString::fromLatin1(kCacheKey))) clearCache();
        if (brand_ != RuntimeBrand::defaultBrand()) {
            brand_ = RuntimeBrand::defaultBrand();
            emit changed();
        }
        return;
    }
    signedIn_ = true;
    if (!account->serverUrl() || account->serverUrl()->trimmed().isEmpty()) return;
    // Kept across notifications while signed in, so repeated attaches share one service.
    if (!service_) service_ = std::make_shared<BrandService>(account);
    // The task is dropped on purpose: refresh() catches its own failures and guards against this
    // object's destruction.
    refresh();
}

QCoro::Task<> BrandProvider::refresh()
{
    if (!service_ || refreshing_) co_return;
    refreshing_ = true;
    // The provider may be destroyed during the wait. After it, no member may be touched until this
    // pointer has been tested, in the error paths too.
    const QPointer<BrandProvider> self(this);
    const QPointer<AccountProvider> account = account_;
    // Taken before the wait for comparison afterwards: a fetch begun in epoch 4 that returns in
    // epoch 5 is discarded.
    const quint64 epoch = account ? account->sessionEpoch() : 0;
    auto service = service_;
    try {
        const std::optional<RuntimeBrand> fetched = co_await service->fetch();
        if (!self) co_return;
        // A brand fetched for a session that has ended since is not this one's.
        const bool current = account && account == account_ && account->sessionEpoch() == epoch;
        if (current && fetched && *fetched != brand_) {
            brand_ = *fetched;
            emit changed();
            writeCache();
        }
    } catch (const std::exception &e) {
        if (!self) co_return;
        qDebug().noquote() << "brand: refresh failed, keeping last known: " + QString::fromUtf8(e.what());
    } catch (...) {
        if (!self) co_return;
        qDebug().noquote() << "brand: refresh failed, keeping last known: unknown error";
    }
    // Reached after success and after failure alike; otherwise one error would block every later
    // refresh.
    refreshing_ = false;
}

void BrandProvider::clearCache()
{
    if (!preferences_.remove(QString::fromLatin1(kCacheKey)))
        qDebug().noquote() << "brand: cache clear failed: the preferences file could not be written";
}

void BrandProvider::writeCache()
{
    const QString text = QString::fromStdString(brand_.toJson().dump());
    if (!preferences_.setString(QString::fromLatin1(kCacheKey), text))
        qDebug().noquote() << "brand: cache write failed: the preferences file could not be written";
}
