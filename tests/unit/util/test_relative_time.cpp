/*
 * Checks how a past moment is worded relative to a given "now": whole units rounded down for
 * recent moments, a plain date for old ones. The current time is passed in as a fixed value, so
 * the results do not depend on when the test runs.
 */
#include "l10n/app_localizations.h"
#include "util/relative_time.h"

#include <QtTest>

class TestRelativeTime : public QObject {
    Q_OBJECT
private slots:
    void wholeUnitsRoundedDown_data()
    {
        QTest::addColumn<qint64>("secondsAgo");
        QTest::addColumn<QString>("expected");
        QTest::newRow("future") << qint64(-3600) << "just now";
        QTest::newRow("now") << qint64(0) << "just now";
        QTest::newRow("59 s") << qint64(59) << "just now";
        QTest::newRow("60 s") << qint64(60) << "1m ago";
        QTest::newRow("59 min 59 s") << qint64(3599) << "59m ago";
        QTest::newRow("1 h") << qint64(3600) << "1h ago";
        QTest::newRow("23 h 59 min") << qint64(86399) << "23h ago";
        QTest::newRow("1 day") << qint64(86400) << "1d ago";
        // One second short of 30 days still counts as 29; at 30 full days the wording changes to a
        // date, as the next test checks.
        QTest::newRow("29 days 23 h") << qint64(30 * 86400 - 1) << "29d ago";
    }
    void wholeUnitsRoundedDown()
    {
        QFETCH(qint64, secondsAgo);
        QFETCH(QString, expected);
        const QDateTime now(QDate(2026, 12, 15), QTime(12, 0), Qt::UTC);
        QCOMPARE(relativeTime(now.addSecs(-secondsAgo), now, AppLocalizations::lookup(QStringLiteral("en"))),
                 expected);
    }

    void oldMomentsAreTheirLocalDateInEveryLanguage()
    {
        const QDateTime now(QDate(2026, 12, 15), QTime(12, 0), Qt::UTC);
        const QDateTime moment = now.addDays(-30);
        // The date is taken in the machine's own time zone, so the expected text is computed, not
        // written out: noon UTC on 15 November is already the 16th at UTC+13.
        const QString expected = moment.toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd"));
        for (const char *code : {"en", "fa", "zh"})
            QCOMPARE(relativeTime(moment, now, AppLocalizations::lookup(QString::fromLatin1(code))), expected);
    }

    void unitsFollowTheLanguage()
    {
        const QDateTime now(QDate(2026, 12, 15), QTime(12, 0), Qt::UTC);
        const auto ru = AppLocalizations::lookup(QStringLiteral("ru"));
        // 7200 s are two whole hours, and the wording must come from the Russian texts.
        QCOMPARE(relativeTime(now.addSecs(-7200), now, ru), ru.hoursAgo(2));
    }
};

QTEST_GUILESS_MAIN(TestRelativeTime)
#include "test_relative_time.moc"
