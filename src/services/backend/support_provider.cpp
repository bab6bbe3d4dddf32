#include "support_provider.h"

#include "support_service.h"

#include "account_provider.h"

#include "platform/app_lifecycle.h"
#include "platform/timings.h"

#include <QTimer>

#include <algorithm>
#include <limits>

SupportProvider::SupportProvider(AppLifecycle *lifecycle, QObject *parent)
    : QObject(parent), lifecycle_(lifecycle ? lifecycle : &AppLifecycle::instance())
{}

SupportProvider::~SupportProvider() = default;

void SupportProvider::attachAccount(AccountProvider *account)
{
    const bool was = wasSignedIn_;
    account_ = account;
    service_ = std::make_shared<SupportService>(account);
    const bool is = account && account->signedIn();
    wasSignedIn_ = is;
    if (is && !was) {
        start();
        refresh();
    } else if (was && !is) {
        stop();
        set(0);
    }
}

QCoro::Task<> SupportProvider::refresh()
{
    if (!service_ || !account_ || !account_->signedIn()) co_return;
    const QPointer<SupportProvider> self(this);
    const QPointer<AccountProvider> account = account_;
    const quint64 epoch = account->sessionEpoch();
    const quint64 sequence = ++started_;
    auto service = service_;
    try {
        const qint64 count = co_await service->getUnreadCount();
        if (!self || !account || account != account_ || account->sessionEpoch() != epoch) co_return;
        if (sequence < applied_) co_return;
        applied_ = sequence;
        set(count);
    } catch (...) {
        // The badge keeps its last count.
    }
}

void SupportProvider::start()
{
    if (!observing_ && lifecycle_) {
        connect(lifecycle_, &AppLifecycle::stateChanged, this, &SupportProvider::onLifecycle);
        observing_ = true;
    }
    delete pollTimer_;
    pollTimer_ = new QTimer(this);
    connect(pollTimer_, &QTimer::timeout, this, [this] { refresh(); });
    pollTimer_->start(Timings::current().supportUnreadPoll);
}

void SupportProvider::stop()
{
    delete pollTimer_;
    pollTimer_ = nullptr;
    if (observing_) {
        if (lifecycle_)
            disconnect(lifecycle_, &AppLifecycle::stateChanged, this, &SupportProvider::onLifecycle);
        observing_ = false;
    }
}

void SupportProvider::set(qint64 count)
{
    const int n =
        int(std::clamp<qint64>(count, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    if (n == unreadCount_) return;
    unreadCount_ = n;
    emit changed();
}

void SupportProvider::onLifecycle(AppLifecycleState state)
{
    if (state == AppLifecycleState::resumed) refresh();
}
