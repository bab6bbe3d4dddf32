#pragma once

#include "side_fixture.h"

#include "platform/url_opener.h"
#include "services/http/user_agent.h"

#include <QClipboard>
#include <QGuiApplication>

// Reaches into the account object to put a record or subscription in place, as a finished fetch
// would, without a round trip for every case.
class AccountProviderTestAccess {
public:
    static void setMe(AccountProvider &account, std::optional<MeResponse> me)
    {
        account.me_ = std::move(me);
        emit account.changed();
    }
    static void setSubscription(AccountProvider &account, std::optional<SubscriptionInfo> subscription)
    {
        account.subscription_ = std::move(subscription);
        emit account.changed();
    }
};

// The side fixture on the wall clock of today (the back end's dates are real ones), with a browser
// that records what it is handed.
struct BannerFixture : SideFixture {
    BannerFixture()
    {
        clock.setWall(std::chrono::system_clock::now());
        UserAgent::initFrom(QStringLiteral("0.1.30+test"));
        UrlOpener::setInstance(&browser);
        QGuiApplication::clipboard()->setText(QStringLiteral("untouched"));
    }
    ~BannerFixture()
    {
        UrlOpener::setInstance(nullptr);
        UserAgent::reset();
    }

    void signInQuietly()
    {
        await(provider->load());
        signIn();
        QTRY_VERIFY(provider->subscription().has_value() && provider->locations().has_value());
    }

    QDateTime now() const { return clock.nowUtc(); }
    static MeResponse me(bool trial, qint64 daysLeft, const QString &plan)
    {
        MeResponse m;
        m.accountId = QStringLiteral("acc");
        m.isTrial = trial;
        m.trialDaysLeft = daysLeft;
        m.plan = plan;
        return m;
    }
    SubscriptionInfo subscription(const QString &status, qint64 endInSeconds, bool cancelled = false) const
    {
        SubscriptionInfo s;
        s.planCode = QStringLiteral("premium_monthly");
        s.status = status;
        s.startAt = now().addDays(-30);
        s.endAt = now().addSecs(endInSeconds);
        if (cancelled) s.cancelledAt = now().addDays(-1);
        return s;
    }

    RecordingUrlOpener browser;
};
