// The usage screen's view-model: the byte format, the three cards' figures, and which load is shown.
#include "account_fixture.h"

#include "await_task.h"
#include "screens/account/stats_screen_model.h"

#include <QSignalSpy>
#include <QTest>

#include <qcoro/qcorotimer.h>

using namespace std::chrono_literals;

namespace {

// Units go up by 1024, although the texts on screen call them KB, GB and TB. The type is 64 bits
// wide, since a single TiB is already far beyond a 32-bit integer.
constexpr qint64 KiB = 1024;
constexpr qint64 GiB = KiB * KiB * KiB;
constexpr qint64 TiB = GiB * KiB;

// The total is what has been used, and the quota is not passed in: the card adds used and
// remaining. A remaining value of -1 means there is no limit.
UsageReport report(qint64 total, qint64 remaining, const QString &period = QStringLiteral("7d"),
                   const QString &plan = {})
{
    UsageReport r;
    r.period = period;
    r.totalBytes = total;
    r.quotaRemaining = remaining;
    r.plan = plan;
    return r;
}

UsageByNode node(const QString &id, const QString &host, const QString &region, qint64 up, qint64 down)
{
    UsageByNode n;
    n.nodeId = id;
    n.hostname = host;
    n.region = region;
    n.bytesUp = up;
    n.bytesDown = down;
    return n;
}

// A load that answers after a while, or fails.
QCoro::Task<StatsBundle> answerLater(std::chrono::milliseconds delay, QString period, bool fail)
{
    // The parameters are taken by value, so they live in the coroutine itself and are still there
    // after the wait, when the caller's own have gone.
    co_await QCoro::sleepFor(delay);
    // The exception is kept in the task and thrown again where the model awaits it, which is how a
    // loader reports failure.
    if (fail) throw std::runtime_error("offline");
    StatsBundle bundle;
    bundle.report = report(100, -1, period);
    co_return bundle;
}

// Checks the condition again and again while the event loop runs, which the timers and replies
// need in order to arrive. It gives true as soon as the condition holds and false when the time is
// up.
template <typename F> bool waitFor(F condition, int ms = 3000)
{
    QDeadlineTimer deadline(ms);
    // The condition is looked at before the deadline, so one that already holds succeeds even with
    // no time left.
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QTest::qWait(2);
    }
    return true;
}

} // namespace

// The model is driven in two ways: with a loader function, whose delay and failure the test
// controls, and with the account fixture, where real requests go to the in-process back end. The
// formatting and card functions are static and need neither.
class TestStatsScreenModel : public QObject {
    Q_OBJECT
private slots:
    void formatBytes_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("negative") << qint64(-5) << "0 B";
        QTest::newRow("zero") << qint64(0) << "0 B";
        // Decimals shrink as the number grows, so three digits are shown: two decimals below 10,
        // one below 100 and none from there on.
        QTest::newRow("below 10") << qint64(5) << "5.00 B";
        QTest::newRow("below 100") << qint64(50) << "50.0 B";
        QTest::newRow("from 100") << qint64(512) << "512 B";
        // The next unit starts at exactly 1024, so values from 1000 to 1023 are shown with four
        // digits.
        QTest::newRow("just below a KB") << qint64(1023) << "1023 B";
        // 1536 / 1024 = 1.5, which is below 10 and so gets two decimals.
        QTest::newRow("one and a half KB") << qint64(1536) << "1.50 KB";
        QTest::newRow("ten KB") << 10 * KiB << "10.0 KB";
        QTest::newRow("1.5 TB") << (3 * TiB) / 2 << "1.50 TB";
        // TB is the last unit, so the number itself grows instead of moving on to a larger one.
        QTest::newRow("no unit past TB") << 2048 * TiB << "2048 TB";
    }
    void formatBytes()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(StatsScreenModel::formatBytes(bytes), text);
    }

    void quotaCard_data()
    {
        QTest::addColumn<UsageReport>("usage");
        QTest::addColumn<bool>("unlimited");
        QTest::addColumn<QString>("total");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<double>("share");
        QTest::addColumn<bool>("warns");
        QTest::addColumn<QString>("remaining");
        QTest::addColumn<QString>("plan");
        // Without a limit there is nothing to measure against: the caption names the period, the
        // share is 0 and no remaining text is shown.
        QTest::newRow("unlimited") << report(3 * GiB, -1) << true << "3.00 GB"
                                   << "in the last 7d" << 0.0 << false << ""
                                   << "";
        QTest::newRow("unlimited, label of the reported period") << report(0, -1, "30d") << true << "0 B"
                                                                 << "in the last 30d" << 0.0 << false << ""
                                                                 << "";
        // The caption falls back to a known period instead of printing the unknown one.
        QTest::newRow("unknown period reads as 7d") << report(0, -1, "2w") << true << "0 B"
                                                    << "in the last 7d" << 0.0 << false << ""
                                                    << "";
        // The quota is 9 + 1 = 10 GB, so the share is 9 / 10 = 0.9 and the warning is on. The
        // plan's name is put in capitals.
        QTest::newRow("90 % used warns") << report(9 * GiB, GiB, "7d", "free") << false << "9.00 GB"
                                         << "of 10.0 GB" << 0.9 << true << "1.00 GB remaining"
                                         << "FREE";
        // 8 / (8 + 2) = 0.8 does not warn yet, so the limit lies above 0.8 and no higher than 0.9.
        QTest::newRow("80 % used") << report(8 * GiB, 2 * GiB) << false << "8.00 GB"
                                   << "of 10.0 GB" << 0.8 << false << "2.00 GB remaining"
                                   << "";
        // Used and remaining add up to 0. The share has to be 0 here, not the result of 0 / 0.
        QTest::newRow("nothing left, nothing used") << report(0, 0) << false << "0 B"
                                                    << "of 0 B" << 0.0 << false << "0 B remaining"
                                                    << "";
        // Once nothing remains, the quota is taken to be what was used: 5 + 0 = 5 GB, a share of
        // exactly 1.
        QTest::newRow("over the quota is clamped") << report(5 * GiB, 0) << false << "5.00 GB"
                                                   << "of 5.00 GB" << 1.0 << true << "0 B remaining"
                                                   << "";
        // Adding 10 to the largest 64-bit number would overflow and turn the quota negative. The
        // sum has to stop at the maximum, about 2^63 bytes, which is 2^23 = 8388608 TB.
        QTest::newRow("absurd figures do not wrap round")
            << report(std::numeric_limits<qint64>::max(), 10) << false << "8388608 TB"
            << "of 8388608 TB" << 1.0 << true << "10.0 B remaining"
            << "";
    }
    void quotaCard()
    {
        QFETCH(UsageReport, usage);
        const QuotaCard card = QuotaCard::make(usage, AppLocalizations(l10n::Language::En));
        QTEST(card.unlimited, "unlimited");
        QTEST(card.total, "total");
        QTEST(card.caption, "caption");
        QFETCH(double, share);
        // The share is the result of a division, so it is compared with a small tolerance and the
        // actual value is printed on failure.
        QVERIFY2(qAbs(card.usedShare - share) < 1e-9, qPrintable(QString::number(card.usedShare)));
        QTEST(card.warns, "warns");
        QTEST(card.remaining, "remaining");
        QTEST(card.plan, "plan");
    }

    void bars_data()
    {
        QTest::addColumn<QList<qint64>>("values");
        QTest::addColumn<QVariantList>("shares");
        QTest::newRow("no days") << QList<qint64>{} << QVariantList{};
        // Three days of zero give an empty list, the same as no days, and not three bars of height
        // 0. It also avoids dividing by a largest value of 0.
        QTest::newRow("all zero draws nothing") << QList<qint64>{0, 0, 0} << QVariantList{};
        // The largest value is 4, so the shares are 1/4, 0/4, 4/4 and 2/4, in the order of the
        // days.
        QTest::newRow("share of the largest")
            << QList<qint64>{1, 0, 4, 2} << QVariantList{0.25, 0.0, 1.0, 0.5};
    }
    void bars()
    {
        QFETCH(QList<qint64>, values);
        QList<UsagePoint> series;
        for (qint64 v : values)
            series.append(UsagePoint{v});
        QTEST(StatsScreenModel::barShares(series), "shares");
    }

    void serverRows()
    {
        // 25 servers: only the 20 largest, largest first, each against the largest.
        QList<UsageByNode> nodes;
        // Server i carries i bytes up and 100 * i down, 101 * i together. The list is built
        // smallest first, so the rows have to be sorted to come out right.
        for (int i = 0; i < 25; ++i)
            nodes.append(node(QString("n%1").arg(i), QString("h%1.example").arg(i), "", i, 100 * i));
        const QList<NodeRow> rows = NodeRow::rows(nodes);
        QCOMPARE(rows.size(), 20);
        QCOMPARE(rows.first().name, QString("h24.example"));
        // Places 1 to 20 go to servers 24 down to 5; servers 4 to 0 are cut off.
        QCOMPARE(rows.last().name, QString("h5.example"));
        QCOMPARE(rows.first().share, 1.0);
        // 505 bytes against 2424 is 5 / 24. The bar is measured against the largest server, not
        // against the sum of all of them.
        QCOMPARE(rows.last().share, 5.0 / 24.0);
        // The total is both directions together, 24 up and 2400 down.
        QCOMPARE(rows.first().total, StatsScreenModel::formatBytes(24 + 2400));

        // Named by host and region; the node id stands in for a missing host; no region, no separator.
        const QList<NodeRow> named =
            NodeRow::rows({node("de-1", "fra.example", "eu-central", 0, 10),
                           node("nl-2", "", "eu-west", 0, 5), node("us-3", "nyc.example", "", 0, 1)});
        // The servers were given with 10, 5 and 1 bytes, so sorting leaves them in the order they
        // were written.
        QCOMPARE(named.at(0).name, QString("fra.example · eu-central"));
        QCOMPARE(named.at(1).name, QString("nl-2 · eu-west"));
        QCOMPARE(named.at(2).name, QString("nyc.example"));

        // Nothing carried anywhere: empty bars, not a division by zero.
        const QList<NodeRow> idle = NodeRow::rows({node("a", "a", "", 0, 0)});
        QCOMPARE(idle.first().share, 0.0);
    }

    void onlyTheLatestLoadIsShown()
    {
        StatsScreenModel model;
        QStringList asked;
        // The loader notes each period it is asked for, so the test can tell which calls led to a
        // load and in what order.
        model.setLoader([&asked](QString period) {
            asked.append(period);
            // The first load is slow, so that it ends after the second.
            return answerLater(asked.size() == 1 ? 150ms : 10ms, period, false);
        });
        QSignalSpy periodNotes(&model, &StatsScreenModel::periodChanged);
        QSignalSpy figureNotes(&model, &StatsScreenModel::figuresChanged);
        // Opening loads the period selected at the start, 7d, and the slow answer keeps that load
        // open during the next steps.
        model.open();
        QVERIFY(model.loading());
        model.setPeriod("7d"); // already selected: no load
        QCOMPARE(asked, QStringList{"7d"});
        model.setPeriod("30d");
        // The loader is called inside setPeriod, so the second request is on record before the
        // event loop runs again.
        QCOMPARE(asked, (QStringList{"7d", "30d"}));
        // 30d sits at index 2, the third of the period chips.
        QCOMPARE(model.periodIndex(), 2);
        // The chips move at once; the figures wait for the answer.
        QCOMPARE(periodNotes.size(), 1);
        QCOMPARE(figureNotes.size(), 0);
        QVERIFY(waitFor([&] { return !model.loading(); }));
        QCOMPARE(model.bundle().report.period, QString("30d"));
        QCOMPARE(model.totalCaption(), QString("in the last 30d"));
        // The late first answer does not replace it.
        QTest::qWait(250);
        // The wait of 250 ms is longer than the 150 ms of the first load, so that answer has come
        // in by now and was dropped.
        QCOMPARE(model.bundle().report.period, QString("30d"));
        QVERIFY(!model.loading());

        // Pull to refresh: the same period again, the indicator while it runs.
        model.refresh();
        // Loading is on as soon as refresh returns, while the figures of the last load can stay on
        // screen.
        QVERIFY(model.loading());
        QCOMPARE(asked.last(), QString("30d"));
        QVERIFY(waitFor([&] { return !model.loading(); }));
    }

    // An exception from the loader must not escape the model. It ends the loading state, sets the
    // failure and leaves default figures.
    void failedLoadShowsTheEmptyBundle()
    {
        StatsScreenModel model;
        model.setLoader([](QString period) { return answerLater(1ms, period, true); });
        model.setPeriod("90d");
        QVERIFY(waitFor([&] { return !model.loading(); }));
        // 90d was asked for, but the empty bundle carries its own default period, and the caption
        // below follows the bundle and not the selection.
        QCOMPARE(model.bundle().report.period, QString("7d"));
        QVERIFY(model.unlimited());
        QCOMPARE(model.totalText(), QString("0 B"));
        QCOMPARE(model.totalCaption(), QString("in the last 7d"));
        QVERIFY(!model.hasSeries());
        QVERIFY(model.nodes()->rowCount() == 0);
        QVERIFY(model.failed());
        // The exception said "offline", but that text is not shown. An error of no known kind gets
        // the general sentence.
        QCOMPARE(model.errorText(), QString("Something went wrong. Please try again."));
    }

    void figuresFromTheAccount()
    {
        AccountFixture f;
        // Signed out: the account answers with an empty report for the period asked.
        {
            // This model lives in its own block, so it is gone before the sign-in and cannot add
            // requests to the counts below.
            StatsScreenModel model;
            model.setAccountData(f.data.get());
            model.setPeriod("30d");
            QVERIFY(waitFor([&] { return !model.loading(); }));
            QCOMPARE(model.bundle().report.period, QString("30d"));
            QCOMPARE(model.totalCaption(), QString("in the last 30d"));
            QVERIFY(!model.hasSeries());
            QVERIFY(!model.failed()); // nobody signed in is no failure
        }
        f.loadAndSignIn();
        StatsScreenModel model;
        model.setAccountData(f.data.get());
        model.open();
        QVERIFY(waitFor([&] { return !model.loading(); }));
        const auto usage = f.backend.requestsTo("GET /v1/me/usage");
        // One request in the whole test, so the signed-out model above got its empty report
        // without asking the back end.
        QCOMPARE(usage.size(), 1);
        QCOMPARE(usage.first().query, QByteArray("period=7d"));
        // A load takes two requests, one for the report and one for the servers.
        QCOMPARE(f.backend.requestsTo("GET /v1/me/usage/by-node").size(), 1);
        QVERIFY(model.hasSeries());
        // Seven days give seven bars. An all-zero week would give none, so this also shows that
        // the account has traffic.
        QCOMPARE(model.bars().size(), 7);
        QVERIFY(model.nodes()->rowCount() > 0);
        QVERIFY(!model.failed());
    }

    // Either request failing shows the error state, not an empty report that reads as "unlimited,
    // nothing used"; the next good load shows the figures again.
    void failedRequestsShowTheErrorState_data()
    {
        QTest::addColumn<QString>("route");
        // A positive number is sent as the status, 0 leaves it alone for the malformed case, and
        // -1 drops the connection.
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("malformed");
        QTest::addColumn<QString>("text");
        const QString server = QStringLiteral("Server error. Please try again in a moment.");
        // Each of the two requests is made to fail while the other is answered normally, so one
        // good half must not hide the failure.
        for (const char *route : {"GET /v1/me/usage", "GET /v1/me/usage/by-node"}) {
            QTest::addRow("%s, 500", route) << route << 500 << false << server;
            QTest::addRow("%s, malformed", route) << route << 0 << true << server;
        }
        QTest::addRow("back end gone") << "GET /v1/me/usage" << -1 << false
                                       << "Can't reach the server. Check your connection.";
    }
    void failedRequestsShowTheErrorState()
    {
        QFETCH(QString, route);
        QFETCH(int, status);
        QFETCH(bool, malformed);
        QFETCH(QString, text);
        AccountFixture f;
        f.loadAndSignIn();
        DevFault fault;
        if (status > 0) fault.status = status;
        fault.malformed = malformed;
        fault.dropConnection = status < 0;
        // The fault has to outlast the load, because the same route is asked again below to see
        // what the account itself answers.
        fault.times = -1;
        f.backend.setFault(route, fault);
        StatsScreenModel model;
        model.setAccountData(f.data.get());
        // Here the first load already fails, so the error state has to appear without any earlier
        // figures.
        model.open();
        QVERIFY(waitFor([&] { return !model.loading(); }));
        QVERIFY(model.failed());
        QCOMPARE(model.errorText(), text);
        // Only the page knows: the account's own answer stays the empty report or list.
        if (route.endsWith(QLatin1String("by-node")))
            QVERIFY(awaitTask(f.data->getUsageByNode("7d")).isEmpty());
        else
            QVERIFY(awaitTask(f.data->getUsage("7d")).series.isEmpty());

        f.backend.clearFaults();
        // reload() gives back a task, so the end of the load can be awaited directly instead of
        // polling for it.
        awaitTask(model.reload());
        QVERIFY(!model.failed());
        // Bars are back, so the load replaced the empty figures and did not just clear the error.
        QVERIFY(model.hasSeries());
    }
};

// The model and its figures need no window system, so the core application is enough.
QTEST_GUILESS_MAIN(TestStatsScreenModel)
#include "test_stats_screen_model.moc"
