// The setup assistant's view-model over a real tunnel provider (stand-in core): moving through the
// pages, the summary, and which settings Done writes.
#include "tunnel_fixture.h"

#include "screens/connect/setup_wizard_model.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// The answers of one run, page by page: "" skips the page.
struct Run {
    QString region, wifi, autostart, dns, autoConnect;
};

// Answers the page the wizard is on and leaves it. "yes" and "no" go in as booleans, any other
// text goes in unchanged, which is how a DNS address is chosen.
void answer(SetupWizardModel &wizard, const QString &value)
{
    if (value == QLatin1String("yes"))
        wizard.choose(wizard.page(), true);
    else if (value == QLatin1String("no"))
        wizard.choose(wizard.page(), false);
    else if (!value.isEmpty())
        wizard.choose(wizard.page(), value);
    // Next stays where it is on a page without an answer, so an empty value has to leave through
    // Skip or the walk would never reach the last page.
    if (value.isEmpty())
        wizard.skip();
    else
        wizard.next();
}

// Takes a fresh wizard from page 0 to the Done page. A failed comparison here returns from this
// helper only: the test is marked as failed, but its caller runs on.
void walk(SetupWizardModel &wizard, const Run &run)
{
    for (const QString &value : {run.region, run.wifi, run.autostart, run.dns, run.autoConnect})
        answer(wizard, value);
    QCOMPARE(wizard.page(), int(SetupWizardModel::donePage));
}

// Settings that differ from every answer below, so each change shows.
void startFrom(TunnelFixture &t)
{
    // Each change is awaited, so the three settings are in place before a wizard reads or writes
    // anything.
    awaitTask(t.tunnel->setSystemKillSwitch(true));
    awaitTask(t.tunnel->setDisableIPv6(false));
    awaitTask(t.tunnel->setDnsUpstream(QStringLiteral("8.8.8.8:53")));
}

QStringList summaryTexts(const SetupWizardModel &wizard)
{
    QStringList texts;
    for (const WizardSummaryRow &row : wizard.summary())
        texts << row.icon + " | " + row.question + " | " + row.answer;
    return texts;
}

} // namespace

// Lets a Run travel in a QVariant, as a test data column does. The macro specialises a Qt
// template, so it stands outside the unnamed namespace.
Q_DECLARE_METATYPE(Run)

class TestSetupWizardModel : public QObject {
    Q_OBJECT
private slots:
    // The limits are shared by the whole program. They are shrunk once for all tests here, and a
    // test that needs others has to put the shrunk ones back itself.
    void initTestCase() { Timings::set(shrunkTimings()); }
    void cleanupTestCase() { Timings::reset(); }

    void pagesAndButtons()
    {
        SetupWizardModel wizard;
        QCOMPARE(wizard.page(), 0);
        // Progress counts the Done page as a sixth step: page 0 gives 1/6 and page 5 gives 6/6.
        // The label counts the five questions only.
        QCOMPARE(wizard.progress(), 1.0 / 6.0);
        QCOMPARE(wizard.stepLabel(), QString("Step 1 of 5"));
        // Next waits for an answer; Back has nowhere to go.
        QVERIFY(!wizard.stepAnswered());
        wizard.next();
        wizard.back();
        QCOMPARE(wizard.page(), 0);
        // "No" is an answer too: false must unlock Next just as true does, so a page cannot treat
        // false as unanswered.
        wizard.choose(0, false);
        QVERIFY(wizard.stepAnswered());
        wizard.next();
        QCOMPARE(wizard.page(), 1);
        QVERIFY(!wizard.stepAnswered());

        // An answer survives going back and forth; Skip keeps an answer already chosen.
        wizard.back();
        QCOMPARE(wizard.answerList().at(0), QVariant(false));
        QVERIFY(wizard.stepAnswered());
        wizard.skip();
        wizard.choose(1, true);
        wizard.skip();
        // Page 1 was answered and then left with Skip, and the answer is still there. Skip means
        // "move on", not "forget".
        QCOMPARE(wizard.answers().publicWifi, std::optional<bool>(true));
        wizard.skip();
        wizard.skip();
        QCOMPARE(wizard.page(), 4);
        QCOMPARE(wizard.stepLabel(), QString("Step 5 of 5"));
        // A page never answered holds a null variant, which keeps it apart from a page answered
        // with false.
        QVERIFY(wizard.answerList().at(4).isNull());
        wizard.skip();
        QCOMPARE(wizard.page(), 5);
        // The Done page asks nothing, so its step label is empty, yet it counts as answered.
        QVERIFY(!wizard.onQuestion());
        QCOMPARE(wizard.stepLabel(), QString());
        QCOMPARE(wizard.progress(), 1.0);
        QVERIFY(wizard.stepAnswered());
        wizard.skip(); // past the last page: nothing
        QCOMPARE(wizard.page(), 5);
    }

    void summaryListsOnlyTheAnswered()
    {
        SetupWizardModel wizard;
        // Pages 1 and 4 are skipped, so three rows are expected, in page order. The "no" on page 2
        // still gets a row, with its own wording.
        walk(wizard, {"yes", "", "no", "9.9.9.9:53", ""});
        QCOMPARE(
            summaryTexts(wizard),
            (QStringList{
                "shield | Where will you use this VPN? | Russia, Iran, China or another restrictive region",
                "rocket_launch | Launch Naveth when your computer starts? | No — I'll launch it manually",
                "dns | Pick a DNS provider | Quad9 — blocks malware and phishing"}));
        const AppLocalizations en(l10n::Language::En);
        QCOMPARE(SetupWizardModel::dnsLabel("94.140.14.14:53", en),
                 QString("AdGuard — blocks ads and trackers"));
        // An address that is not one of the presets has no name to show and comes back as it is.
        QCOMPARE(SetupWizardModel::dnsLabel("10.0.0.1:53", en), QString("10.0.0.1:53"));
        // The DNS cards: the assistant's order, the presets' addresses.
        QStringList addresses;
        for (const QVariant &choice : wizard.dnsChoices())
            addresses << choice.toMap().value("address").toString();
        QCOMPARE(addresses, (QStringList{"1.1.1.1:53", "9.9.9.9:53", "94.140.14.14:53", "8.8.8.8:53"}));
    }

    void done_data()
    {
        QTest::addColumn<Run>("run");
        QTest::addColumn<bool>("systemKillSwitch");
        QTest::addColumn<bool>("disableIPv6");
        QTest::addColumn<bool>("killSwitch");
        QTest::addColumn<bool>("autostart");
        QTest::addColumn<QString>("dns");
        QTest::addColumn<bool>("autoConnect");
        // The keys are listed in alphabetical order, because done() sorts what it finds before
        // comparing.
        QTest::addColumn<QStringList>("written"); // preference keys that Done writes
        // Before: system kill switch on, IPv6 allowed, DNS Google, the rest off.
        QTest::newRow("all skipped") << Run{} << true << false << false << false << "8.8.8.8:53" << false
                                     << QStringList{"setup_wizard_seen"};
        // The system kill switch is on already, yet its key is expected: an answer is written even
        // when it changes nothing.
        QTest::newRow("restrictive region")
            << Run{"yes", "", "", "", ""} << true << true << false << false << "8.8.8.8:53" << false
            << QStringList{"disable_ipv6", "setup_wizard_seen", "system_kill_switch"};
        // "No" turns the system kill switch off but says nothing about IPv6, so disable_ipv6 must
        // be missing from the written keys.
        QTest::newRow("anywhere else leaves IPv6")
            << Run{"no", "", "", "", ""} << false << false << false << false << "8.8.8.8:53" << false
            << QStringList{"setup_wizard_seen", "system_kill_switch"};
        QTest::newRow("every question")
            << Run{"no", "yes", "yes", "1.1.1.1:53", "yes"} << false << false << true << true << "1.1.1.1:53"
            << true << QStringList{"auto_connect", "autostart",         "dns_upstream",
                                   "kill_switch",  "setup_wizard_seen", "system_kill_switch"};
    }
    void done()
    {
        QFETCH(Run, run);
        TunnelFixture t;
        startFrom(t);
        // startFrom() leaves its own keys in the store. They are removed here, so that the keys
        // found later are those Done wrote, while the tunnel goes on with the values it was given.
        const QStringList before = t.prefs.keys();
        for (const QString &key : before)
            t.prefs.remove(key);
        SetupWizardModel wizard;
        wizard.setTunnel(t.tunnel.get());
        wizard.setPreferences(&t.prefs);
        QSignalSpy finished(&wizard, &SetupWizardModel::finished);
        walk(wizard, run);
        QCOMPARE(t.prefs.keys(), QStringList{}); // nothing before Done
        QVERIFY(awaitTask(wizard.apply()));
        QCOMPARE(finished.count(), 1);
        QVERIFY(!wizard.finishing());
        // QTEST compares with the column of the given name in the current row, so these names must
        // match those in done_data().
        QTEST(t.tunnel->systemKillSwitch(), "systemKillSwitch");
        QTEST(t.tunnel->disableIPv6(), "disableIPv6");
        QTEST(t.tunnel->killSwitch(), "killSwitch");
        QTEST(t.tunnel->autostart(), "autostart");
        QTEST(t.tunnel->dnsUpstream(), "dns");
        QTEST(t.tunnel->autoConnect(), "autoConnect");
        QStringList written = t.prefs.keys();
        written.sort();
        QTEST(written, "written");
        QCOMPARE(t.prefs.getBool("setup_wizard_seen"), std::optional<bool>(true));
        int answered = 0;
        // Each non-empty value adds one, so the "restrictive region" row expects one summary row
        // and "every question" expects five.
        for (const QString &value : {run.region, run.wifi, run.autostart, run.dns, run.autoConnect})
            answered += !value.isEmpty();
        QCOMPARE(wizard.summary().size(), answered);
    }

    void refusedAutostartDoesNotStopDone()
    {
        TunnelFixture t;
        t.core.script("NavethInstallAutostart", {{"reply", "access denied"}});
        SetupWizardModel wizard;
        wizard.setTunnel(t.tunnel.get());
        wizard.setPreferences(&t.prefs);
        walk(wizard, {"", "", "yes", "9.9.9.9:53", ""});
        QVERIFY(awaitTask(wizard.apply()));
        QVERIFY(!t.tunnel->autostart());
        QCOMPARE(t.tunnel->autostartError(), QString("access denied")); // by its switch in Settings
        QCOMPARE(t.tunnel->lastErrorText(), QString());
        // The DNS answer is still applied although autostart was refused, unlike a setting that
        // cannot be stored, which ends the run.
        QCOMPARE(t.tunnel->dnsUpstream(), QString("9.9.9.9:53"));
        QCOMPARE(t.prefs.getBool("setup_wizard_seen"), std::optional<bool>(true));
    }

    void closedWhileApplyingStillAppliesEverything()
    {
        // The page goes away while the core installs the autostart entry: every answer is still
        // applied and the mark written; only the closing is left out.
        // The install answers well inside its limit, however busy the machine.
        Timings limits = shrunkTimings();
        limits.killSwitchTimeout = 30s;
        Timings::set(limits);
        // The guard also runs when a failed check returns early, so the long limit cannot leak
        // into the tests that follow.
        const auto restore = qScopeGuard([] { Timings::set(shrunkTimings()); });
        TunnelFixture t;
        t.core.script("NavethInstallAutostart", {{"delay_ms", 300}});
        // On the heap, so that it can be destroyed in the middle of its work. The tunnel and the
        // preferences belong to the fixture and outlive it.
        auto wizard = std::make_unique<SetupWizardModel>();
        wizard->setTunnel(t.tunnel.get());
        wizard->setPreferences(&t.prefs);
        walk(*wizard, {"", "yes", "yes", "9.9.9.9:53", "yes"});
        wizard->finish();
        QVERIFY(wizard->finishing());
        wizard.reset();
        // The mark is the last thing written. Once it is there, the other settings can be checked
        // without further waiting.
        QTRY_COMPARE_WITH_TIMEOUT(t.prefs.getBool("setup_wizard_seen"), std::optional<bool>(true), 30000);
        QVERIFY(t.tunnel->killSwitch());
        QVERIFY(t.tunnel->autostart());
        QCOMPARE(t.tunnel->dnsUpstream(), QString("9.9.9.9:53"));
        QVERIFY(t.tunnel->autoConnect());
    }

    void failedStepStopsDone()
    {
        // The kill switch cannot be stored: the later steps and the mark are not written, and the
        // assistant stays open.
        TunnelFixture t;
        SetupWizardModel wizard;
        wizard.setTunnel(t.tunnel.get());
        wizard.setPreferences(&t.prefs);
        QSignalSpy finished(&wizard, &SetupWizardModel::finished);
        walk(wizard, {"", "yes", "", "9.9.9.9:53", "yes"});
        // Writes begin to fail only after the walk, so the first thing to meet the failure is
        // apply().
        t.prefs.setFailWrites(true);
        QVERIFY(!awaitTask(wizard.apply()));
        QCOMPARE(finished.count(), 0);
        QVERIFY(!wizard.finishing()); // Done can be pressed again
        QCOMPARE(t.tunnel->dnsUpstream(), QString("1.1.1.1:53"));
        QVERIFY(!t.tunnel->autoConnect());
        QVERIFY(!t.prefs.contains("setup_wizard_seen"));
        t.prefs.setFailWrites(false);
        // The answers are still held, so a second apply() needs no new walk. finished has then
        // come once in all, from the run that succeeded.
        QVERIFY(awaitTask(wizard.apply()));
        QCOMPARE(finished.count(), 1);
        QCOMPARE(t.tunnel->dnsUpstream(), QString("9.9.9.9:53"));
    }
};

QTEST_GUILESS_MAIN(TestSetupWizardModel)
#include "test_setup_wizard_model.moc"
