/*
 * Checks which stateChanged notices AppLifecycle sends when the application changes state, is
 * about to quit, or has its watched window hidden. The tests trigger the signals of the running
 * qGuiApp by hand or hide a real window, then read the notices from a signal spy through take(),
 * which also empties it. Each test builds its own AppLifecycle and connects it before the trigger.
 */
#include "platform/app_lifecycle.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

Q_DECLARE_METATYPE(Qt::ApplicationState)

class TestAppLifecycle : public QObject {
    Q_OBJECT

    static QList<AppLifecycleState> take(QSignalSpy &spy)
    {
        QList<AppLifecycleState> out;
        for (const auto &args : spy)
            out << args.at(0).value<AppLifecycleState>();
        // Emptied so that the next count starts at zero; hiddenWindowPauses() relies on this for
        // its second round.
        spy.clear();
        return out;
    }

private slots:
    void applicationStates_data()
    {
        QTest::addColumn<Qt::ApplicationState>("state");
        QTest::addColumn<AppLifecycleState>("notice");
        QTest::newRow("active") << Qt::ApplicationActive << AppLifecycleState::resumed;
        QTest::newRow("inactive") << Qt::ApplicationInactive << AppLifecycleState::inactive;
        QTest::newRow("hidden") << Qt::ApplicationHidden << AppLifecycleState::hidden;
        QTest::newRow("suspended") << Qt::ApplicationSuspended << AppLifecycleState::paused;
    }
    void applicationStates()
    {
        QFETCH(Qt::ApplicationState, state);
        QFETCH(AppLifecycleState, notice);
        AppLifecycle lifecycle;
        lifecycle.followApplication();
        lifecycle.followApplication(); // a second call must not double the notices
        QSignalSpy spy(&lifecycle, &AppLifecycle::stateChanged);
        // Emits the application's own signal, so the mapping is tested without the platform really
        // changing state.
        emit qGuiApp->applicationStateChanged(state);
        QCOMPARE(take(spy), QList<AppLifecycleState>{notice});
    }

    void quitDetaches()
    {
        AppLifecycle lifecycle;
        lifecycle.followApplication();
        QSignalSpy spy(&lifecycle, &AppLifecycle::stateChanged);
        // aboutToQuit is a private signal that outside code can't emit, so it is invoked by name.
        // The direct connection runs its slots before the call returns, and the application keeps
        // running.
        QVERIFY(QMetaObject::invokeMethod(qGuiApp, "aboutToQuit", Qt::DirectConnection));
        QCOMPARE(take(spy), QList<AppLifecycleState>{AppLifecycleState::detached});
    }

    void hiddenWindowPauses()
    {
        AppLifecycle lifecycle;
        QWindow window;
        lifecycle.watchWindow(&window);
        window.show();
        // Created after the first show, so that nothing from showing the window is counted.
        QSignalSpy spy(&lifecycle, &AppLifecycle::stateChanged);
        window.hide();
        // Waits in the event loop, because the notice need not have arrived when hide() returns.
        QTRY_COMPARE(spy.count(), 1);
        QCOMPARE(take(spy), QList<AppLifecycleState>{AppLifecycleState::paused});
        window.show();
        window.hide();
        QTRY_COMPARE(spy.count(), 1); // back and away again: one more pause
    }
};

QTEST_MAIN(TestAppLifecycle)
#include "test_app_lifecycle.moc"
