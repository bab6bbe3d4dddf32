// Update checks: what counts as newer, the 6-hour rule on a manual clock, snoozing and the rules of
// the settings screen's check.
#include "side_fixture.h"

#include "update_provider.h"

#include "services/http/user_agent.h"

using namespace std::chrono_literals;
using State = UpdateProvider::UpdateCheckState;

namespace {

const QString updateRoute = QStringLiteral("GET /v1/public/updates/{platform}");
const QString lastCheckKey = QString::fromLatin1(UpdateProvider::kLastCheckKey);

void offer(SideFixture &f, const char *version)
{
    f.backend.state().updates["windows"]["version"] = version;
}

} // namespace

class TestUpdateProvider : public QObject {
    Q_OBJECT
private slots:
    void init() { UserAgent::initFrom(QStringLiteral("0.1.30+test")); }
    void cleanup() { UserAgent::reset(); }

    void answers_data()
    {
        QTest::addColumn<QString>("running");
        QTest::addColumn<QByteArray>("reply"); // empty: the back end's own
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("latest");
        QTest::newRow("newer") << "0.1.30+x" << QByteArray() << 200 << int(State::available) << "0.1.31";
        QTest::newRow("same") << "0.1.31" << QByteArray() << 200 << int(State::upToDate) << "";
        QTest::newRow("older") << "0.1.32" << QByteArray() << 200 << int(State::upToDate) << "";
        QTest::newRow("unknown running version") << "" << QByteArray() << 200 << int(State::upToDate) << "";
        QTest::newRow("404 is a completed check")
            << "0.1.30" << QByteArray(R"({"code":"x"})") << 404 << int(State::upToDate) << "";
        QTest::newRow("empty version")
            << "0.1.30" << QByteArray(R"({"version":"","url":"u"})") << 200 << int(State::upToDate) << "";
        QTest::newRow("not an object")
            << "0.1.30" << QByteArray(R"(["0.2.0"])") << 200 << int(State::upToDate) << "";
        QTest::newRow("wrong kind is a failure")
            << "0.1.30" << QByteArray(R"({"version":"0.2.0","display_name":3})") << 200 << int(State::error)
            << "";
        QTest::newRow("not JSON is a failure")
            << "0.1.30" << QByteArray("<html>") << 200 << int(State::error) << "";
    }
    void answers()
    {
        QFETCH(QString, running);
        QFETCH(QByteArray, reply);
        QFETCH(int, status);
        QFETCH(int, state);
        QFETCH(QString, latest);
        UserAgent::initFrom(running);
        SideFixture f;
        f.await(f.provider->load());
        UpdateProvider updates(f.prefs, &f.lifecycle);
        if (!reply.isEmpty()) f.backend.setFault(updateRoute, SideFixture::reply(reply, status));
        QSignalSpy changed(&updates, &UpdateProvider::changed);
        updates.attachAccount(f.provider.get()); // the automatic check, which the screen's joins
        f.await(updates.checkNow());
        QCOMPARE(f.count(updateRoute), 1);
        QCOMPARE(int(updates.state()), state);
        QCOMPARE(updates.latest() ? updates.latest()->version : QString(), latest);
        QCOMPARE(f.prefs.contains(lastCheckKey), state != int(State::error));
        QCOMPARE(changed.size(), latest.isEmpty() ? 2 : 3); // checking, (latest), the end
        const DevRecord sent = f.backend.requestsTo(updateRoute).last();
        QCOMPARE(sent.path, "/api/v1/public/updates/windows");
        QCOMPARE(sent.header("Accept"), "application/json");
        QVERIFY(sent.header("Authorization").isEmpty());
        QCOMPARE(UpdateProvider::toString(updates.state()).section('.', 0, 0),
                 QStringLiteral("UpdateCheckState"));
    }

    void sixHourRule()
    {
        SideFixture f;
        f.await(f.provider->load());
        UpdateProvider updates(f.prefs, &f.lifecycle);
        updates.attachAccount(f.provider.get());
        QTRY_VERIFY(updates.latest().has_value());
        QCOMPARE(f.count(updateRoute), 1);
        QCOMPARE(*f.prefs.getInt(lastCheckKey), f.clock.nowMsSinceEpoch());
        QCOMPARE(updates.state(), State::idle); // automatic checks leave the screen's state alone

        f.clock.advance(5h + 59min);
        f.lifecycle.notify(AppLifecycleState::resumed);
        f.idle(20);
        QCOMPARE(f.count(updateRoute), 1);
        f.clock.advance(1min);
        f.lifecycle.notify(AppLifecycleState::resumed);
        QTRY_COMPARE(f.count(updateRoute), 2);
        QTRY_COMPARE(*f.prefs.getInt(lastCheckKey), f.clock.nowMsSinceEpoch()); // completed

        // The same address again starts nothing, even when a check is due.
        f.clock.advance(7h);
        updates.attachAccount(f.provider.get());
        f.idle(20);
        QCOMPARE(f.count(updateRoute), 2);

        // The stored time is read by a new provider.
        UpdateProvider next(f.prefs, &f.lifecycle);
        next.attachAccount(f.provider.get());
        QTRY_VERIFY(next.latest().has_value()); // the last stored check is 7 hours old
        QCOMPARE(f.count(updateRoute), 3);
        UpdateProvider third(f.prefs, &f.lifecycle);
        third.attachAccount(f.provider.get());
        f.idle(20);
        QCOMPARE(f.count(updateRoute), 3);
    }

    // A last check in the future (the clock was set back) counts as now: it blocks for 6 hours at most.
    void futureLastCheckCountsAsNow()
    {
        SideFixture f;
        f.await(f.provider->load());
        f.prefs.setInt(lastCheckKey, f.clock.nowMsSinceEpoch() + qint64(10) * 24 * 3600 * 1000);
        UpdateProvider updates(f.prefs, &f.lifecycle);
        updates.attachAccount(f.provider.get());
        f.idle(20);
        QCOMPARE(f.count(updateRoute), 0);
        f.clock.advance(6h);
        f.lifecycle.notify(AppLifecycleState::resumed);
        QTRY_COMPARE(f.count(updateRoute), 1);
    }

    void snooze()
    {
        SideFixture f;
        f.await(f.provider->load());
        UpdateProvider updates(f.prefs, &f.lifecycle);
        f.await(updates.snooze()); // nothing known: nothing put off
        QVERIFY(!f.prefs.contains(QString::fromLatin1(UpdateProvider::kSnoozedVersionKey)));
        updates.attachAccount(f.provider.get());
        f.await(updates.checkNow());
        QVERIFY(updates.bannerInfo());
        QCOMPARE(updates.bannerInfo()->url, QStringLiteral("https://naveth.test/download/windows"));
        QSignalSpy changed(&updates, &UpdateProvider::changed);
        f.await(updates.snooze());
        QCOMPARE(changed.size(), 1);
        QVERIFY(!updates.bannerInfo() && updates.bannerValue().isNull());
        QCOMPARE(updates.latest()->version, QStringLiteral("0.1.31"));
        QCOMPARE(*f.prefs.getString(QString::fromLatin1(UpdateProvider::kSnoozedVersionKey)),
                 QStringLiteral("0.1.31"));

        // Remembered by the next start; a newer build shows again.
        UpdateProvider next(f.prefs, &f.lifecycle);
        next.attachAccount(f.provider.get());
        f.await(next.checkNow());
        QVERIFY(next.latest() && !next.bannerInfo());
        offer(f, "0.1.32");
        f.await(next.checkNow());
        QCOMPARE(next.bannerValue().value<UpdateInfo>().version, QStringLiteral("0.1.32"));
    }

    void checkNowRules()
    {
        SideFixture f;
        UpdateProvider updates(f.prefs, &f.lifecycle);
        // No server address yet: an error, not "up to date", and nothing sent.
        f.await(updates.checkNow());
        QCOMPARE(updates.state(), State::error);
        f.await(f.provider->load());
        updates.attachAccount(f.provider.get());
        QTRY_VERIFY(updates.latest().has_value());

        UserAgent::reset(); // platform "unknown"
        f.await(updates.checkNow());
        QCOMPARE(updates.state(), State::error);
        QCOMPARE(f.count(updateRoute), 1);
        UserAgent::initFrom(QStringLiteral("0.1.30"));

        // A check of the screen during an automatic one waits for its answer.
        offer(f, "0.1.40");
        f.clock.advance(6h);
        f.backend.setFault(updateRoute, SideFixture::slowHead(150));
        f.lifecycle.notify(AppLifecycleState::resumed);
        QTRY_COMPARE(f.count(updateRoute), 2);
        f.await(updates.checkNow());
        QCOMPARE(updates.state(), State::available);
        QCOMPARE(updates.latest()->version, QStringLiteral("0.1.40"));
        QCOMPARE(f.count(updateRoute), 2);

        // A failure keeps what was known.
        f.backend.setFault(updateRoute, SideFixture::reply("{broken"));
        const qint64 stored = *f.prefs.getInt(lastCheckKey);
        f.clock.advance(1min);
        f.await(updates.checkNow());
        QCOMPARE(updates.state(), State::error);
        QCOMPARE(updates.latest()->version, QStringLiteral("0.1.40"));
        QCOMPARE(*f.prefs.getInt(lastCheckKey), stored);
    }
};

QTEST_GUILESS_MAIN(TestUpdateProvider)
#include "test_update_provider.moc"
