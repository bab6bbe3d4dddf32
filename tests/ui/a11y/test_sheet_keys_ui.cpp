#include "ui_harness.h"

#include "task_wait.h"

#include "app/naveth_app.h"
#include "services/lock/lock_provider.h"
#include "widgets/overlay_registry.h"

#include <QDateTime>
#include <QQuickWindow>
#include <QTest>

namespace {

QString focusName(UiHarness &ui)
{
    QQuickItem *focus = ui.window()->activeFocusItem();
    return focus ? focus->objectName() : QString();
}

bool isOpen(UiHarness &ui, const QString &popupItemName)
{
    QQuickItem *item = ui.findNow(popupItemName);
    return item && item->isVisible();
}

} // namespace

// Pickers and sheets opened from the keyboard start on the chosen row and close on Escape as a tap
// outside does; the dialogs that must be answered stay.
class TestSheetKeysUi : public QObject {
    Q_OBJECT
private slots:
    void pickerStartsOnTheChosenRowAndEscapeCloses_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("opener");
        QTest::addColumn<QString>("sheetRow"); // any row of the sheet, to tell it is open
        QTest::addColumn<QString>("rowPrefix");
        QTest::addColumn<bool>("withPin");
        QTest::newRow("theme") << QStringList{"railItem3"} << "themeRowSurface" << "themeChoice0"
                               << "themeChoice" << false;
        QTest::newRow("language") << QStringList{"railItem3"} << "languageRowSurface"
                                  << "languageChoice_system" << "languageChoice_" << false;
        QTest::newRow("fingerprint") << QStringList{"railItem3"} << "fingerprintRowSurface"
                                     << "fingerprintChoice_auto" << "fingerprintChoice_" << false;
        QTest::newRow("DNS") << QStringList{"railItem3"} << "dnsRowSurface" << "dnsCustomField"
                             << "dnsPreset_" << false;
        QTest::newRow("lock policy") << QStringList{"railItem3", "appLockRow"} << "policyTile"
                                     << "policyChoice0" << "policyChoice" << true;
    }

    void pickerStartsOnTheChosenRowAndEscapeCloses()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, opener);
        QFETCH(QString, sheetRow);
        QFETCH(QString, rowPrefix);
        QFETCH(bool, withPin);

        UiHarness ui;
        QVERIFY(ui.start({.storedSession = true}));
        QVERIFY(ui.find("mainScreen"));
        if (withPin) QVERIFY(waitTask(ui.app().lock()->setPin("2580")));
        for (const QString &step : std::as_const(steps))
            QVERIFY2(ui.click(step), qPrintable(step));
        QVERIFY(ui.waitForTransitions());

        QQuickItem *row = ui.find(opener);
        QVERIFY(row);
        row->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(ui.window(), Qt::Key_Space);
        QVERIFY(ui.find(sheetRow));
        QVERIFY(ui.waitForTransitions());

        // On the chosen row, which is a radio button that is checked.
        QQuickItem *focus = ui.window()->activeFocusItem();
        QVERIFY(focus);
        QVERIFY2(focus->objectName().startsWith(rowPrefix), qPrintable(focus->objectName()));
        QVERIFY(focus->property("checked").toBool());
        const QString chosen = focus->objectName();

        // Down and Up walk the choices without choosing.
        QTest::keyClick(ui.window(), Qt::Key_Down);
        QVERIFY(focusName(ui).startsWith(rowPrefix));
        QVERIFY(focusName(ui) != chosen);
        QTest::keyClick(ui.window(), Qt::Key_Up);
        QCOMPARE(focusName(ui), chosen);

        QTest::keyClick(ui.window(), Qt::Key_Escape);
        QTRY_VERIFY(!isOpen(ui, sheetRow));
        QVERIFY(ui.waitForTransitions());
        QVERIFY(ui.find(opener));
        // Nothing was chosen: opened again, the same row is the chosen one.
        ui.find(opener)->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(ui.window(), Qt::Key_Space);
        QVERIFY(ui.find(sheetRow));
        QVERIFY(ui.waitForTransitions());
        QCOMPARE(focusName(ui), chosen);
    }

    // A new passphrase of a signed-in account is disclosed in a dialog that Escape does not close.
    void methodDisclosureStaysOnEscape()
    {
        UiHarness ui;
        QVERIFY(ui.start({.storedSession = true}));
        QVERIFY(ui.click("railItem2"));
        QVERIFY(ui.click("accountLoginMethods"));
        QVERIFY(ui.find("authMethodsScreen"));
        QVERIFY(ui.waitForTransitions());
        QVERIFY(ui.click("methodPassphrase-action"));
        QVERIFY(ui.find("passphraseDisclosureText"));
        QVERIFY(ui.waitForTransitions());
        QTest::keyClick(ui.window(), Qt::Key_Escape);
        QTest::qWait(300);
        QVERIFY(ui.isShown("passphraseDisclosureText"));
        QVERIFY(ui.isShown("authMethodsScreen"));
    }

    // The PIN asked before approving a sign-in stays on Escape.
    void localPinDialogStaysOnEscape()
    {
        UiHarness ui;
        QVERIFY(ui.start({.windowSize = QSize(420, 760), .storedSession = true}));
        QVERIFY(waitTask(ui.app().lock()->setPin("2468")));
        QVERIFY(ui.find("connectScreen"));
        ui.backend().state().qrLogins.insert("n-pin", {"n-pin", QDateTime::currentDateTimeUtc().addSecs(60)});
        ui.app().overlays()->push(QUrl("qrc:/Naveth/Screens/QrApproveConfirmScreen.qml"), {{"nonce", "n-pin"}});
        QVERIFY(ui.find("qrApproveConfirmScreen"));
        QVERIFY(ui.waitForTransitions());
        QVERIFY(ui.click("qrApproveConfirm"));
        QVERIFY(ui.find("localAuthPin"));
        QVERIFY(ui.waitForTransitions());
        QTest::keyClick(ui.window(), Qt::Key_Escape);
        QTest::qWait(300);
        QVERIFY(ui.isShown("localAuthPin"));
    }

    // The passphrase shown once after sign-up stays until its button is pressed. Last: the disclosed
    // sign-up holds the gate for the rest of the run.
    void signUpDisclosureStaysOnEscape()
    {
        UiHarness ui;
        QVERIFY(ui.start());
        QVERIFY(ui.click("loginTabs_1"));
        QVERIFY(ui.waitForTransitions());
        QVERIFY(ui.click("signup-method-passphrase"));
        QVERIFY(ui.find("passphraseSignupScreen"));
        QVERIFY(ui.waitForTransitions());
        QVERIFY(ui.click("passphrase-signup-generate"));
        QVERIFY(ui.find("passphrase-continue"));
        QVERIFY(ui.waitForTransitions());
        QTest::keyClick(ui.window(), Qt::Key_Escape);
        QTest::qWait(300);
        QVERIFY(ui.isShown("passphraseSignupScreen"));
        QVERIFY(ui.isShown("passphrase-continue"));
    }
};

QTEST_MAIN(TestSheetKeysUi)
#include "test_sheet_keys_ui.moc"
