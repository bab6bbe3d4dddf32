/*
 * Keeps the announcements of the signed-in account up to date. Signing in starts a timer and
 * fetches at once; the timer, a language change and the app's return to the foreground fetch
 * again, and signing out stops this and empties the list. Fetches may overlap, so each answer is
 * checked against the current account, session, language and order of start before it replaces the
 * list.
 */
#include "announcement_provider.h"

#include "announcement_service.h"

#include "account_provider.h"

#include "platform/app_lifecycle.h"
#include "platform/timings.h"

#include <QTimer>

AnnouncementProvider::AnnouncementProvider(AppLifecycle *lifecycle, QObject *parent)
    : QObject(parent), lifecycle_(lifecycle ? lifecycle : &AppLifecycle::instance())
{}

AnnouncementProvider::~AnnouncementProvider() = default;

std::optional<Announcement> AnnouncementProvider::top() const
{
    if (items_.isEmpty()) return std::nullopt;
    return items_.first();
}

QVariant AnnouncementProvider::topValue() const
{
    return items_.isEmpty() ? QVariant() : QVariant::fromValue(items_.first());
}

void AnnouncementProvider::attachAccount(AccountProvider *account)
{
    const bool is = account && account->signedIn();
    // Only a change of the signed-in state acts, so repeated calls in the same state just renew
    // the service.
    const bool was = std::exchange(wasSignedIn_, is);
    account_ = account;
    service_ = std::make_shared<AnnouncementService>(account);
    if (is && !was) {
        startPolling();
        // The returned task can be dropped: a QCoro task starts at once and runs on without its
        // handle.
        refresh();
    } else if (was && !is) {
        stopPolling();
        items_.clear();
        emit changed();
    }
}

QCoro::Task<> AnnouncementProvider::refresh()
{
    if (!service_ || !account_ || !account_->signedIn()) co_return;
    const QPointer<AnnouncementProvider> self(this);
    const QPointer<AccountProvider> account = account_;
    const quint64 epoch = account->sessionEpoch();
    // With fetches 1 and 2 under way, if 2 lands first then applied_ is 2 and the late answer of 1
    // is dropped; landing in order, both are applied.
    const quint64 sequence = ++started_;
    const QString language = languageCode_;
    // The local copy keeps the service alive if attachAccount replaces it during the wait.
    auto service = service_;
    try {
        QList<Announcement> fetched = co_await service->fetch(language);
        // `self` must be tested first, since the later checks read members of this object.
        if (!self || !account || account != account_ || account->sessionEpoch() != epoch) co_return;
        if (language != languageCode_ || sequence < applied_) co_return;
        applied_ = sequence;
        items_ = std::move(fetched);
        emit changed();
    } catch (...) {
        // The list stays as it was.
    }
}

void AnnouncementProvider::setLanguage(const QString &code)
{
    // While signed out the code is still stored and the refresh returns at once; the fetch at
    // sign-in then uses it.
    if (code.isEmpty() || code == languageCode_) return;
    languageCode_ = code;
    refresh();
}

QCoro::Task<> AnnouncementProvider::dismiss(QString id)
{
    // The item disappears before the back end is told, so the screen does not wait for the
    // network.
    items_.removeIf([&id](const Announcement &a) { return a.id == id; });
    emit changed();
    if (!service_) co_return;
    auto service = service_;
    try {
        co_await service->dismiss(id);
    } catch (...) {
        // Removed here until the next list; the back end's list decides.
    }
}

void AnnouncementProvider::startPolling()
{
    // The flag keeps a repeated start from connecting twice, which would fetch twice on each
    // resume.
    if (!observing_ && lifecycle_) {
        connect(lifecycle_, &AppLifecycle::stateChanged, this, &AnnouncementProvider::onLifecycle);
        observing_ = true;
    }
    // Deleting the old timer first leaves a single one running.
    delete pollTimer_;
    pollTimer_ = new QTimer(this);
    connect(pollTimer_, &QTimer::timeout, this, [this] { refresh(); });
    pollTimer_->start(Timings::current().announcementsPoll);
}

void AnnouncementProvider::stopPolling()
{
    delete pollTimer_;
    pollTimer_ = nullptr;
    if (observing_) {
        if (lifecycle_)
            disconnect(lifecycle_, &AppLifecycle::stateChanged, this, &AnnouncementProvider::onLifecycle);
        observing_ = false;
    }
}

void AnnouncementProvider::onLifecycle(AppLifecycleState state)
{
    if (state == AppLifecycleState::resumed) refresh();
}
