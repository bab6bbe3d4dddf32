#include "a11y_walk.h"
#include "ui_harness.h"

#include "task_wait.h"

#include "app/naveth_app.h"
#include "services/lock/lock_provider.h"

#include <QAccessible>
#include <QQuickWindow>
#include <QTest>

using Names = QList<QPair<QString, QString>>; // objectName, the name a screen reader reads

// What a screen reader reads: the window's tree through QAccessible, the source of AT-SPI here and of
// UI Automation on Windows. No focusable node goes without a name, in English and in Persian.
class TestAccessibleTreeUi : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QTRY_VERIFY2(QAccessible::isActive(), "accessibility is off: run under with_accessibility.sh");
    }

    void focusableNodesAreNamed_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<Names>("names");
        const auto row = [](const char *name, const char *locale, bool signedIn, QStringList steps,
                            const char *shown, Names names) {
            QTest::newRow(name) << QString::fromLatin1(locale) << signedIn << steps << QString::fromLatin1(shown)
                                << names;
        };
        // Literals stay as they are in every language: "Email", "QR", "System". (Qt 6.4 reads a hidden
        // password edit's name as empty, so the password field's "Password" is not read here.)
        row("en sign-in", "en", false, {}, "loginScreen",
            {{"login-email", "Email"}, {"login-password-eye", "Show password"},
             {"login-submit", "Sign in"}, {"login-method-qr", "QR"}});
        row("fa sign-in", "fa", false, {}, "loginScreen",
            {{"login-email", "Email"}, {"login-password-eye", "نمایش رمز عبور"}, {"login-submit", "ورود"}, {"login-method-qr", "QR"}});
        row("en connect", "en", true, {"railItem0"}, "connectScreen", {{"powerButton", "Power"}});
        row("fa connect", "fa", true, {"railItem0"}, "connectScreen", {{"powerButton", "روشن یا خاموش کردن"}});
        row("en locations", "en", true, {"railItem1", "routesSegments_0"}, "locationsView",
            {{"routesSegments_0", "Locations"}});
        row("fa locations", "fa", true, {"railItem1", "routesSegments_0"}, "locationsView",
            {{"routesSegments_0", "موقعیت‌ها"}});
        row("en settings", "en", true, {"railItem3"}, "appSettingsScreen",
            {{"themeRowSurface", "Theme"}, {"dnsRowSurface", "DNS"}});
        row("fa settings", "fa", true, {"railItem3"}, "appSettingsScreen",
            {{"themeRowSurface", "پوسته"}, {"dnsRowSurface", "DNS"}});
        row("en language picker", "en", true, {"railItem3", "languageRow"}, "languageChoice_system",
            {{"languageChoice_system", "System"}});
        row("en PIN", "en", true, {"lock"}, "pinLockScreen", {{"pinKey1", "1"}, {"pinKey0", "0"}});
        row("fa PIN", "fa", true, {"lock"}, "pinLockScreen", {{"pinKey1", "1"}, {"pinKey0", "0"}});
    }

    void focusableNodesAreNamed()
    {
        QFETCH(QString, locale);
        QFETCH(bool, signedIn);
        QFETCH(QStringList, steps);
        QFETCH(QString, shown);
        QFETCH(Names, names);

        UiHarness ui;
        QVERIFY(ui.start({.locale = locale, .storedSession = signedIn}));
        QVERIFY(ui.find(signedIn ? "mainScreen" : "loginScreen"));
        for (const QString &step : std::as_const(steps)) {
            if (step == QLatin1String("lock")) {
                QVERIFY(waitTask(ui.app().lock()->setPin("2580")));
                ui.app().lock()->lockNow();
            } else {
                QVERIFY2(ui.click(step), qPrintable(step));
            }
        }
        QVERIFY2(ui.find(shown), qPrintable(shown));
        QVERIFY(ui.waitForTransitions());

        const QStringList unnamed = a11y::unnamedFocusable(ui.window());
        QVERIFY2(unnamed.isEmpty(), qPrintable(QStringLiteral("focusable without a name:\n") + unnamed.join('\n')));
        for (const auto &[objectName, name] : names) {
            QQuickItem *item = ui.find(objectName);
            QVERIFY2(item, qPrintable(objectName));
            QCOMPARE(a11y::accessibleName(item), name);
        }
    }
};

QTEST_MAIN(TestAccessibleTreeUi)
#include "test_accessible_tree_ui.moc"
