#include "screens/account/referral_load.h"

QCoro::Task<> loadReferrals(LatestLoad &load, QPointer<AccountData> data, std::function<void()> begun,
                            std::function<void(std::optional<ReferralsInfo>)> show)
{
    const LatestLoad::Ticket ticket = load.begin();
    begun();
    std::optional<ReferralsInfo> record;
    if (data) {
        QCoro::Task<std::optional<ReferralsInfo>> fetch = data->getReferrals();
        record = co_await fetch;
    }
    // A newer load owns the page now, or the page is gone; `load` and the callbacks with it.
    if (!ticket.current()) co_return;
    load.end();
    show(std::move(record));
}
