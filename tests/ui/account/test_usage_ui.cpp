// The setup assistant from the connect screen's header to Done, and the usage screen, through the
// real window against the in-process back end and the stand-in core.
#include "ui_harness.h"

#include "core_control.h"

#include "app/naveth_app.h"
#include "widgets/overlay_registry.h"

#include <QTest>

namespace {

// Takes a Latin-1 object name so the tests can pass plain literals.
QString text(UiHarness &ui, const char *name)
{
    return ui.read(QString::fromLatin1(name), "text").toString();
}

// Clicks and lets the pager's slide end before the next click.
bool tap(UiHarness &ui, const char *name)
{
    // The result is kept until the slide has ended, so a control that was not found still fails
    // the caller's QVERIFY.
    const bool found = ui.click(QString::fromLatin1(name));
    ui.settle();
    return found;
}

} // namespace

// Each test builds its own harness and signs in afresh, so neither relies on settings or screens
// the other left.
class TestUsageUi : public QObject {
    Q_OBJECT
private slots:
    void setupAssistantToTheEnd()
    {
        CoreControl core;
        // Reset comes before the harness starts. Being declared first, the core control also
        // outlives the window.
        core.reset();
        UiHarness ui;
        QVERIFY(ui.start({.windowSize = QSize(420, 760), .themeMode = "dark"}));
        QVERIFY(ui.signIn());
        QVERIFY(ui.find("connectScreen"));
        // Settled once the account's configuration has reached the tunnel.
        QTRY_VERIFY(!ui.app().tunnel()->configs().isEmpty());
        QVERIFY(ui.click("setupAssistantButton"));
        QVERIFY(ui.find("setupWizardScreen"));
        QCOMPARE(text(ui, "wizardStepLabel"), QString("Step 1 of 5"));
        // With no choice made yet, Skip is the only way forward.
        QCOMPARE(ui.read("wizardNext", "enabled").toBool(), false);
        QCOMPARE(ui.read("wizardSkip", "enabled").toBool(), true);

        // The names count from zero, step first and then option: wizardChoice0_0 is the first
        // option of the step labelled 1 of 5.
        QVERIFY(tap(ui, "wizardChoice0_0")); // a restrictive region
        QCOMPARE(ui.read("wizardChoice0_0", "selected").toBool(), true);
        QVERIFY(!ui.screenshot("01-wizard-region").isEmpty());
        QVERIFY(tap(ui, "wizardNext"));
        QVERIFY(tap(ui, "wizardSkip")); // public WiFi skipped
        QVERIFY(tap(ui, "wizardChoice2_1"));
        QVERIFY(tap(ui, "wizardNext"));
        QVERIFY(tap(ui, "wizardChoice3_1")); // Quad9
        QVERIFY(tap(ui, "wizardNext"));
        // Three taps on Next and one on Skip are four moves, from step 1 to step 5, so a skipped
        // step still counts in the label.
        QCOMPARE(text(ui, "wizardStepLabel"), QString("Step 5 of 5"));
        QVERIFY(tap(ui, "wizardChoice4_1"));
        QVERIFY(tap(ui, "wizardNext"));

        QVERIFY(ui.find("wizardDoneTitle"));
        QVERIFY(!ui.isShown("wizardStepLabel"));
        QVERIFY(!ui.isShown("wizardNext"));
        // Quad9 was chosen on step index 3 but stands in row 2, which fits a summary without a row
        // for the skipped step.
        QCOMPARE(text(ui, "wizardSummaryAnswer2"), QString("Quad9 — blocks malware and phishing"));
        QVERIFY(!ui.screenshot("02-wizard-done").isEmpty());
        QVERIFY(tap(ui, "wizardDone"));
        QTRY_VERIFY(!ui.isShown("setupWizardScreen"));

        // Read only after Done has closed the assistant, these are the settings its answers left
        // in the provider.
        TunnelProvider *tunnel = ui.app().tunnel();
        QVERIFY(tunnel->systemKillSwitch());
        QVERIFY(tunnel->disableIPv6());
        QVERIFY(!tunnel->killSwitch());
        QCOMPARE(tunnel->dnsUpstream(), QString("9.9.9.9:53"));
        QVERIFY(!tunnel->autoConnect());
        QCOMPARE(ui.preferences().getBool("setup_wizard_seen"), std::optional<bool>(true));

        // Closing by the X writes nothing.
        QVERIFY(tap(ui, "setupAssistantButton"));
        // A different region from the first run, so that closing has an answer to discard.
        QVERIFY(tap(ui, "wizardChoice0_1"));
        QVERIFY(tap(ui, "wizardClose"));
        QTRY_VERIFY(!ui.isShown("setupWizardScreen"));
        // Still on from the first run.
        QVERIFY(tunnel->systemKillSwitch());
    }

    void usageScreen()
    {
        UiHarness ui;
        QVERIFY(ui.start({.windowSize = QSize(420, 760), .themeMode = "light"}));
        QVERIFY(ui.signIn("lapsed@naveth.test", "lapsed-password")); // a free plan with a quota
        QVERIFY(ui.find("connectScreen"));
        // Pushed directly onto the overlays, so the test does not depend on the way a user reaches
        // the screen.
        ui.app().overlays()->push(QUrl("qrc:/Naveth/Screens/StatsScreen.qml"));
        QVERIFY(ui.find("statsScreen"));
        // The card and the first node row are waited for; the plain checks below rely on the
        // figures being there.
        QTRY_VERIFY(ui.isShown("statsQuotaCard"));
        QTRY_VERIFY(ui.isShown("statsNode0"));
        QVERIFY(ui.isShown("statsChart"));
        QVERIFY(text(ui, "statsTotal") != "0 B");
        QVERIFY(!ui.isShown("statsUnlimited"));
        QVERIFY(ui.isShown("statsQuotaBar"));
        // Only the fixed wording is compared, so the amounts may vary.
        QVERIFY(text(ui, "statsTotalCaption").startsWith("of "));
        QVERIFY(text(ui, "statsRemaining").endsWith(" remaining"));
        QCOMPARE(text(ui, "statsPlan"), QString("FREE"));
        QCOMPARE(ui.backend().dev().requestsTo("GET /v1/me/usage").last().query, QByteArray("period=7d"));
        QVERIFY(!ui.screenshot("03-usage-7d").isEmpty());

        QVERIFY(ui.click("statsPeriod_2"));
        // The last request stays at 7d until the click's own is logged, so the comparison is
        // retried.
        QTRY_COMPARE(ui.backend().dev().requestsTo("GET /v1/me/usage").last().query,
                     QByteArray("period=30d"));
        QTRY_VERIFY(ui.isShown("statsNode0"));
        QVERIFY(!ui.screenshot("04-usage-30d").isEmpty());
        QVERIFY(ui.click("statsBack"));
        QTRY_VERIFY(!ui.isShown("statsScreen"));
    }
};

QTEST_MAIN(TestUsageUi)
#include "test_usage_ui.moc"
