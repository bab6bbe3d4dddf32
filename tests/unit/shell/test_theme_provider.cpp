/*
 * Checks how ThemeProvider turns a stored mode and a brightness reading into an effective mode and
 * title bar messages. Each test builds the provider over its own Preferences, a FakeBrightness
 * whose value the test sets and a RecordingWindowHost whose list of requests is compared, true
 * standing for dark. The check interval is shortened before a provider is constructed and put back
 * after each test. Tests that do not want the periodic check dispose the provider right after
 * construction, so the results come from construction and their own calls alone.
 */
#include "platform/brightness.h"
#include "platform/preferences.h"
#include "platform/timings.h"
#include "platform/window_host.h"
#include "services/preferences/theme_provider.h"

#include <QSignalSpy>
#include <QTest>

#include <optional>

using Mode = ThemeProvider::Mode;
// Lets QVariant carry the type, which the typed test columns and QFETCH need.
Q_DECLARE_METATYPE(std::optional<int>)

class TestThemeProvider : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        // The waits below count several periodic checks, so a long interval would make them slow
        // or let them time out.
        Timings fast;
        fast.themeCheck = std::chrono::milliseconds(5);
        Timings::set(fast);
    }
    void cleanup() { Timings::reset(); }

    void effectiveModeAndTitleBar_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<std::optional<int>>("appsUseLightTheme");
        QTest::addColumn<Mode>("effective");
        QTest::addColumn<QList<bool>>("titleBar"); // messages sent at construction

        QTest::newRow("system, dark apps") << "" << std::optional<int>(0) << Mode::Dark << QList<bool>{true};
        QTest::newRow("system, light apps")
            << "" << std::optional<int>(1) << Mode::Light << QList<bool>{false};
        QTest::newRow("system, any non-zero is light")
            << "" << std::optional<int>(7) << Mode::Light << QList<bool>{false};
        QTest::newRow("system, unreadable") << "" << std::optional<int>() << Mode::System << QList<bool>{};
        QTest::newRow("dark over light apps")
            << "dark" << std::optional<int>(1) << Mode::Dark << QList<bool>{true};
        QTest::newRow("light over dark apps")
            << "light" << std::optional<int>(0) << Mode::Light << QList<bool>{false};
        // The mode is dark even without a reading, but construction sends no message then. An
        // explicit setMode does send one without a reading, as setModeNotifiesThenStores shows.
        QTest::newRow("dark, unreadable") << "dark" << std::optional<int>() << Mode::Dark << QList<bool>{};
        QTest::newRow("unknown stored word is system")
            << "sepia" << std::optional<int>(0) << Mode::Dark << QList<bool>{true};
    }
    void effectiveModeAndTitleBar()
    {
        QFETCH(QString, stored);
        QFETCH(std::optional<int>, appsUseLightTheme);
        QFETCH(Mode, effective);
        QFETCH(QList<bool>, titleBar);

        Preferences prefs;
        // An empty column leaves the key unset, so those rows test a missing choice and not a
        // stored empty text.
        if (!stored.isEmpty()) prefs.setString("theme_mode", stored);
        FakeBrightness brightness;
        brightness.value = appsUseLightTheme;
        RecordingWindowHost window;
        ThemeProvider theme(prefs, brightness, window);
        theme.dispose();

        QCOMPARE(theme.effectiveMode(), effective);
        QCOMPARE(window.requests, titleBar);
    }

    void registryIsWatched()
    {
        Preferences prefs;
        FakeBrightness brightness;
        brightness.value = 0;
        RecordingWindowHost window;
        ThemeProvider theme(prefs, brightness, window);
        QSignalSpy changed(&theme, &ThemeProvider::changed);

        // The message is repeated while the value can be read, changed or not; a change notifies once.
        QTRY_VERIFY(window.requests.size() >= 3);
        QCOMPARE(changed.count(), 0);
        QVERIFY(!window.requests.contains(false));

        brightness.value = 1;
        QTRY_COMPARE(theme.effectiveMode(), Mode::Light);
        QCOMPARE(changed.count(), 1);
        // Waited for separately, so the test does not require the message to be out at the moment
        // the mode changes.
        QTRY_COMPARE(window.requests.last(), false);

        // An unreadable value changes nothing and sends nothing.
        brightness.value.reset();
        // Taken after the value is gone, so the reads counted from here find nothing. With 10
        // reads so far, the wait ends at 13, after three such checks.
        const int reads = brightness.reads;
        window.requests.clear();
        QTRY_VERIFY(brightness.reads > reads + 2);
        QCOMPARE(theme.effectiveMode(), Mode::Light);
        QVERIFY(window.requests.isEmpty());

        theme.dispose();
        const int readsAfterDispose = brightness.reads;
        // 30 ms spans about six intervals of 5 ms, so a check that was still running would raise
        // the count.
        QTest::qWait(30);
        QCOMPARE(brightness.reads, readsAfterDispose);
    }

    void setModeNotifiesThenStores()
    {
        Preferences prefs;
        FakeBrightness brightness; // unreadable: the platform decides in system mode
        RecordingWindowHost window;
        ThemeProvider theme(prefs, brightness, window);
        theme.dispose();
        QSignalSpy changed(&theme, &ThemeProvider::changed);

        QVERIFY(theme.setMode(Mode::Dark));
        QCOMPARE(prefs.getString("theme_mode"), QString("dark"));
        QCOMPARE(window.requests, QList<bool>{true});
        QVERIFY(theme.setMode(Mode::Light));
        QCOMPARE(prefs.getString("theme_mode"), QString("light"));
        QVERIFY(theme.setMode(Mode::System));
        // System mode is stored as the absence of the key, not as a word of its own.
        QVERIFY(!prefs.contains("theme_mode"));
        QCOMPARE(theme.effectiveMode(), Mode::System);
        QCOMPARE(window.requests, (QList<bool>{true, false})); // system without brightness sends nothing
        // One notification for each of the three setMode calls; they still work after dispose,
        // which ends only the periodic check.
        QCOMPARE(changed.count(), 3);

        // A restart reads the choice back.
        theme.setMode(Mode::Dark);
        ThemeProvider restarted(prefs, brightness, window);
        restarted.dispose();
        QCOMPARE(restarted.mode(), Mode::Dark);

        // A store that fails still changes the mode for this run.
        prefs.setFailWrites(true);
        QVERIFY(!restarted.setMode(Mode::Light));
        QCOMPARE(restarted.mode(), Mode::Light);
    }
};

QTEST_GUILESS_MAIN(TestThemeProvider)
#include "test_theme_provider.moc"
