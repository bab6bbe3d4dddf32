// How the device, session and invited-user rows read their records, the session icon rule and the
// sign-in code reader of the sessions page; no back end.
#include "screens/qr/qr_scan.h"
#include "screens/account/devices_screen_model.h"
#include "screens/account/referral_screen_model.h"
#include "screens/account/referral_stats_screen_model.h"
#include "screens/account/sessions_screen_model.h"

#include "l10n/app_localizations.h"

#include <QTest>
#include <QTimeZone>

namespace {

const AppLocalizations english(l10n::Language::En);
const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);

QDateTime ago(qint64 seconds)
{
    return now.addSecs(-seconds);
}

} // namespace

class TestDeviceRows : public QObject {
    Q_OBJECT
private slots:
    void deviceRow_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("secondsAgo");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("lastSeen");
        const qint64 day = 24 * 3600;
        QTest::newRow("59 s") << "Laptop" << qint64(59) << "Laptop"
                              << "just now";
        QTest::newRow("60 s") << "Laptop" << qint64(60) << "Laptop"
                              << "1m ago";
        QTest::newRow("60 min") << "Laptop" << qint64(3600) << "Laptop"
                                << "1h ago";
        QTest::newRow("23 h 59 min") << "Laptop" << qint64(day - 60) << "Laptop"
                                     << "23h ago";
        QTest::newRow("29 days") << "Laptop" << qint64(29 * day) << "Laptop"
                                 << "29d ago";
        QTest::newRow("in the future") << "Laptop" << qint64(-5000) << "Laptop"
                                       << "just now";
        QTest::newRow("no name") << "" << qint64(120) << "Unnamed device"
                                 << "2m ago";
    }
    void deviceRow()
    {
        QFETCH(QString, name);
        QFETCH(qint64, secondsAgo);
        const QVariantMap row =
            DevicesScreenModel::row({QStringLiteral("dev_1"), name, ago(secondsAgo)}, now, english);
        QCOMPARE(row.value("id").toString(), QString("dev_1"));
        QTEST(row.value("title").toString(), "title");
        QTEST(row.value("lastSeen").toString(), "lastSeen");
    }

    void thirtyDaysShowTheLocalDate()
    {
        const QDateTime seen = ago(30 * 24 * 3600);
        const QVariantMap row = DevicesScreenModel::row({"d", "x", seen}, now, english);
        QCOMPARE(row.value("lastSeen").toString(), seen.toLocalTime().date().toString("yyyy-MM-dd"));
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
        QTest::newRow("no address: only the time") << "Phone"
                                                   << ""
                                                   << "Android 14" << 7200 << "Phone"
                                                   << "2h ago";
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
        DeviceSession session{"s1", label, ip, userAgent, ago(2 * 24 * 3600), std::nullopt};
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
        QTest::newRow("android before linux") << "Mozilla/5.0 (Linux; Android 14)"
                                              << "phone_android";
        QTest::newRow("iphone") << "Mozilla/5.0 (iPhone; CPU iPhone OS 17_0)"
                                << "phone_iphone";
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
        QTest::newRow("capitals") << "WINDOWS NT"
                                  << "laptop_windows";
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

    void loginNonce_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("nonce"); // "" for none
        QTest::newRow("plain") << "naveth-login://?n=abc123"
                               << "abc123";
        QTest::newRow("blank and plus") << "naveth-login://?n=a+b%2Bc"
                                        << "a b+c";
        QTest::newRow("utf-8 escape") << "naveth-login://?n=%D0%B6"
                                      << "ж";
        QTest::newRow("last n wins") << "naveth-login://?n=first&x=1&n=second"
                                     << "second";
        QTest::newRow("empty value") << "naveth-login://?n="
                                     << "";
        QTest::newRow("no n") << "naveth-login://?m=abc"
                              << "";
        QTest::newRow("no query") << "naveth-login://"
                                  << "";
        QTest::newRow("capitals") << "NAVETH-LOGIN://?n=abc"
                                  << "";
        QTest::newRow("leading blank") << " naveth-login://?n=abc"
                                       << "";
        QTest::newRow("configuration uri") << "naveth://u:p@host:443"
                                           << "";
    }
    void loginNonce()
    {
        QFETCH(QString, text);
        QFETCH(QString, nonce);
        const std::optional<QString> found = parseQrLoginNonce(text);
        QCOMPARE(found.value_or(QString()), nonce);
        QCOMPARE(found.has_value(), !nonce.isEmpty());
    }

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
        QTest::newRow("pending") << "a@b.test" << true << "pending" << 7 << "a@b.test"
                                 << "pending"
                                 << "Pending";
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
        if (dated) user.createdAt = now;
        const QVariantMap row = ReferralStatsScreenModel::row(user, english);
        QTEST(row.value("title").toString(), "title");
        QTEST(row.value("reward").toString(), "reward");
        QTEST(row.value("rewardText").toString(), "rewardText");
        QCOMPARE(row.value("date").toString(),
                 dated ? QLocale("en").toString(now.toLocalTime().date(), QLocale::ShortFormat) : QString());
    }

    void shareLinkKeepsTheCodeAsGiven()
    {
        QCOMPARE(ReferralScreenModel::shareLink("https://naveth.test", "ru", "ABC123"),
                 QString("https://naveth.test/app/ru/sign-up?ref=ABC123"));
        QCOMPARE(ReferralScreenModel::shareLink("https://naveth.test", "fa", "a b"),
                 QString("https://naveth.test/app/fa/sign-up?ref=a b"));
    }
};

QTEST_GUILESS_MAIN(TestDeviceRows)
#include "test_device_rows.moc"
