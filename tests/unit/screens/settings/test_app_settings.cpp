// The settings tab's view-model over a real tunnel, lock, theme and locale object: what each row
// shows, where each change goes, and the texts and addresses it derives.
#include "tunnel_fixture.h"

#include "platform/brightness.h"
#include "platform/user_verifier.h"
#include "platform/window_host.h"
#include "screens/common/update_target.h"
#include "screens/settings/app_settings_screen_model.h"
#include "services/http/user_agent.h"
#include "services/lock/lock_provider.h"
#include "services/preferences/locale_provider.h"
#include "services/preferences/theme_provider.h"
#include "util/shown_text.h"
#include "widgets/overlay_registry.h"

#include <QSignalSpy>
#include <QTest>

using State = UpdateProvider::UpdateCheckState;

// Lets the enum travel through QVariant, which is how the data table of updateRow stores its state
// column and QFETCH takes it out again.
Q_DECLARE_METATYPE(State)

namespace {

// Fixed to English, so the sentences expected from it do not depend on the language of the machine
// that runs the tests.
const AppLocalizations kEnglish(l10n::Language::En);

// The order of the members matters: the lock, theme and locale take references to the objects
// declared before them, and the view-model comes last. It is therefore destroyed first, while the
// objects whose pointers it was given still exist.
struct SettingsFixture : TunnelFixture {
    UnavailableUserVerifier verifier;
    LockProvider lock{prefs, secrets, verifier, lifecycle};
    FakeBrightness brightness;
    RecordingWindowHost windowHost;
    ThemeProvider theme{prefs, brightness, windowHost};
    LocaleProvider locale{prefs};
    AppSettingsScreenModel vm;

    SettingsFixture()
    {
        // Both loads finish before the view-model gets the tunnel and the lock, so the first
        // values a test reads are loaded ones.
        awaitTask(tunnel->loadConfig());
        awaitTask(lock.load());
        vm.setTunnel(tunnel.get());
        vm.setLock(&lock);
        vm.setTheme(&theme);
        vm.setLocale(&locale);
    }
};

} // namespace

// Each test that needs providers builds its own fixture, so no stored setting passes from one test
// to the next. Only the process-wide timings and user agent outlive a test.
class TestAppSettings : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { Timings::set(shrunkTimings()); }
    void cleanupTestCase()
    {
        Timings::reset();
        // versionText replaces the process-wide user agent once per row, so the last row's build
        // would otherwise stay set.
        UserAgent::reset();
    }

    void switchesGoToTheTunnelAndAreStored()
    {
        SettingsFixture f;
        QSignalSpy tunnelRows(&f.vm, &AppSettingsScreenModel::tunnelChanged);
        QSignalSpy lockRows(&f.vm, &AppSettingsScreenModel::lockChanged);
        QVERIFY(f.vm.desktopVpnEnabled());
        QVERIFY(!f.vm.autoConnect() && !f.vm.autostart() && !f.vm.killSwitch() && !f.vm.systemKillSwitch());

        // Four changes are made in a row without waiting between them, so none may undo or swallow
        // another that is still under way.
        f.vm.setAutoConnect(true);
        f.vm.setKillSwitch(true);
        f.vm.setSystemKillSwitch(true);
        f.vm.setDesktopVpnEnabled(false);
        QTRY_VERIFY(f.vm.autoConnect() && f.vm.killSwitch() && f.vm.systemKillSwitch());
        QVERIFY(!f.vm.desktopVpnEnabled());
        QTRY_COMPARE(f.prefs.getBool("auto_connect"), std::optional<bool>(true));
        QTRY_COMPARE(f.prefs.getBool("kill_switch"), std::optional<bool>(true));
        QTRY_COMPARE(f.prefs.getBool("system_kill_switch"), std::optional<bool>(true));
        // The optional tells a stored false from a missing key: a switch that merely removed its
        // key when turned off would give nullopt here and fail.
        QTRY_COMPARE(f.prefs.getBool("desktop_vpn"), std::optional<bool>(false));
        // A lower bound, one notification for each of the four changes; the tunnel may notify more
        // often for reasons of its own.
        QVERIFY(tunnelRows.size() >= 4);
        QCOMPARE(lockRows.size(), 0); // the lock row is not told of tunnel changes

        // With the tunnel connected the kill switch still changes, and reaches the core at once.
        f.connected();
        // Counted after connecting, so calls made while the tunnel came up are left out and the
        // single change below accounts for the one extra call.
        const int before = f.callsOf("NavethSetKillSwitch");
        f.vm.setKillSwitch(false);
        QTRY_VERIFY(!f.vm.killSwitch());
        QTRY_COMPARE(f.callsOf("NavethSetKillSwitch"), before + 1);
    }

    // A write that fails still reaches the running tunnel; the switch keeps the value and the user
    // learns that the next start will not have it.
    void aSettingThatCannotBeStoredStillAppliesAndSaysSo()
    {
        SettingsFixture f;
        // Nothing hands this registry to the fixture, so the message has to find it by itself; it
        // must exist before the write fails.
        OverlayRegistry overlays(nullptr);
        QSignalSpy messages(&overlays, &OverlayRegistry::messageRequested);
        f.connected();
        const int before = f.callsOf("NavethSetKillSwitch");
        // Writes begin to fail only once the tunnel is up, so the connection itself is set up
        // under normal conditions.
        f.prefs.setFailWrites(true);
        f.vm.setKillSwitch(true);
        QTRY_COMPARE(f.callsOf("NavethSetKillSwitch"), before + 1);
        QTRY_COMPARE(messages.size(), 1);
        QCOMPARE(messages.at(0).at(0).toString(), kEnglish.settingNotKeptForNextStart());
        QVERIFY(f.vm.killSwitch());
        // Three places are compared after the failure: the view-model and the core both hold the
        // new value, while the store has no key at all.
        QVERIFY(f.core.inspect().at("kill_switch").get<bool>());
        QVERIFY(!f.prefs.contains("kill_switch"));
    }

    // The automatic choice is a row like the others, with an empty value. Choosing it removes the
    // stored override instead of storing an empty one, so the subtitle returns to the text of the
    // first row.
    void fingerprintPicker()
    {
        SettingsFixture f;
        QCOMPARE(f.vm.fingerprintSubtitle(), QString("Auto (use server pool)"));
        const QVariantList rows = f.vm.fingerprintRows();
        // One automatic row and thirteen named fingerprints. Adding or removing a fingerprint
        // changes this count, and perhaps the last label below.
        QCOMPARE(rows.size(), 14);
        QCOMPARE(rows.first().toMap().value("value").toString(), QString());
        QCOMPARE(rows.first().toMap().value("label").toString(), QString("Auto (use server pool)"));
        QCOMPARE(rows.last().toMap().value("label").toString(), QString("edge_106"));

        QSignalSpy stored(&f.vm, &AppSettingsScreenModel::fingerprintStored);
        f.vm.chooseFingerprint(QStringLiteral("safari_16"));
        // Storing ends later than the call returns, so the preference is read only after the
        // signal has announced it.
        QTRY_COMPARE(stored.size(), 1);
        QCOMPARE(f.vm.fingerprintSubtitle(), QString("safari_16"));
        QCOMPARE(f.prefs.getString("tls_fingerprint_override"), std::optional<QString>("safari_16"));
        f.vm.chooseFingerprint(QString());
        QTRY_COMPARE(stored.size(), 2);
        QCOMPARE(f.vm.fingerprintSubtitle(), QString("Auto (use server pool)"));
        QVERIFY(!f.prefs.contains("tls_fingerprint_override"));
    }

    void appLockRowFollowsTheLock()
    {
        SettingsFixture f;
        QCOMPARE(f.vm.appLockSubtitle(), QString("Require a PIN to open the app"));
        QSignalSpy lockRows(&f.vm, &AppSettingsScreenModel::lockChanged);
        QVERIFY(awaitTask(f.lock.setPin(QStringLiteral("1234"))));
        // The signal must have come by the time the task of setPin ends; the subtitle is then read
        // without any further waiting.
        QVERIFY(lockRows.size() >= 1);
        QCOMPARE(f.vm.appLockSubtitle(), QString("On"));
        awaitTask(f.lock.reset());
        QCOMPARE(f.vm.appLockSubtitle(), QString("Require a PIN to open the app"));
    }

    void themeAndLanguagePickers()
    {
        SettingsFixture f;
        QCOMPARE(f.vm.themeLabel(), QString("Auto"));
        QCOMPARE(f.vm.languageLabel(), QString("System"));
        QCOMPARE(f.vm.chosenLanguage(), QString());

        // The picker passes the mode as a plain int, so the view-model has to check the range
        // itself: the 7 below must leave both Dark and the provider untouched.
        f.vm.chooseTheme(int(ThemeProvider::Mode::Dark));
        QCOMPARE(f.theme.mode(), ThemeProvider::Mode::Dark);
        QCOMPARE(f.vm.themeLabel(), QString("Dark"));
        f.vm.chooseTheme(7); // not a mode
        QCOMPARE(f.theme.mode(), ThemeProvider::Mode::Dark);

        // Each row is flattened to "code=label", so one comparison covers the codes, the labels
        // and their order. The languages carry their own names, whatever language the interface is
        // in.
        QStringList names;
        for (const QVariant &row : f.vm.languageRows())
            names << row.toMap().value("code").toString() + "=" + row.toMap().value("label").toString();
        QCOMPARE(names, (QStringList{"en=English", "ru=Русский", "zh=中文", "fa=فارسی", "kk=Қазақша"}));
        f.vm.chooseLanguage(QStringLiteral("ru"));
        QCOMPARE(f.vm.chosenLanguage(), QString("ru"));
        QCOMPARE(f.vm.languageLabel(), QString("Русский"));
        QCOMPARE(f.prefs.getString("locale"), std::optional<QString>("ru"));
        // An empty code means following the system. It has no row in languageRows, and the chosen
        // language reads as empty again afterwards.
        f.vm.chooseLanguage(QString());
        QCOMPARE(f.vm.languageLabel(), QString("System"));
        QCOMPARE(f.vm.chosenLanguage(), QString());
    }

    void versionText_data()
    {
        QTest::addColumn<QString>("build");
        QTest::addColumn<QString>("version");
        QTest::newRow("release with commit") << "0.1.30+68e1d4b"
                                             << "0.1.30";
        QTest::newRow("no version") << ""
                                    << "0.0.0";
    }
    // The build string may carry a commit after a plus sign, which the row does not show:
    // "0.1.30+68e1d4b" becomes "0.1.30".
    void versionText()
    {
        QFETCH(QString, build);
        QFETCH(QString, version);
        UserAgent::initFrom(build);
        // A view-model without tunnel, lock, theme or locale is enough, because the version comes
        // from the process-wide user agent set above.
        AppSettingsScreenModel vm;
        QCOMPARE(vm.versionText(), version);
        // The static helper is checked on its own: it takes a whole user agent, such as
        // "naveth-windows/0.1.30", and gives back what follows the product name.
        QCOMPARE(AppSettingsScreenModel::versionFrom(QStringLiteral("naveth-windows/") + version), version);
    }

    void updateRow_data()
    {
        QTest::addColumn<State>("state");
        QTest::addColumn<QString>("latest");
        QTest::addColumn<QString>("subtitle");
        QTest::newRow("idle, nothing known") << State::idle << ""
                                             << "";
        // A newer version already known is announced without a new check, in the same words as in
        // the available state.
        QTest::newRow("idle, newer known") << State::idle << "0.2.0"
                                           << "Version v0.2.0 available";
        QTest::newRow("checking") << State::checking << "0.2.0"
                                  << "";
        QTest::newRow("up to date") << State::upToDate << ""
                                    << "You're on the latest version";
        QTest::newRow("available") << State::available << "0.2.0"
                                   << "Version v0.2.0 available";
        QTest::newRow("failed") << State::error << ""
                                << "Couldn't check for updates";
        // A version longer than a line is cut inside the sentence, which keeps its end and fits a line.
        const QString version = QStringLiteral("9.9.9+") + QString(900000, u'b');
        // The 20 characters taken off are the fixed parts of the sentence: 9 for "Version v" and
        // 11 for the ellipsis, the space and "available". The whole is thus exactly
        // kShownTextLength long.
        QTest::newRow("a version longer than a line")
            << State::available << version
            << QStringLiteral("Version v") + version.left(kShownTextLength - 20) + QStringLiteral("… available");
    }
    void updateRow()
    {
        QFETCH(State, state);
        QFETCH(QString, latest);
        QFETCH(QString, subtitle);
        std::optional<UpdateInfo> info;
        // An empty column stands for no update record at all, not for a record with an empty
        // version.
        if (!latest.isEmpty()) info = UpdateInfo{latest, QString()};
        QCOMPARE(AppSettingsScreenModel::updateSubtitleFor(state, info, kEnglish), subtitle);
        QCOMPARE(shownText(subtitle, kShownTextLength), subtitle); // a line shows it whole
    }

    void updateTarget_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("target");
        // A usable address is taken as it is; the language matters only when the download page has
        // to stand in.
        QTest::newRow("the record's address") << "https://dl.example/naveth.exe"
                                              << "ru"
                                              << "https://dl.example/naveth.exe";
        QTest::newRow("no address: download page") << ""
                                                   << "ru"
                                                   << "https://naveth.example/ru/download";
        QTest::newRow("no address, English") << ""
                                             << "en"
                                             << "https://naveth.example/en/download";
        // An address that is present but has a scheme the opener does not accept counts as no
        // address, so the user still gets a page that can be opened.
        QTest::newRow("an address the opener refuses: download page") << "ftp://dl.example/naveth.exe"
                                                                      << "kk"
                                                                      << "https://naveth.example/kk/download";
    }
    void updateTarget()
    {
        QFETCH(QString, url);
        QFETCH(QString, language);
        QFETCH(QString, target);
        // The leading :: is needed: inside the class the plain name finds this test slot, which
        // hides the free function.
        QCOMPARE(::updateTarget(UpdateInfo{"0.2.0", url}, "https://naveth.example", language), target);
    }

};

// Runs on a QCoreApplication, so nothing these tests touch may need a QGuiApplication.
QTEST_GUILESS_MAIN(TestAppSettings)
#include "test_app_settings.moc"
