/*
 * Checks the JSON form of speed test results and the history that keeps them as one text in
 * Preferences. Results go through add, which puts the newest first, and come back through load,
 * often in comparison with the raw text from stored(). Entries are read one by one: a malformed
 * timestamp text falls back to the current time, while a value of the wrong type throws in
 * fromJson and costs the history only that entry. The tests share one Preferences, emptied before
 * each of them, and a manual clock that makes the current time exact.
 */
#include "platform/clock.h"
#include "platform/preferences.h"
#include "services/tunnel/speed_test_error.h"
#include "services/tunnel/speed_test_history.h"
#include "services/tunnel/speed_test_records.h"

#include <QTest>

using namespace std::chrono;
using nlohmann::json;

namespace {

SpeedTestResult result(const QString &label, double download = 1.5)
{
    SpeedTestResult r;
    // This is 2024-05-01 21:46:40.123456 UTC, which at 3:30 ahead is 01:16:40.123456 on the next
    // day, as storedFormat expects. The microseconds show whether the full precision is kept.
    r.timestamp = system_clock::time_point{microseconds{1'714'600'000'123'456}};
    r.serverLabel = label;
    r.serverAddress = label + QStringLiteral(":443");
    r.sample.downloadMbps = download;
    r.sample.downloadPeakMbps = 2;
    r.sample.latencyMs = 27.5;
    return r;
}

QStringList labels(const QList<SpeedTestResult> &results)
{
    QStringList out;
    for (const auto &r : results)
        out << r.serverLabel;
    return out;
}

} // namespace

class TestSpeedTestRecords : public QObject {
    Q_OBJECT
    ManualClock clock_;
    Preferences prefs_;

    QString stored() const
    {
        return prefs_.getString(SpeedTestHistory::key()).value_or(QStringLiteral("<absent>"));
    }

private slots:
    // Both settings must be in place before a test converts or reads a time. The sign in a POSIX
    // TZ value is reversed, so NVT-3:30 is 3:30 ahead of UTC.
    void initTestCase()
    {
        // Local time a whole half hour off UTC, so that zone mistakes show.
        qputenv("TZ", "NVT-3:30");
        Clock::setInstance(&clock_);
    }
    // The clock is a member of this object, so its address must not stay installed once the object
    // is gone.
    void cleanupTestCase() { Clock::setInstance(nullptr); }
    void init()
    {
        // A test that stops at a failed check can leave write failures switched on, which would
        // spoil the tests after it.
        prefs_.setFailWrites(false);
        prefs_.clear();
    }

    void storedFormat()
    {
        SpeedTestResult r = result(QStringLiteral("de1"));
        SpeedTestHistory(prefs_).add(r);
        // Numbers stay reals (2.0, 0.0), keys keep their order, and no "error" key without an error.
        QCOMPARE(stored(),
                 QStringLiteral(R"([{"timestamp":"2024-05-02T01:16:40.123456","server_label":"de1",)"
                                R"("server_address":"de1:443","sample":{"download_mbps":1.5,)"
                                R"("download_peak_mbps":2.0,"upload_mbps":0.0,"upload_peak_mbps":0.0,)"
                                R"("latency_ms":27.5,"jitter_ms":0.0}}])"));
        SpeedTestSample failed = SpeedTestSample::failed(QStringLiteral("boom"));
        QCOMPARE(
            QString::fromStdString(failed.toJson().dump()),
            QStringLiteral(R"({"download_mbps":0.0,"download_peak_mbps":0.0,"upload_mbps":0.0,)"
                           R"("upload_peak_mbps":0.0,"latency_ms":0.0,"jitter_ms":0.0,"error":"boom"})"));
        // Loaded through a new history object, so the entry can only come from the stored text.
        QCOMPARE(SpeedTestHistory(prefs_).load(), QList<SpeedTestResult>{r});
    }

    void timestamps_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("written"); // "" means the time of reading
        QTest::newRow("local, microseconds") << "2024-05-01T10:20:30.123456"
                                             << "2024-05-01T10:20:30.123456";
        QTest::newRow("local, milliseconds") << "2024-05-01T10:20:30.120"
                                             << "2024-05-01T10:20:30.120";
        // The fraction is written even when it is zero. Three digits are used where milliseconds
        // suffice, so .5 becomes .500, and six where they do not, as with .123456.
        QTest::newRow("no fraction") << "2024-05-01T10:20:30"
                                     << "2024-05-01T10:20:30.000";
        QTest::newRow("blank separator") << "2024-05-01 10:20"
                                         << "2024-05-01T10:20:00.000";
        QTest::newRow("utc") << "2024-05-01T10:20:30Z"
                             << "2024-05-01T13:50:30.000";
        // 10:20:30.5 at +01:00 is 09:20:30.5 UTC, and 3:30 more gives 12:50:30.5 local time.
        QTest::newRow("offset") << "2024-05-01T10:20:30.5+01:00"
                                << "2024-05-01T12:50:30.500";
        QTest::newRow("not a date-time") << "yesterday"
                                         << "";
        // Rejected as a whole and not carried over into March.
        QTest::newRow("no such day") << "2024-02-30T10:00:00"
                                     << "";
        QTest::newRow("empty") << ""
                               << "";
        // The clock cannot hold these: read as unreadable, never wrapped around.
        QTest::newRow("year 1000") << "1000-01-01"
                                   << "";
        QTest::newRow("year 9999") << "9999-12-31T23:59:59.999999Z"
                                   << "";
        // A signed 64-bit count of nanoseconds from 1970 ends at 23:47:16 UTC on 2262-04-11, about
        // 13 minutes before this time.
        QTest::newRow("just past the clock's end") << "2262-04-12T00:00:00Z"
                                                   << "";
        QTest::newRow("near the clock's end") << "2262-01-01T00:00:00"
                                              << "2262-01-01T00:00:00.000";
        // Times before 1970 are negative counts, so the fraction has to be split off by rounding
        // down; rounding towards zero would leave a negative half second.
        QTest::newRow("near the clock's start") << "1678-01-01T00:00:00.5"
                                                << "1678-01-01T00:00:00.500";
    }
    void timestamps()
    {
        QFETCH(QString, stored);
        QFETCH(QString, written);
        // An object with nothing but a timestamp is enough: the other fields may be missing.
        const auto r = SpeedTestResult::fromJson({{"timestamp", stored.toStdString()}});
        // An exact comparison works because the manual clock is not moved between reading and
        // checking.
        if (written.isEmpty())
            QCOMPARE(r.timestamp, clock_.now());
        else
            QCOMPARE(QString::fromStdString(r.toJson()["timestamp"].get<std::string>()), written);
    }

    void reading_data()
    {
        QTest::addColumn<QByteArray>("object");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<double>("download");
        QTest::addColumn<QString>("error");
        QTest::newRow("whole numbers read as reals")
            << QByteArray(R"({"sample":{"download_mbps":0}})") << true << 0.0 << "";
        QTest::newRow("fraction") << QByteArray(R"({"sample":{"download_mbps":12.25}})") << true << 12.25
                                  << "";
        QTest::newRow("null error is none")
            << QByteArray(R"({"sample":{"error":null}})") << true << 0.0 << "";
        QTest::newRow("error text") << QByteArray(R"({"sample":{"error":"x"}})") << true << 0.0 << "x";
        QTest::newRow("null sample") << QByteArray(R"({"sample":null,"server_label":null})") << true << 0.0
                                     << "";
        // From here on a value has the wrong JSON type. The text is not converted to 5, and the
        // last two columns go unused because reading() returns after the exception.
        QTest::newRow("number as text")
            << QByteArray(R"({"sample":{"latency_ms":"5"}})") << false << 0.0 << "";
        QTest::newRow("boolean number")
            << QByteArray(R"({"sample":{"jitter_ms":true}})") << false << 0.0 << "";
        QTest::newRow("numeric error") << QByteArray(R"({"sample":{"error":5}})") << false << 0.0 << "";
        QTest::newRow("sample not an object") << QByteArray(R"({"sample":[]})") << false << 0.0 << "";
        QTest::newRow("numeric label") << QByteArray(R"({"server_label":3})") << false << 0.0 << "";
        QTest::newRow("numeric timestamp") << QByteArray(R"({"timestamp":5})") << false << 0.0 << "";
    }
    void reading()
    {
        QFETCH(QByteArray, object);
        QFETCH(bool, readable);
        QFETCH(double, download);
        QFETCH(QString, error);
        // Parsed outside the exception check, so that a typing error in a row is not mistaken for
        // a refused record.
        const json j = json::parse(object.toStdString());
        if (!readable) {
            QVERIFY_THROWS_EXCEPTION(SpeedTestRecordError, SpeedTestResult::fromJson(j));
            return;
        }
        const auto r = SpeedTestResult::fromJson(j);
        QCOMPARE(r.sample.downloadMbps, download);
        QCOMPARE(r.sample.error.has_value(), !error.isEmpty());
        QCOMPARE(r.sample.error.value_or(QString()), error);
        QCOMPARE(r.sample.toJson().contains("error"), !error.isEmpty());
    }

    void keepsTheNewestTen()
    {
        SpeedTestHistory history(prefs_);
        // Fills the history from s9, the oldest, to s0. The eleventh entry then pushes out s9. All
        // entries carry the same timestamp, so their order comes from the order of adding alone.
        for (int i = 9; i >= 0; --i)
            history.add(result(QStringLiteral("s%1").arg(i)));
        history.add(result(QStringLiteral("new")));
        QCOMPARE(labels(history.load()),
                 (QStringList{"new", "s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7", "s8"}));
    }

    void failedResultsAreNeverStored()
    {
        SpeedTestResult r = result(QStringLiteral("x"));
        r.sample = SpeedTestSample::failed(QStringLiteral("Exception: SOCKS5 no-auth not accepted"));
        SpeedTestHistory(prefs_).add(r);
        // The key was cleared before the test, so its absence shows that add wrote nothing at all,
        // not even an empty list.
        QVERIFY(!prefs_.contains(SpeedTestHistory::key()));
    }

    void unreadableHistory_data()
    {
        QTest::addColumn<QString>("text"); // stored under the key; "<int>" stores a number instead
        // A null QString means that the key is not set, while the next row stores an empty text;
        // the test tells them apart with isNull.
        QTest::newRow("absent") << QString();
        QTest::newRow("empty") << "";
        QTest::newRow("malformed") << "[{\"timestamp\":";
        QTest::newRow("object") << "{\"timestamp\":\"2024-05-01T10:00:00\"}";
        QTest::newRow("items not objects") << "[1,\"two\",null]";
        QTest::newRow("not a text") << "<int>";
    }
    void unreadableHistory()
    {
        QFETCH(QString, text);
        if (text == QLatin1String("<int>"))
            prefs_.setInt(SpeedTestHistory::key(), 7);
        else if (!text.isNull())
            prefs_.setString(SpeedTestHistory::key(), text);
        SpeedTestHistory history(prefs_);
        QVERIFY(history.load().isEmpty());
        if (!text.isNull() && text != QLatin1String("<int>"))
            QCOMPARE(stored(), text); // reading rewrites nothing
        // Adding after unreadable content replaces it, leaving the new entry as the only one.
        history.add(result(QStringLiteral("next")));
        QCOMPARE(labels(history.load()), QStringList{"next"});
    }

    void oneBadEntryHidesOnlyItself()
    {
        json entries = json::array();
        // The trip through text turns the entry into plain json, which sorts its keys. The stored
        // order thus differs from the one add writes, and reading has to go by name.
        entries.push_back(json::parse(result(QStringLiteral("a")).toJson().dump()));
        // The label is valid; the numeric timestamp alone makes the entry unreadable.
        entries.push_back({{"timestamp", 5}, {"server_label", "bad"}});
        entries.push_back("not an object");
        entries.push_back(json::parse(result(QStringLiteral("b")).toJson().dump()));
        prefs_.setString(SpeedTestHistory::key(), QString::fromStdString(entries.dump()));

        SpeedTestHistory history(prefs_);
        QCOMPARE(labels(history.load()), (QStringList{"a", "b"}));
        // The list is written back from the entries that could be read, so the bad ones disappear
        // from the stored text with the first add.
        history.add(result(QStringLiteral("c")));
        QCOMPARE(labels(history.load()), (QStringList{"c", "a", "b"}));
        QVERIFY(!stored().contains(QLatin1String("bad")));
    }

    void clearAndStoreFailures()
    {
        SpeedTestHistory history(prefs_);
        history.add(result(QStringLiteral("a")));
        const QString before = stored();
        prefs_.setFailWrites(true);
        QVERIFY_THROWS_EXCEPTION(SpeedTestError, history.add(result(QStringLiteral("b"))));
        QVERIFY_THROWS_EXCEPTION(SpeedTestError, history.clear());
        // Neither failed call may touch the old text, so the history survives a failed store.
        QCOMPARE(stored(), before);
        prefs_.setFailWrites(false);
        history.clear();
        QVERIFY(history.load().isEmpty());
        // Clearing removes the key itself and does not store an empty list.
        QVERIFY(!prefs_.contains(SpeedTestHistory::key()));
    }
};

QTEST_GUILESS_MAIN(TestSpeedTestRecords)
#include "test_speed_test_records.moc"
