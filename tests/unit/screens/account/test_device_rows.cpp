// How the device, session and invited-user rows read their records and the session icon rule; no back
// end. The time rule itself is tested with relativeTime; here only that each row uses it.
#include "screens/account/devices_screen_model.h"
#include "screens/account/referral_screen_model.h"
#include "screens/account/referral_stats_screen_model.h"
#include "screens/account/sessions_screen_model.h"

#include "l10n/app_localizations.h"

#include <QTest>
#include <QTimeZone>

namespace {

// Rows get their language as an argument, so the expected texts stay English whatever locale the
// machine uses.
const AppLocalizations english(l10n::Language::En);
// The same instant is passed to the rows as the current time. Texts such as "1h ago" therefore
// come from the difference of two fixed times, not from the clock at run time.
const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);

// A positive count goes back in time: ago(7200) is two hours before now.
QDateTime ago(qint64 seconds)
{
    return now.addSecs(-seconds);
}

} // namespace

// The row functions are static and return a map, so the tests call them directly with plain
// records and need no model object, account or event loop. Each _data slot fills the table for the
// slot of the same name, which Qt Test runs once per row.
class TestDeviceRows : public QObject {
    Q_OBJECT
private slots:
    void deviceRow_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("secondsAgo");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("lastSeen");
        QTest::newRow("named") << "Laptop" << qint64(3600) << "Laptop"
                               << "1h ago";
        // An empty name is replaced by a fixed title, and 120 seconds reads as two whole minutes.
        QTest::newRow("no name") << "" << qint64(120) << "Unnamed device"
                                 << "2m ago";
    }
    void deviceRow()
    {
        QFETCH(QString, name);
        QFETCH(qint64, secondsAgo);
        const QVariantMap row =
            DevicesScreenModel::row({QStringLiteral("dev_1"), name, ago(secondsAgo)}, now, english);
        // The id has to come through unchanged, because the page hands it back when it asks for
        // that device to be removed.
        QCOMPARE(row.value("id").toString(), QString("dev_1"));
        // QTEST compares with the column of that name in the current data row, so the expected
        // value needs no QFETCH.
        QTEST(row.value("title").toString(), "title");
        QTEST(row.value("lastSeen").toString(), "lastSeen");
    }

    void sessionRow_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QString>("userAgent");
        QTest::addColumn<int>("lastUsedAgo"); // -1: no last use
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("detail");
        // Created two days ago in every row.
        QTest::newRow("full") << "Office PC"
                              << "203.0.113.7"
                              << "naveth-windows/1.0" << 300 << "Office PC"
                              << "203.0.113.7 · 5m ago";
        QTest::newRow("no last use: the creation time") << "Office PC"
                                                        << "203.0.113.7"
                                                        << "" << -1 << "Office PC"
                                                        << "203.0.113.7 · 2d ago";
        // With an empty address the separator goes too: the detail is "2h ago", not " · 2h ago".
        QTest::newRow("no address: only the time") << "Phone"
                                                   << ""
                                                   << "Android 14" << 7200 << "Phone"
                                                   << "2h ago";
        // Ten seconds is below the first counted unit, so the detail is a phrase without a number.
        QTest::newRow("no label") << ""
                                  << ""
                                  << "" << 10 << "Unknown session"
                                  << "just now";
    }
    void sessionRow()
    {
        QFETCH(QString, label);
        QFETCH(QString, ip);
        QFETCH(QString, userAgent);
        QFETCH(int, lastUsedAgo);
        // Creation lies 2 * 24 * 3600 = 172800 seconds back, so "2d ago" in a detail shows that
        // the row fell back to the creation time.
        DeviceSession session{"s1", label, ip, userAgent, ago(2 * 24 * 3600), std::nullopt};
        // Zero would count as a use at this very moment. A negative number leaves the optional
        // empty.
        if (lastUsedAgo >= 0) session.lastUsedAt = ago(lastUsedAgo);
        const QVariantMap row = SessionsScreenModel::row(session, now, english);
        QTEST(row.value("title").toString(), "title");
        QTEST(row.value("detail").toString(), "detail");
        // No user agent, no user-agent line.
        QCOMPARE(row.value("userAgent").toString(), userAgent);
    }

    void platformIcon_data()
    {
        QTest::addColumn<QString>("userAgent");
        QTest::addColumn<QString>("icon");
        // This text contains both "Linux" and "Android". Android has to be tested first, or such
        // phones would get the Linux laptop icon.
        QTest::newRow("android before linux") << "Mozilla/5.0 (Linux; Android 14)"
                                              << "phone_android";
        QTest::newRow("iphone") << "Mozilla/5.0 (iPhone; CPU iPhone OS 17_0)"
                                << "phone_iphone";
        // Both "ios" and "iPad" occur here and the app's own name wins, so the icon is the phone.
        // The browser text in the next row has just "iPad" and gives the tablet.
        QTest::newRow("ios before ipad") << "naveth-ios/2.0 (iPad)"
                                         << "phone_iphone";
        QTest::newRow("ipad") << "Mozilla/5.0 (iPad; CPU OS 17_0)"
                              << "tablet_mac";
        QTest::newRow("mac") << "Mozilla/5.0 (Macintosh; Intel)"
                             << "laptop_mac";
        QTest::newRow("this client") << "naveth-windows/0.1.30"
                                     << "laptop_windows";
        QTest::newRow("linux") << "Mozilla/5.0 (X11; Linux x86_64)"
                               << "laptop_chromebook";
        // The match ignores case.
        QTest::newRow("capitals") << "WINDOWS NT"
                                  << "laptop_windows";
        // A text with no known platform in it gets the general icon, as an empty one does.
        QTest::newRow("none") << "curl/8.0"
                              << "devices";
        QTest::newRow("empty") << ""
                               << "devices";
    }
    void platformIcon()
    {
        QFETCH(QString, userAgent);
        QTEST(SessionsScreenModel::platformIcon(userAgent), "icon");
    }

    // The row gives the chip two values: reward is its state and rewardText its words. Both are
    // empty when no chip is to be shown.
    void invitedRow_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<bool>("dated");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("amount");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("reward");
        QTest::addColumn<QString>("rewardText");
        QTest::newRow("granted 7") << "a@b.test" << true << "granted" << 7 << "a@b.test"
                                   << "granted"
                                   << "+7 days";
        // The amount is 7 here as well, but a pending reward does not show its days.
        QTest::newRow("pending") << "a@b.test" << true << "pending" << 7 << "a@b.test"
                                 << "pending"
                                 << "Pending";
        // The amount of 7 does not bring up a chip by itself; the status has to be one of the two
        // known ones.
        QTest::newRow("other status: no chip") << "a@b.test" << true << "revoked" << 7 << "a@b.test"
                                               << ""
                                               << "";
        QTest::newRow("no e-mail, no date") << "" << false << "" << 0 << "Anonymous user"
                                            << ""
                                            << "";
    }
    void invitedRow()
    {
        QFETCH(QString, email);
        QFETCH(bool, dated);
        QFETCH(QString, status);
        QFETCH(int, amount);
        ReferredUser user{email, std::nullopt, status, amount};
        // createdAt is optional. Left empty, it has to give an empty date text, not some default
        // day.
        if (dated) user.createdAt = now;
        const QVariantMap row = ReferralStatsScreenModel::row(user, english);
        QTEST(row.value("title").toString(), "title");
        QTEST(row.value("reward").toString(), "reward");
        QTEST(row.value("rewardText").toString(), "rewardText");
        // The expected day is worked out in local time, as the row does it. The instant is 08:00
        // UTC, so a machine ten hours behind UTC is still on the day before, and a fixed date text
        // would fail there.
        QCOMPARE(row.value("date").toString(),
                 dated ? QLocale("en").toString(now.toLocalTime().date(), QLocale::ShortFormat) : QString());
    }

    // The language code becomes a part of the path and the referral code goes in without escaping,
    // so the space in "a b" is still a space in the link.
    void shareLinkKeepsTheCodeAsGiven()
    {
        QCOMPARE(ReferralScreenModel::shareLink("https://naveth.test", "ru", "ABC123"),
                 QString("https://naveth.test/app/ru/sign-up?ref=ABC123"));
        QCOMPARE(ReferralScreenModel::shareLink("https://naveth.test", "fa", "a b"),
                 QString("https://naveth.test/app/fa/sign-up?ref=a b"));
    }
};

// Nothing here touches a window or the clipboard, so a core application is enough and no display
// is needed.
QTEST_GUILESS_MAIN(TestDeviceRows)
#include "test_device_rows.moc"
