#include "a11y_walk.h"
#include "ui_harness.h"

#include "task_wait.h"

#include "app/naveth_app.h"
#include "l10n/app_localizations.h"
#include "services/lock/lock_provider.h"
#include "services/tunnel/tunnel_provider.h"

#include "widgets/overlay_registry.h"

#include <QAccessible>
#include <QQuickWindow>
#include <QTest>

using Names = QList<QPair<QString, QString>>; // objectName, the name a screen reader reads

namespace {

// The texts that text-change events carried to the platform's bridge, recorded before they reach it.
QStringList eventTexts;
// The objects whose nodes came into view: a screen reader is told of them, and speaks an alert then.
QList<const QObject *> shownObjects;

void recordEvent(QAccessibleEvent *event)
{
    switch (event->type()) {
    case QAccessible::TextInserted:
        eventTexts << static_cast<QAccessibleTextInsertEvent *>(event)->textInserted();
        break;
    case QAccessible::TextRemoved:
        eventTexts << static_cast<QAccessibleTextRemoveEvent *>(event)->textRemoved();
        break;
    case QAccessible::TextUpdated: {
        auto *update = static_cast<QAccessibleTextUpdateEvent *>(event);
        eventTexts << update->textInserted() << update->textRemoved();
        break;
    }
    case QAccessible::ObjectShow:
        shownObjects << event->object();
        break;
    case QAccessible::ValueChanged:
        eventTexts << static_cast<QAccessibleValueChangeEvent *>(event)->value().toString();
        break;
    default: break;
    }
}

QString shownText(UiHarness &ui, const char *objectName)
{
    return ui.read(QString::fromLatin1(objectName), "text").toString();
}

void push(const char *file)
{
    OverlayRegistry::current()->push(QUrl(QStringLiteral("qrc:/Naveth/Screens/") + QLatin1String(file)), {});
}

bool pageSettled(UiHarness &ui)
{
    return QTest::qWaitFor([&] { return !ui.read("pageStack", "busy").toBool(); }, uiPatienceMs) && ui.waitForTransitions();
}

// Closes what the scene opened: a window left with pushed pages upsets the next harness's.
void leavePages(UiHarness &ui)
{
    OverlayRegistry::current()->closeAll();
    for (int i = 0; i < 5 && ui.read("pageStack", "depth").toInt() > 1; ++i) {
        OverlayRegistry::current()->pop();
        pageSettled(ui);
    }
}

// Presses the PIN pad's keys one after another, each once the previous one's check is done.
bool typeOnPad(UiHarness &ui, const QString &digits)
{
    for (QChar c : digits) {
        if (!ui.click(QStringLiteral("pinKey") + c)) return false;
        if (!QTest::qWaitFor(
                [&] {
                    QQuickItem *pad = ui.findNow(QStringLiteral("pinLockScreen"));
                    QObject *model = pad ? pad->findChild<QObject *>(QStringLiteral("pinLockModel")) : nullptr;
                    return !model || !model->property("busy").toBool();
                },
                uiPatienceMs))
            return false;
    }
    return true;
}

} // namespace

// What a screen reader reads: the window's tree through QAccessible, the source of AT-SPI here and of
// UI Automation on Windows. No focusable node goes without a name, in English and in Persian.
class TestAccessibleTreeUi : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY2(a11y::recordEvents(recordEvent, uiPatienceMs), "accessibility is off: run under with_accessibility.sh");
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
        // Named by its label, not by its hint "example.com".
        row("en domain dialog", "en", true, {"railItem1", "routesSegments_1", "addRuleButton"}, "domainField",
            {{"domainField", "Domain"}});
        row("fa domain dialog", "fa", true, {"railItem1", "routesSegments_1", "addRuleButton"}, "domainField",
            {{"domainField", "دامنه"}});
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

    // What a sighted user reads on each kind of screen reaches the tree: the connection state with
    // the power button, an error next to what it is about, the one-time credentials, a help sheet
    // named by its title with its text, and a row's button named with its row.
    void readerHearsWhatIsShown_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("scene");
        QTest::addColumn<QStringList>("heard"); // texts the scene expects in the tree, as it needs them
        for (const char *locale : {"en", "fa"}) {
            const bool fa = qstrcmp(locale, "fa") == 0;
            const auto row = [&](const char *scene, QStringList heard) {
                QTest::addRow("%s %s", locale, scene) << QString::fromLatin1(locale) << QString::fromLatin1(scene) << heard;
            };
            row("power state", fa ? QStringList{"روشن یا خاموش کردن", "متصل نیست", "متصل"}
                                  : QStringList{"Power", "Not connected", "Connected"});
            row("sign-in error", {});
            row("PIN error", {fa ? "پین اشتباه است" : "Wrong PIN"});
            row("help sheet", fa ? QStringList{"حالت VPN", "راهنما: حالت VPN"} : QStringList{"VPN Mode", "Help: VPN Mode"});
            row("devices row", {fa ? "حذف — Windows" : "Remove — Windows"});
            row("account number", fa ? QStringList{"شناسهٔ حساب", "کپی — شناسهٔ حساب"}
                                     : QStringList{"Account ID", "Copy — Account ID"});
        }
    }

    void readerHearsWhatIsShown()
    {
        QFETCH(QString, locale);
        QFETCH(QString, scene);
        QFETCH(QStringList, heard);

        UiHarness ui;
        const bool signedIn = scene != QLatin1String("sign-in error");
        QVERIFY(ui.start({.locale = locale, .storedSession = signedIn}));
        QVERIFY(ui.find(signedIn ? "mainScreen" : "loginScreen"));
        QVERIFY(ui.waitForTransitions());
        const auto click = [&](const char *name) { return ui.find(name) && ui.click(name); };
        QQuickWindow *window = ui.window();
        const auto has = [&](QAccessible::Role role, const QString &name, const QString &description = {}) {
            return QTest::qWaitFor([&] { return a11y::findNode(window, role, name, description) != nullptr; }, uiPatienceMs);
        };
        const auto tree = [&] {
            QStringList out;
            for (QAccessibleInterface *node : a11y::nodes(window))
                out << a11y::describe(node);
            return qPrintable(QStringLiteral("tree:\n") + out.join('\n'));
        };

        if (scene == QLatin1String("power state")) {
            QVERIFY(ui.find("powerButton"));
            QVERIFY2(has(QAccessible::Button, heard[0], heard[1]), tree());
            TunnelProvider &tunnel = *ui.app().tunnel();
            QTRY_VERIFY_WITH_TIMEOUT(!tunnel.configs().isEmpty(), uiPatienceMs); // the account's servers
            QVERIFY(click("powerButton"));
            QTRY_VERIFY_WITH_TIMEOUT(tunnel.state() == TunnelState::connected, uiPatienceMs);
            QVERIFY2(has(QAccessible::Button, heard[0], heard[2]), tree());
            // The stand-in core outlives the harness: the next rows start with the tunnel down.
            QVERIFY(click("powerButton"));
            QTRY_VERIFY_WITH_TIMEOUT(tunnel.state() == TunnelState::disconnected, uiPatienceMs);
        } else if (scene == QLatin1String("sign-in error")) {
            ui.type(ui.find("login-email"), "demo@naveth.test");
            ui.type(ui.find("login-password"), "wrong-password");
            QVERIFY(click("login-submit"));
            QTRY_VERIFY_WITH_TIMEOUT(!shownText(ui, "login-error-text").isEmpty(), uiPatienceMs);
            QVERIFY2(has(QAccessible::AlertMessage, shownText(ui, "login-error-text")), tree());
        } else if (scene == QLatin1String("PIN error")) {
            QVERIFY(waitTask(ui.app().lock()->setPin("2580")));
            ui.app().lock()->lockNow();
            QVERIFY(ui.find("pinLockScreen"));
            QVERIFY(ui.waitForTransitions());
            shownObjects.clear();
            QVERIFY(typeOnPad(ui, "111111"));
            QTRY_COMPARE_WITH_TIMEOUT(shownText(ui, "pinError"), heard[0], uiPatienceMs);
            QVERIFY2(has(QAccessible::AlertMessage, heard[0]), tree());
            // It comes into view as it is shown, as the sign-in error does.
            QVERIFY(shownObjects.contains(ui.find("pinError")));
            // The PIN outlives the harness: the next rows start unlocked.
            waitTask(ui.app().lock()->reset());
        } else if (scene == QLatin1String("help sheet")) {
            QVERIFY(click("railItem3"));
            QVERIFY(ui.find("appSettingsScreen"));
            QVERIFY(ui.waitForTransitions());
            QVERIFY2(has(QAccessible::Button, heard[1]), tree());
            QVERIFY(click("vpnModeRowTitleHelp"));
            QVERIFY(ui.findOpenPopup("helpSheet"));
            QVERIFY(ui.waitForTransitions());
            QVERIFY2(has(QAccessible::Dialog, heard[0]), tree());
            // The sheet's title and its explanation as texts inside it.
            QStringList texts;
            for (QAccessibleInterface *node : a11y::nodes(a11y::findNode(window, QAccessible::Dialog, heard[0])))
                if (node->role() == QAccessible::StaticText) texts << node->text(QAccessible::Name);
            // Title, explanation, "When to enable" and when.
            QVERIFY2(texts.size() >= 4, qPrintable(texts.join('\n')));
            QVERIFY2(texts.contains(heard[0]), qPrintable(texts.join('\n')));
        } else if (scene == QLatin1String("devices row")) {
            push("DevicesScreen.qml");
            QVERIFY(ui.find("deviceRow0"));
            QVERIFY(pageSettled(ui));
            QVERIFY2(has(QAccessible::Button, heard[0]), tree());
        } else if (scene == QLatin1String("account number")) {
            QVERIFY(click("railItem2"));
            QVERIFY(ui.find("accountNumber"));
            QTRY_VERIFY(!shownText(ui, "accountNumber").isEmpty());
            // The number itself, as text that says what it is, and a copy button that says what it copies.
            QVERIFY2(has(QAccessible::StaticText, shownText(ui, "accountNumber"), heard[0]), tree());
            QVERIFY2(has(QAccessible::Button, heard[1]), tree());
            // The count on the destination's badge is in its description, with what it counts.
            QTRY_VERIFY(ui.isShown("railItem2Badge"));
            QAccessibleInterface *destination = QAccessible::queryAccessibleInterface(ui.find("railItem2"));
            QVERIFY(destination);
            const AppLocalizations texts(locale == QLatin1String("fa") ? l10n::Language::Fa : l10n::Language::En);
            QCOMPARE(destination->text(QAccessible::Description),
                     texts.navUnreadReplies(ui.read("railItem2Badge", "text").toString()));
        } else {
            QFAIL("unknown scene");
        }
        leavePages(ui);
    }

    // A hidden field hands assistive technology its mask, one character per typed one, through its
    // value, its text and the events that tell of a change; never the typed text. Its label is its
    // description, as Qt may leave a hidden field's name unread.
    void hiddenFieldsShowOnlyTheirMask_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("secret");
        QTest::addColumn<QString>("label"); // what its description starts with
        const auto row = [](const char *name, const char *locale, bool signedIn, const char *field,
                            const char *secret, const char *label) {
            QTest::newRow(name) << QString::fromUtf8(locale) << signedIn << QString::fromUtf8(field)
                                << QString::fromUtf8(secret) << QString::fromUtf8(label);
        };
        row("en sign-in password", "en", false, "login-password", "wrong-password", "Password");
        row("fa sign-in password", "fa", false, "login-password", "wrong-password", "Password");
        row("en passphrase", "en", false, "passphrase-login-passphrase", "amber-canyon-delta", "Passphrase");
        row("en PIN set-up", "en", true, "pinSetupField", "135790", "Set a PIN");
        row("fa PIN set-up", "fa", true, "pinSetupField", "135790", "تعیین پین");
    }

    void hiddenFieldsShowOnlyTheirMask()
    {
        QFETCH(QString, locale);
        QFETCH(bool, signedIn);
        QFETCH(QString, field);
        QFETCH(QString, secret);
        QFETCH(QString, label);

        UiHarness ui;
        QVERIFY(ui.start({.windowSize = QSize(520, 800), .locale = locale, .storedSession = signedIn}));
        QVERIFY(ui.find(signedIn ? "mainScreen" : "loginScreen"));
        QVERIFY(ui.waitForTransitions());
        if (field == QLatin1String("passphrase-login-passphrase")) {
            QVERIFY(ui.find("login-method-passphrase"));
            QVERIFY(ui.click("login-method-passphrase"));
            QVERIFY(ui.find("passphraseLoginScreen"));
            QVERIFY(pageSettled(ui));
        } else if (field == QLatin1String("pinSetupField")) {
            push("PinSetupScreen.qml");
            QVERIFY(ui.find("pinSetupScreen"));
            QVERIFY(pageSettled(ui));
        }
        QQuickItem *item = ui.find(field);
        QVERIFY(item);
        // As a user does: the e-mail first, then the password.
        if (field == QLatin1String("login-password")) ui.type(ui.find("login-email"), "demo@naveth.test");
        eventTexts.clear();
        ui.type(item, secret);
        QCOMPARE(item->property("text").toString(), secret);

        const QString mask = item->property("displayText").toString();
        QCOMPARE(mask.size(), secret.size());
        bool reached = false;
        for (QAccessibleInterface *node : a11y::nodes(ui.window())) {
            if (!node->state().passwordEdit) continue;
            QStringList read{node->text(QAccessible::Name), node->text(QAccessible::Description),
                             node->text(QAccessible::Value)};
            QAccessibleTextInterface *text = node->textInterface();
            if (text) read << text->text(0, text->characterCount());
            for (const QString &seen : std::as_const(read))
                QVERIFY2(!seen.contains(secret.left(4)), qPrintable(a11y::describe(node) + QStringLiteral(": ") + seen));
            if (node->object() == item) {
                reached = true;
                QCOMPARE(node->text(QAccessible::Value), mask);
                QVERIFY(text);
                QCOMPARE(text->text(0, text->characterCount()), mask);
                QVERIFY2(node->text(QAccessible::Description).startsWith(label),
                         qPrintable(node->text(QAccessible::Description)));
            }
        }
        QVERIFY2(reached, "the field is not in the tree as a hidden field");
        for (const QString &seen : std::as_const(eventTexts))
            QVERIFY2(!seen.contains(secret.left(4)), qPrintable(seen));
        leavePages(ui);
    }

    // The one-time card of a passphrase sign-up reads its account number and passphrase, each under
    // its label, and each copy button names what it copies. Last and in English only: a harness that
    // signed up upsets every later harness of the process (its sign-in screen stops answering).
    void signUpCardIsRead_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QStringList>("heard");
        QTest::newRow("en") << QStringLiteral("en") << QStringList{"Account number", "Copy"};
    }

    void signUpCardIsRead()
    {
        QFETCH(QString, locale);
        QFETCH(QStringList, heard);

        UiHarness ui;
        QVERIFY(ui.start({.locale = locale}));
        QVERIFY(ui.find("loginScreen"));
        QVERIFY(ui.waitForTransitions());
        const auto click = [&](const char *name) { return ui.find(name) && ui.click(name); };
        QQuickWindow *window = ui.window();
        const auto has = [&](QAccessible::Role role, const QString &name, const QString &description = {}) {
            return QTest::qWaitFor([&] { return a11y::findNode(window, role, name, description) != nullptr; }, uiPatienceMs);
        };
        QVERIFY(click("loginTabs_1"));
        QVERIFY(ui.waitForTransitions());
        QVERIFY(click("signup-method-passphrase"));
        QVERIFY(ui.find("passphraseSignupScreen"));
        QVERIFY(pageSettled(ui));
        QVERIFY(click("passphrase-signup-generate"));
        QVERIFY(ui.find("passphraseDisclosure"));
        QVERIFY(pageSettled(ui));
        const QString number = shownText(ui, "passphrase-account-number-value");
        const QString passphrase = shownText(ui, "passphrase-passphrase-value");
        QVERIFY(!number.isEmpty());
        QVERIFY(!passphrase.isEmpty());
        QVERIFY(has(QAccessible::StaticText, number, heard[0]));
        QVERIFY(has(QAccessible::StaticText, passphrase));
        QVERIFY(has(QAccessible::Button, heard[1] + QStringLiteral(" — ") + heard[0]));
    }
};

QTEST_MAIN(TestAccessibleTreeUi)
#include "test_accessible_tree_ui.moc"
