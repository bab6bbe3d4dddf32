#pragma once

#include <chrono>
#include <optional>
#include "fake_backend.h"

#include "app/auth_gate.h"

#include "platform/app_lifecycle.h"
#include "platform/brightness.h"
#include "platform/host_resolver.h"
#include "platform/preferences.h"
#include "platform/secure_store.h"
#include "platform/timings.h"
#include "platform/url_opener.h"
#include "platform/user_verifier.h"
#include "platform/window_host.h"

#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// How long a UI step waits for what it needs (a page, a popup, the focus, a reply). A shared CI machine
// with cold caches runs many times slower than a developer's: every wait is for a condition, and its
// limit is only there to end a test that will never get it.
inline constexpr int uiPatienceMs = 30000;

// The QTRY_ checks without a time-out of their own wait as long, in every UI test.
#undef QTRY_VERIFY
#undef QTRY_VERIFY2
#undef QTRY_COMPARE
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, uiPatienceMs)
#define QTRY_VERIFY2(expr, messageExpression) QTRY_VERIFY2_WITH_TIMEOUT(expr, messageExpression, uiPatienceMs)
#define QTRY_COMPARE(expr, expected) QTRY_COMPARE_WITH_TIMEOUT(expr, expected, uiPatienceMs)

class NavethApp;

// The in-memory secrets; a read of a key in `unreadable` fails, as one of a damaged store does.
class HarnessSecureStore : public MemorySecureStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QSet<QString> unreadable;
};

// The real application (NavethApp and its QML) in the test process, against the in-process back end
// and the stand-in core, with in-memory preferences and secrets. Items are reached by objectName.
class UiHarness {
public:
    struct Options {
        QSize windowSize{1100, 760};
        QString locale{};    // stored interface language; "" follows the (English) system
        QString themeMode{}; // stored "light" or "dark"; "" is system
        std::optional<int> appsUseLightTheme = 1;
        // The platform's own stores instead of in-memory ones: the preferences file in the data
        // folder and the session's secret service.
        bool platformStores = false;
        // With platformStores: how long a secret-service call may go unanswered (a test that pauses
        // the service); absent, as long as any wait of the harness.
        std::optional<std::chrono::milliseconds> secretServiceLimit{};
        // A session of the demo account, issued by the back end and stored as a signed-in run leaves
        // it, so that the client starts signed in.
        bool storedSession = false;
        // The host verifies its user with the scripted stand-in (verifier()), whose prompts a test may
        // hold open and answer; without it the host has no verification, as on most Linux desktops.
        bool userVerifier = false;
    };

    UiHarness();
    ~UiHarness();

    // Builds the root and loads the window; false when the QML did not load.
    bool start(const Options &options);
    bool start() { return start(Options{}); }
    // The process ends and starts again: a new root and window over the same stores and data folder
    // (the platform's secret store object stays, as the service it talks to does).
    bool restart(Options options);

    NavethApp &app() { return *app_; }
    FakeBackend &backend() { return backend_; }
    Preferences &preferences() { return diskPreferences_ ? *diskPreferences_ : preferences_; }
    // The in-memory secrets (unused with platformStores).
    HarnessSecureStore &secrets() { return secureStore_; }
    // The folder every file the client writes goes to.
    QString dataDir() const { return dataDir_.path(); }
    RecordingWindowHost &windowHost() { return windowHost_; }
    // The lifecycle notifications the application follows (pause, resume).
    AppLifecycle &lifecycle() { return lifecycle_; }
    FakeBrightness &brightness() { return brightness_; }
    // What the application handed the browser.
    RecordingUrlOpener &browser() { return browser_; }
    // The host's verifier with Options::userVerifier.
    ScriptedUserVerifier &verifier() { return scriptedVerifier_; }
    QQuickWindow *window() const { return window_; }
    // Every view the root gate took since the window loaded, the first one included.
    const QList<AuthGate::View> &gateViews() const { return gateViews_; }

    // The visible item with that objectName, waiting up to `timeoutMs` for it to appear.
    QQuickItem *find(const QString &objectName, int timeoutMs = uiPatienceMs) const;
    QQuickItem *findNow(const QString &objectName) const;
    bool isShown(const QString &objectName) const { return findNow(objectName) != nullptr; }
    // The popup (dialog, sheet) with that objectName once it is open, waiting up to `timeoutMs`. A
    // popup is no item of the window's tree: find() never sees it.
    QObject *findOpenPopup(const QString &objectName, int timeoutMs = uiPatienceMs) const;
    // A left click at the item's centre, once nothing on the screen moves any more (a loaded machine
    // runs transitions slower than their nominal length) and the window has laid out and drawn what it
    // shows: a press computed from a layout not yet done lands beside the item.
    void click(QQuickItem *item);
    // Scrolls every list the item lies in, innermost first, until its centre is in view.
    void scrollIntoView(QQuickItem *item);
    bool click(const QString &objectName);
    // Focuses the item and types the (ASCII) text into it.
    void type(QQuickItem *item, const QString &text);
    // Presses Tab (Shift+Tab when `backward`) until the item has the keyboard focus, at most `most`
    // times; the window gets the keyboard first, as its activation would give it.
    bool tabTo(const QString &objectName, int most = 40, bool backward = false);
    // A key press and release sent to the window, so to the item with the keyboard focus.
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    bool hasFocus(const QString &objectName) const;
    // True when no page push or pop, no popup's enter or exit and no finite animation runs any more.
    bool waitForTransitions(int timeoutMs = uiPatienceMs) const;
    bool transitionRunning() const;
    // What a user's next press waits for: nothing moves any more, and the window shows it laid out.
    bool settle() const { return waitForTransitions() && waitForLayout(); }
    // Waits until the window has laid out what changed and drawn a frame of it.
    bool waitForLayout(int timeoutMs = uiPatienceMs) const;
    // True once no screen model in the window is still loading (a `loading` property that is true):
    // until then a screen lacks the rows and buttons its data brings.
    bool waitForLoaded(int timeoutMs = uiPatienceMs) const;
    QVariant read(const QString &objectName, const char *property) const;
    void resize(QSize size);
    // The window as a PNG under the test's output folder; returns the file's path ("" on failure).
    QString screenshot(const QString &name);

    // Signs in with the sign-in screen's e-mail form as a user does, waits for the account's servers and
    // connects with the power button.
    bool signInAndConnect(const QString &email = QStringLiteral("demo@naveth.test"),
                          const QString &password = QStringLiteral("demo-password"));
    // Signs in through the account object directly.
    bool signIn(const QString &email = QStringLiteral("demo@naveth.test"),
                const QString &password = QStringLiteral("demo-password"));
    // Makes a QML object from source (imports included) with the window's content item as its parent.
    QObject *createQml(const QByteArray &source);

    static QString outputDir();

private:
    bool storeSession();
    // The window's objects: its QObject children and every item of its tree with what each holds.
    QList<QObject *> windowObjects() const;

    QTemporaryDir dataDir_;
    QByteArray savedLocalAppData_;
    QByteArray savedDataHome_;
    Preferences preferences_;
    std::unique_ptr<Preferences> diskPreferences_;
    std::optional<Timings> savedTimings_;
    HarnessSecureStore secureStore_;
    FakeBrightness brightness_;
    RecordingWindowHost windowHost_;
    RecordingUrlOpener browser_;
    UnavailableUserVerifier verifier_;
    ScriptedUserVerifier scriptedVerifier_;
    AppLifecycle lifecycle_;
    ScriptedHostResolver resolver_;
    FakeBackend backend_;
    std::unique_ptr<NavethApp> app_;
    std::unique_ptr<QQmlApplicationEngine> engine_;
    QPointer<QQuickWindow> window_;
    QList<QObject *> created_;
    QList<AuthGate::View> gateViews_;
};
