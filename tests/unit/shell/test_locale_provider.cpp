/*
 * Checks how the app's language is settled from a stored choice and the system's list, and how
 * that choice is named and saved. Each case builds its own Preferences and a LocaleProvider over
 * it, so no choice leaks from one case to the next. A stored code settles the matter alone; the
 * system list counts only when nothing is stored, and English is the last resort in both cases.
 * The preferences are the state that outlasts a provider, which a second provider over the same
 * ones shows.
 */
#include "l10n/language.h"
#include "platform/preferences.h"
#include "services/preferences/locale_provider.h"

#include <QSignalSpy>
#include <QTest>

using l10n::Language;
// The enum travels through the test table as a column value, which needs it known to Qt's
// meta-type system.
Q_DECLARE_METATYPE(Language)

class TestLocaleProvider : public QObject {
    Q_OBJECT
private slots:
    void resolution_data()
    {
        QTest::addColumn<QString>("stored"); // "" = no choice
        QTest::addColumn<QStringList>("system");
        QTest::addColumn<Language>("expected");

        QTest::newRow("chosen wins over system") << "ru" << QStringList{"zh-CN", "en"} << Language::Ru;
        QTest::newRow("chosen persian") << "fa" << QStringList{"de"} << Language::Fa;
        // An unsupported choice does not fall through to the system list: "de" gives English even
        // though Kazakh is on offer there.
        QTest::newRow("chosen unsupported is english, not the system's")
            << "de" << QStringList{"kk-KZ"} << Language::En;
        QTest::newRow("system kazakh") << "" << QStringList{"kk-KZ"} << Language::Kk;
        // The list is walked in order and matched by language, ignoring script and region: de-DE
        // and fr are passed over, zh-Hant-TW gives Chinese, and ru comes too late.
        QTest::newRow("first supported of the system list")
            << "" << QStringList{"de-DE", "fr", "zh-Hant-TW", "ru"} << Language::Zh;
        QTest::newRow("system german only") << "" << QStringList{"de-DE"} << Language::En;
        QTest::newRow("C locale") << "" << QStringList{"C"} << Language::En;
        QTest::newRow("empty system list") << "" << QStringList{} << Language::En;
    }
    void resolution()
    {
        QFETCH(QString, stored);
        QFETCH(QStringList, system);
        QFETCH(Language, expected);

        Preferences prefs;
        // No choice is an absent key, not a stored empty string, so nothing is written for "".
        if (!stored.isEmpty()) prefs.setString("locale", stored);
        LocaleProvider locale(prefs);
        QCOMPARE(locale.resolvedLanguage(system), expected);
    }

    void displayNames_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("name");
        QTest::newRow("system") << ""
                                << "System";
        QTest::newRow("en") << "en"
                            << "English";
        QTest::newRow("ru") << "ru"
                            << "Русский";
        QTest::newRow("zh") << "zh"
                            << "中文";
        QTest::newRow("fa") << "fa"
                            << "فارسی";
        QTest::newRow("kk") << "kk"
                            << "Қазақша";
        // A code without a name of its own is shown as it is.
        QTest::newRow("other") << "de"
                               << "de";
    }
    void displayNames()
    {
        QFETCH(QString, code);
        QFETCH(QString, name);
        Preferences prefs;
        LocaleProvider locale(prefs);
        QCOMPARE(locale.displayNameOf(code), name);
    }

    void choiceIsStoredAsLanguageCode()
    {
        Preferences prefs;
        LocaleProvider locale(prefs);
        QSignalSpy changed(&locale, &LocaleProvider::changed);
        QCOMPARE(locale.languages(), (QStringList{"en", "ru", "zh", "fa", "kk"}));

        QVERIFY(locale.setLocaleCode("fa"));
        QCOMPARE(prefs.getString("locale"), QString("fa"));
        QCOMPARE(locale.currentDisplayName(), QString("فارسی"));
        // Only the language part is kept, so "ru-KZ" is stored as "ru".
        QVERIFY(locale.setLocaleCode("ru-KZ"));
        QCOMPARE(prefs.getString("locale"), QString("ru"));
        // An empty code means following the system again: the key is removed, not set to "".
        QVERIFY(locale.setLocaleCode(""));
        QVERIFY(!prefs.contains("locale"));
        QCOMPARE(locale.currentDisplayName(), QString("System"));
        // Three accepted changes, fa, ru and back to system, give one signal each.
        QCOMPARE(changed.count(), 3);

        locale.setLocaleCode("kk");
        // A new provider over the same preferences stands for the next start of the app.
        LocaleProvider restarted(prefs);
        QCOMPARE(restarted.localeCode(), QString("kk"));
    }
};

QTEST_GUILESS_MAIN(TestLocaleProvider)
#include "test_locale_provider.moc"
