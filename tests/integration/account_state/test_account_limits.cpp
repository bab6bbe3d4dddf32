// Replies that are too large, too slow or too frequent end within their limits and change nothing stored.
#include "account_fixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

using namespace std::chrono_literals;

namespace {

constexpr qint64 kLarge = 256 * 1024; // the configuration and the locations
constexpr qint64 kSmall = 32 * 1024;  // every other reply

const QString configRoute = QStringLiteral("GET /v1/me/config");

// The process's peak resident memory since the last reset, in bytes; -1 where the kernel offers none.
qint64 peakResident()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

bool resetPeakResident()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

QString stored(const QString &key)
{
    return AccountFixture::secureStore().value(key).value_or(QString());
}

} // namespace

class TestAccountLimits : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        ReplyLimits limits;
        limits.largeReplyBytes = kLarge;
        limits.replyBytes = kSmall;
        ReplyLimits::set(limits);
    }
    void cleanup() { ReplyLimits::reset(); }

    void productionLimits()
    {
        const ReplyLimits limits;
        QCOMPARE(limits.largeReplyBytes, qint64(16 * 1024 * 1024));
        QCOMPARE(limits.replyBytes, qint64(1024 * 1024));
        const Timings t;
        QCOMPARE(t.wholeRequestTimeout, 15s);
        QCOMPARE(t.largeRequestTimeout, 60s);
        QCOMPARE(t.streamFetchSpacing, 2s);
    }

    // Each kind of reply against its own limit: one byte over is refused, with or without a length
    // in the head; exactly the limit is taken.
    void replySizePerKind_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("unsized");
        for (const QByteArray kind : {"config", "locations", "me", "sign-in"}) {
            const qint64 limit = kind == "config" || kind == "locations" ? kLarge : kSmall;
            const QString name = QString::fromLatin1(kind);
            QTest::newRow(kind + ", one byte over") << name << limit + 1 << false;
            QTest::newRow(kind + ", over, no length") << name << limit + 1 << true;
            QTest::newRow(kind + ", at the limit") << name << limit << false;
            QTest::newRow(kind + ", at the limit, no length") << name << limit << true;
        }
    }
    void replySizePerKind()
    {
        QFETCH(QString, kind);
        QFETCH(qint64, size);
        QFETCH(bool, unsized);
        const bool over = size > (kind == u"config" || kind == u"locations" ? kLarge : kSmall);
        AccountFixture f;
        DevFault big;
        big.padTo = size;
        big.padKey = "filler"; // an object gets a key of filler texts: the reply stays valid JSON
        big.unsized = unsized;

        if (kind == u"sign-in") {
            f.await(f.provider->load());
            f.backend.setFault(QStringLiteral("POST /v1/auth/login"), big);
            const bool ok = f.await(f.provider->login(QString::fromLatin1(AccountFixture::demoEmail),
                                                      QStringLiteral("en"),
                                                      QString::fromLatin1(AccountFixture::demoPassword)));
            QCOMPARE(ok, !over);
            QCOMPARE(f.provider->signedIn(), !over);
            QCOMPARE(f.provider->loginErrorText(), over ? QStringLiteral("server_error") : QString());
            QCOMPARE(AccountFixture::secureStore().contains(QStringLiteral("naveth.account.refresh_token")),
                     !over);
            return;
        }

        f.loadAndSignIn();
        DevAccount &account = f.fake.account(QString::fromLatin1(AccountFixture::demoEmail));
        const QString documentBefore = stored(QStringLiteral("naveth.account.config_cache"));
        const auto tagBefore = f.prefs.getString(QStringLiteral("naveth.account.config_etag"));
        const quint64 revisionBefore = f.provider->configRevision();
        const auto meBefore = f.provider->me();
        QVERIFY(!documentBefore.isEmpty() && f.provider->locations());
        f.backend.state().touchConfig(account); // a new document on offer

        if (kind == u"config") {
            f.backend.setFault(configRoute, big);
            QCOMPARE(f.await(f.provider->refreshConfig()),
                     over ? AccountProvider::ConfigRefresh::Failed : AccountProvider::ConfigRefresh::Updated);
            const QString document = stored(QStringLiteral("naveth.account.config_cache"));
            if (over) {
                QCOMPARE(document, documentBefore);
                QCOMPARE(f.prefs.getString(QStringLiteral("naveth.account.config_etag")), tagBefore);
                QCOMPARE(f.provider->configRevision(), revisionBefore);
            } else {
                QVERIFY(document.contains(QLatin1String("\"filler\"")));
                QVERIFY(document.size() > kLarge / 2);
                QVERIFY(f.provider->configCache()->contains("filler"));
                QVERIFY(f.prefs.getString(QStringLiteral("naveth.account.config_etag")) != tagBefore);
            }
        } else if (kind == u"locations") {
            f.backend.setFault(QStringLiteral("GET /v1/locations"), big);
            const auto before = *f.provider->locations();
            bool refused = false;
            try {
                QVERIFY(!f.await(f.provider->ensureLocations(true)).isEmpty());
            } catch (const FormatError &) {
                refused = true;
            }
            QCOMPARE(refused, over);
            QCOMPARE(f.provider->locations()->size(), before.size());
        } else {
            QCOMPARE(meBefore->plan, QStringLiteral("pro"));
            account.plan = QStringLiteral("family");
            f.backend.setFault(QStringLiteral("GET /v1/me"), big);
            f.await(f.provider->refreshMe());
            QCOMPARE(f.provider->me()->plan, over ? QStringLiteral("pro") : QStringLiteral("family"));
        }
        // Nothing else was touched: the session stays.
        QVERIFY(f.provider->signedIn());
    }

    // A reply of a gigabyte, without a length: the client stops it near its limit, so neither side
    // holds more than a small, fixed amount of it.
    void anEndlessReplyIsCutNearItsLimit()
    {
        AccountFixture f;
        f.loadAndSignIn();
        const QString documentBefore = stored(QStringLiteral("naveth.account.config_cache"));
        f.backend.state().touchConfig(f.fake.account(QString::fromLatin1(AccountFixture::demoEmail)));
        DevFault endless;
        endless.padTo = qint64(1) << 30;
        endless.unsized = true;
        f.backend.setFault(configRoute, endless);
        const bool peakKnown = resetPeakResident();
        const qint64 peakBefore = peakResident();
        f.backend.paddedBytesSent = 0;

        QCOMPARE(f.await(f.provider->refreshConfig()), AccountProvider::ConfigRefresh::Failed);
        QCOMPARE(stored(QStringLiteral("naveth.account.config_cache")), documentBefore);
        QTest::qWait(200); // the server notices the closed connection
        // The limit, what Qt reads ahead and what the loopback socket buffers hold.
        QVERIFY2(f.backend.paddedBytesSent < 32 * 1024 * 1024,
                 qPrintable(QString::number(f.backend.paddedBytesSent)));
        if (peakKnown && peakBefore > 0) {
            const qint64 growth = peakResident() - peakBefore;
            QVERIFY2(growth < 64 * 1024 * 1024, qPrintable(QString::number(growth)));
        }
    }

    // A sign-in whose reply trickles for ever ends at the whole-request limit as a network failure,
    // and the next sign-in goes through.
    void aTricklingSignInEnds()
    {
        AccountFixture f;
        Timings t;
        t.wholeRequestTimeout = 300ms;
        Timings::set(t);
        f.await(f.provider->load());
        DevFault trickle;
        trickle.trickleMs = 20;
        f.backend.setFault(QStringLiteral("POST /v1/auth/login"), trickle);
        auto login = [&] {
            return f.await(f.provider->login(QString::fromLatin1(AccountFixture::demoEmail),
                                             QStringLiteral("en"),
                                             QString::fromLatin1(AccountFixture::demoPassword)));
        };
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!login());
        QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(f.provider->loginErrorText(), QStringLiteral("network_error"));
        QVERIFY(!f.provider->busy() && !f.provider->signedIn());
        QVERIFY(login());
    }

    // An event-driven fetch whose reply trickles for ever gives its slot up at its limit, so the next
    // event fetches again and its document lands.
    void aTricklingConfigurationFetchFreesTheStreamSlot()
    {
        AccountFixture f;
        Timings t;
        t.largeRequestTimeout = 400ms;
        t.streamFetchSpacing = 50ms;
        Timings::set(t);
        f.loadAndSignIn();
        DevAccount &account = f.fake.account(QString::fromLatin1(AccountFixture::demoEmail));
        f.provider->startConfigStream();
        QTRY_COMPARE(f.backend.openStreams(), 1);
        DevFault trickle;
        trickle.trickleMs = 20;
        f.backend.setFault(configRoute, trickle);
        const int before = f.count(configRoute);
        f.backend.touchConfig(account);
        QTRY_COMPARE(f.count(configRoute), before + 1);
        QTest::qWait(600); // past the limit

        const quint64 revision = f.provider->configRevision();
        f.backend.touchConfig(account);
        QTRY_COMPARE(f.count(configRoute), before + 2);
        QTRY_VERIFY(f.provider->configRevision() != revision);
    }

    // A thousand events a second: fetches start no closer than the spacing, and one starts after the
    // flood's last event.
    void anEventFloodIsPaced()
    {
        AccountFixture f;
        constexpr qint64 spacing = 300;
        Timings t;
        t.streamFetchSpacing = std::chrono::milliseconds(spacing);
        Timings::set(t);
        f.loadAndSignIn();
        const QString accountId = f.fake.account(QString::fromLatin1(AccountFixture::demoEmail)).id;
        f.provider->startConfigStream();
        QTRY_COMPARE(f.backend.openStreams(), 1);

        QElapsedTimer clock;
        clock.start();
        QList<qint64> starts;
        QObject::connect(&f.backend, &DevBackend::requestRecorded, &f.backend, [&] {
            if (f.backend.requests().last().route == configRoute) starts.append(clock.elapsed());
        });
        qint64 lastEvent = 0;
        QTimer flood;
        flood.setInterval(1);
        QObject::connect(&flood, &QTimer::timeout, [&] {
            f.backend.notifyAccount(accountId, QStringLiteral("config_changed"));
            lastEvent = clock.elapsed();
        });
        flood.start();
        QTest::qWait(1500);
        flood.stop();
        QTest::qWait(int(2 * spacing));
        const qsizetype settled = starts.size();
        QTest::qWait(int(2 * spacing));

        QVERIFY(settled >= 2);
        QCOMPARE(starts.size(), settled); // quiet once the events stop
        QVERIFY2(settled <= 1500 / spacing + 2, qPrintable(QString::number(settled)));
        // Measured where the requests arrive, which may move each by a few milliseconds.
        for (qsizetype i = 1; i < starts.size(); ++i)
            QVERIFY2(starts.at(i) - starts.at(i - 1) >= spacing - 30,
                     qPrintable(QStringLiteral("%1 then %2").arg(starts.at(i - 1)).arg(starts.at(i))));
        QVERIFY2(starts.last() > lastEvent,
                 qPrintable(QStringLiteral("%1, %2").arg(starts.last()).arg(lastEvent)));
    }
};

QTEST_GUILESS_MAIN(TestAccountLimits)
#include "test_account_limits.moc"
