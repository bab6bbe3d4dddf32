#pragma once

#include "../account_state/account_fixture.h"

#include "platform/app_lifecycle.h"

#include <QTemporaryDir>

// The account fixture with a lifecycle source the test drives and short poll intervals.
struct SideFixture : AccountFixture {
    static constexpr auto pollMs = 40;

    // Polls are out of the way unless a test asks for them.
    SideFixture()
    {
        Timings t;
        t.announcementsPoll = std::chrono::hours(1);
        t.supportUnreadPoll = std::chrono::hours(1);
        Timings::set(t);
    }
    void fastPolls()
    {
        Timings t = Timings::current();
        t.announcementsPoll = std::chrono::milliseconds(pollMs);
        t.supportUnreadPoll = std::chrono::milliseconds(pollMs);
        Timings::set(t);
    }

    void signIn()
    {
        QVERIFY(await(provider->login(QString::fromLatin1(demoEmail), QStringLiteral("en"),
                                      QString::fromLatin1(demoPassword))));
    }
    void signOut() { await(provider->logout()); }

    DevAccount &demo() { return *backend.state().accountByEmail(QString::fromLatin1(demoEmail)); }
    // The demo account with every support reply read, and `count` new ones.
    void setUnread(int count)
    {
        for (DevTicket &t : demo().tickets)
            for (DevTicketMessage &m : t.messages)
                m.readByUser = true;
        addUnread(count);
    }
    void addUnread(int count)
    {
        for (int i = 0; i < count; ++i)
            demo().tickets.first().messages.append({QStringLiteral("m_%1").arg(i), QStringLiteral("operator"),
                                                    QStringLiteral("reply"), DevState::now(), false});
    }

    static DevFault fault(int status, int times = 1)
    {
        DevFault f;
        f.status = status;
        f.times = times;
        return f;
    }
    static DevFault reply(const QByteArray &body, int status = 200)
    {
        DevFault f;
        f.status = status;
        f.body = body;
        return f;
    }
    static DevFault slowHead(int ms)
    {
        DevFault f;
        f.headDelayMs = ms;
        return f;
    }

    // Lets queued work run for `ms` without waiting for anything in particular.
    static void idle(int ms) { QTest::qWait(ms); }

    AppLifecycle lifecycle;
};
