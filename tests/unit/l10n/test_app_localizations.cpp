/*
 * Checks how the localization catalogue picks a language, words its texts and carries arguments
 * through them. Most tests are table-driven: a function ending in _data fills rows and QtTest runs
 * its namesake once for each row. Tags and locales go through lookup(), which throws when
 * unsupported, while resolveLanguage() falls back to English. The last two tests go through the
 * QML object, and one of them walks its meta-object, so a newly added text or message is covered
 * without being listed here. Each test builds its own objects, so the tests do not depend on their
 * order.
 */
#include "l10n/app_localizations.h"
#include "l10n/app_localizations_qml.h"

#include <QMetaMethod>
#include <QMetaProperty>
#include <QSignalSpy>
#include <QTest>

using l10n::Language;

namespace {

// The rejected tag follows this prefix in double quotes.
const QString unsupportedPrefix =
    QStringLiteral("AppLocalizations.delegate failed to load unsupported locale ");

// One row for each language, so a failure names the language it happened in.
void addLanguageColumn()
{
    QTest::addColumn<Language>("language");
    QTest::newRow("en") << Language::En;
    QTest::newRow("fa") << Language::Fa;
    QTest::newRow("kk") << Language::Kk;
    QTest::newRow("ru") << Language::Ru;
    QTest::newRow("zh") << Language::Zh;
}

} // namespace

class TestAppLocalizations : public QObject {
    Q_OBJECT

private slots:
    void lookupByTag_data()
    {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("localeName"); // empty: unsupported
        QTest::newRow("en") << "en"
                            << "en";
        QTest::newRow("en-US") << "en-US"
                               << "en";
        QTest::newRow("fa-IR") << "fa-IR"
                               << "fa";
        QTest::newRow("kk") << "kk"
                            << "kk";
        QTest::newRow("ru-KZ") << "ru-KZ"
                               << "ru";
        // The POSIX form of a locale: an underscore separates the territory and the encoding after
        // the dot plays no part.
        QTest::newRow("ru_RU.UTF-8") << "ru_RU.UTF-8"
                                     << "ru";
        QTest::newRow("zh-Hant-TW") << "zh-Hant-TW"
                                    << "zh";
        QTest::newRow("zh_Hans_CN") << "zh_Hans_CN"
                                    << "zh";
        // Matching ignores case, and the catalogue still reports its own lower-case name.
        QTest::newRow("upper case") << "RU"
                                    << "ru";
        QTest::newRow("de") << "de"
                            << "";
        QTest::newRow("uk") << "uk"
                            << "";
        QTest::newRow("he") << "he"
                            << "";
        QTest::newRow("deprecated iw") << "iw"
                                       << "";
        // The whole language subtag must match. Comparing just the first two letters would take
        // "rus" for Russian.
        QTest::newRow("three letters") << "rus"
                                       << "";
        // The opposite mistake: "e" begins "en" but must not select it.
        QTest::newRow("prefix only") << "e"
                                     << "";
        QTest::newRow("empty") << ""
                               << "";
    }

    void lookupByTag()
    {
        QFETCH(QString, tag);
        QFETCH(QString, localeName);
        // Rows with a name expect success and return here. The rest go on to the try block, where
        // lookup() has to throw.
        if (!localeName.isEmpty()) {
            const AppLocalizations catalogue = AppLocalizations::lookup(tag);
            QCOMPARE(catalogue.localeName(), localeName);
            return;
        }
        try {
            AppLocalizations::lookup(tag);
            QFAIL("lookup of an unsupported locale succeeded");
        } catch (const l10n::UnsupportedLocaleError &e) {
            const QString message = QString::fromStdString(e.what());
            // For the tag "de" the message must start with the prefix, then "de" in quotes, then
            // this sentence. The tag is quoted as it was given.
            const QString expected =
                unsupportedPrefix + u'"' + tag + u'"' +
                QStringLiteral(". This is likely an issue with the localizations generation tool.");
            QVERIFY2(message.startsWith(expected), qPrintable(message));
            // At least two more characters must follow, so a lone trailing blank or line break
            // would not pass.
            QVERIFY(message.size() > expected.size() + 1); // the request to report it follows
        }
    }

    void lookupByLocale_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("localeName");
        QTest::newRow("Russian, Kazakhstan") << QLocale(QLocale::Russian, QLocale::Kazakhstan) << "ru";
        // Neither script nor territory matters: traditional Chinese for Taiwan gets the one
        // Chinese catalogue.
        QTest::newRow("Chinese, traditional, Taiwan")
            << QLocale(QLocale::Chinese, QLocale::TraditionalHanScript, QLocale::Taiwan) << "zh";
        QTest::newRow("Persian") << QLocale(QLocale::Persian, QLocale::Iran) << "fa";
        QTest::newRow("Kazakh") << QLocale(QLocale::Kazakh) << "kk";
        QTest::newRow("English, India") << QLocale(QLocale::English, QLocale::India) << "en";
        QTest::newRow("German") << QLocale(QLocale::German) << "";
        QTest::newRow("Ukrainian") << QLocale(QLocale::Ukrainian) << "";
        QTest::newRow("Hebrew") << QLocale(QLocale::Hebrew) << "";
    }

    void lookupByLocale()
    {
        QFETCH(QLocale, locale);
        QFETCH(QString, localeName);
        // isSupported() and lookup() must agree: a locale reported as supported must not throw,
        // and one reported as unsupported must.
        QCOMPARE(l10n::isSupported(locale), !localeName.isEmpty());
        if (localeName.isEmpty())
            QVERIFY_THROWS_EXCEPTION(l10n::UnsupportedLocaleError, AppLocalizations::lookup(locale));
        else
            QCOMPARE(AppLocalizations::lookup(locale).localeName(), localeName);
    }

    void resolveLanguage_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QStringList>("preferred");
        QTest::addColumn<Language>("expected");
        // An empty choice leaves the decision to the preferred list, and English is the result
        // when nothing in that list is supported.
        QTest::newRow("system prefers German") << "" << QStringList{"de-DE"} << Language::En;
        QTest::newRow("nothing preferred") << "" << QStringList{} << Language::En;
        // The list is read in order: de-DE is passed over, kk-KZ matches, and ru-RU no longer
        // counts.
        QTest::newRow("first supported preference")
            << "" << QStringList{"de-DE", "kk-KZ", "ru-RU"} << Language::Kk;
        QTest::newRow("choice wins") << "fa" << QStringList{"ru-RU"} << Language::Fa;
        // A choice that cannot be used falls through to the preferred list, not straight to
        // English.
        QTest::newRow("unusable choice") << "xx" << QStringList{"zh-Hans-CN"} << Language::Zh;
    }

    void resolveLanguage()
    {
        QFETCH(QString, chosen);
        QFETCH(QStringList, preferred);
        QFETCH(Language, expected);
        QCOMPARE(l10n::resolveLanguage(chosen, preferred), expected);
    }

    void supportedOrderAndDirection()
    {
        QStringList codes;
        for (Language language : l10n::supportedLanguages())
            codes << l10n::languageCode(language);
        // The order is part of the contract, not just the set, so adding or moving a language
        // means changing this list.
        QCOMPARE(codes, (QStringList{"en", "ru", "zh", "fa", "kk"}));
        for (Language language : l10n::supportedLanguages())
            QCOMPARE(AppLocalizations(language).textDirection(),
                     language == Language::Fa ? Qt::RightToLeft : Qt::LeftToRight);
    }

    // The texts are produced while the table is built, so the test body has nothing to do but
    // compare. These rows pin wording and formatting that a careless edit of the catalogue would
    // easily change.
    void pinnedTexts_data()
    {
        const AppLocalizations en(Language::En), fa(Language::Fa), kk(Language::Kk), ru(Language::Ru),
            zh(Language::Zh);
        QTest::addColumn<QString>("actual");
        QTest::addColumn<QString>("expected");
        QTest::newRow("three full stops")
            << en.connecting() + en.disconnecting() << "Connecting...Disconnecting...";
        // The blank at the end belongs to the text and must survive any trimming.
        QTest::newRow("trailing blank") << en.rtTrafficRulesTitle() << "Traffic rules. ";
        QTest::newRow("curly quotes") << en.rtNoRules()
                                      << u"No rules yet. “+ rule” sends a domain straight past "
                                         u"the VPN."_qs;
        QTest::newRow("apostrophe") << en.rtLoadLocationsFailed() << u"Couldn’t load locations"_qs;
        QTest::newRow("renamed delete") << en.deleteLabel() << "Delete";
        QTest::newRow("renamed disconnect") << en.disconnectLabel() << "Disconnect";
        QTest::newRow("version") << en.updateAvailableTitle("v1.2.3") << "Version v1.2.3 available";
        // This message accepts text as well as a number, and both must come out in the same
        // sentence.
        QTest::newRow("any value, text")
            << en.rtAppliesOnConnect(QStringLiteral("Germany")) << u"Germany — applies on connect"_qs;
        QTest::newRow("any value, number") << en.rtAppliesOnConnect(42) << u"42 — applies on connect"_qs;
        QTest::newRow("passphrase file")
            << en.passphraseFileBody("1234 5678", QStringLiteral("amber bold"))
            << u"Naveth — anonymous account\n\nAccount number: 1234 5678\n"
               u"Passphrase: amber bold\n\nKeep this file safe. There is no recovery "
               u"if you lose either value. Sign in via 'Sign in by passphrase' on the "
               u"login screen."_qs;
        QTest::newRow("step en") << en.wizardStep(2, 5) << "Step 2 of 5";
        // Each language places the numbers in its own way: Kazakh puts them before the word,
        // Chinese puts its words around them.
        QTest::newRow("step kk") << kk.wizardStep(2, 5) << u"2 / 5 қадам"_qs;
        QTest::newRow("step zh") << zh.wizardStep(1, 5) << u"第 1 步，共 5 步"_qs;
        QTest::newRow("negative number") << en.minutesAgo(-3) << "-3m ago";
        QTest::newRow("day(s)") << en.trialBannerDaysLeft(1) << "Trial: 1 day(s) left";
        QTest::newRow("ticket") << en.supportSuccessBodyWithNumber(42)
                                << "Ticket #42 created. Replies arrive in your account email.";
        // 5000000000 is above 2147483647, the largest 32-bit int. Cut to 32 bits it would read
        // 705032704.
        QTest::newRow("ticket past 32 bits") << en.supportSuccessBodyWithNumber(5000000000LL)
                                             << "Ticket #5000000000 created. Replies arrive in your account email.";
        QTest::newRow("percent") << en.referralPreviewDiscount("15") << "Your friend gives you 15% off";
        QTest::newRow("devices en 1") << en.deviceCountLabel(1) << "1 device";
        // Zero takes the plural in English, so a test for "more than one" would be wrong here.
        QTest::newRow("devices en 0") << en.deviceCountLabel(0) << "0 devices";
        // Russian picks the noun by the last digits: 21 takes the singular form, 3 the form for
        // two to four. 11 takes the form for many although it ends in 1, so looking at the last
        // digit alone is not enough.
        QTest::newRow("devices ru 21") << ru.deviceCountLabel(21) << u"21 устройство"_qs;
        QTest::newRow("devices ru 3") << ru.deviceCountLabel(3) << u"3 устройства"_qs;
        QTest::newRow("devices ru 11") << ru.deviceCountLabel(11) << u"11 устройств"_qs;
        QTest::newRow("devices zh 1") << zh.deviceCountLabel(1) << u"1 台设备"_qs;
        // Numbers keep ASCII digits without separators even in Persian, where locale-aware
        // formatting could use other digits and group them.
        QTest::newRow("ASCII digits, no grouping") << fa.deviceCountLabel(1234567) << u"1234567 دستگاه"_qs;
        // Russian uses a noun for the tab and a verb for the button, so the two members cannot
        // share one text.
        QTest::newRow("tab differs from button in ru")
            << ru.tabSignIn() + u'/' + ru.lgSignIn() << u"Вход/Войти"_qs;
        // U+2066 opens a left-to-right isolate and U+2069 closes it, which keeps the slashes of
        // the path in place within the right-to-left sentence.
        QTest::newRow("saved path isolated left to right in fa")
            << fa.passphraseFileSaved("/home/ali/Downloads/naveth-account-K7M3.txt")
            << u"در \u2066/home/ali/Downloads/naveth-account-K7M3.txt\u2069 ذخیره شد"_qs;
    }

    void pinnedTexts()
    {
        QFETCH(QString, actual);
        QFETCH(QString, expected);
        QCOMPARE(actual, expected);
    }

    // An outside text (path, message, name, code) inside a Persian sentence is a bidi isolate, so its
    // punctuation stays in place and a Latin argument at the start does not turn the line left to right.
    void persianArgumentsAreIsolated_data()
    {
        const AppLocalizations fa(Language::Fa);
        const QString message = QStringLiteral("Permission denied.");
        QTest::addColumn<QString>("actual");
        QTest::addColumn<QString>("argument");
        // Paths and the URL expect U+2066, which forces left to right. Messages, codes and names
        // expect U+2068, which takes the direction from the argument's first strong character, as
        // these may be in either script.
        QTest::addColumn<QChar>("opener");
        QTest::newRow("saved path") << fa.passphraseFileSaved("C:\\Users\\ali\\x.txt") << "C:\\Users\\ali\\x.txt"
                                    << QChar(0x2066);
        QTest::newRow("save failure") << fa.passphraseFileSaveFailed(message) << message << QChar(0x2068);
        QTest::newRow("login failure") << fa.errLoginFailedGeneric(message) << message << QChar(0x2068);
        QTest::newRow("action failure") << fa.amActionFailed(message) << message << QChar(0x2068);
        QTest::newRow("sign-in code") << fa.pliLoginFailed("HTTP 500.") << "HTTP 500." << QChar(0x2068);
        QTest::newRow("sign-up code") << fa.psuErrorGeneric("rate_limited") << "rate_limited" << QChar(0x2068);
        QTest::newRow("authorization code") << fa.amAuthError("invalid_grant") << "invalid_grant" << QChar(0x2068);
        QTest::newRow("device name") << fa.deviceRevokeBody("Ali's PC (home)") << "Ali's PC (home)" << QChar(0x2068);
        QTest::newRow("session first") << fa.sessionRevokeBody("Chrome on Windows") << "Chrome on Windows"
                                       << QChar(0x2068);
        QTest::newRow("location first") << fa.rtAppliesOnConnect(QStringLiteral("Frankfurt")) << "Frankfurt"
                                        << QChar(0x2068);
        QTest::newRow("url") << fa.couldNotOpenBrowser("https://naveth.test/pay/") << "https://naveth.test/pay/"
                             << QChar(0x2066);
    }

    void persianArgumentsAreIsolated()
    {
        QFETCH(QString, actual);
        QFETCH(QString, argument);
        QFETCH(QChar, opener);
        // Opener, argument and closer must be adjacent, so nothing else slips into the isolate and
        // the argument is unchanged.
        QVERIFY2(actual.contains(opener + argument + QChar(0x2069)), qPrintable(actual));
        // isRightToLeft() passes over isolated text when it looks for the first strong character.
        // "Chrome on Windows" at the start therefore leaves the sentence right to left, while
        // without the isolate its "C" would decide.
        QVERIFY2(actual.isRightToLeft(), qPrintable(actual));
    }

    // Every fixed text is there and every message carries each argument once, in order, untouched.
    void everyMember_data() { addLanguageColumn(); }

    // Reads each string property, then calls each invokable method with marked arguments and looks
    // for them in the result. The members are found through the meta-object.
    void everyMember()
    {
        QFETCH(Language, language);
        AppLocalizationsQml object;
        object.setLanguage(language);
        const QMetaObject *meta = object.metaObject();

        int texts = 0;
        // Starting at the offset leaves out what is inherited, such as objectName, which is empty
        // here and would fail the check.
        for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
            const QMetaProperty property = meta->property(i);
            // Skips properties that are not strings, such as layoutDirection, and localeName,
            // which is a code and not a translated text.
            if (property.metaType() != QMetaType::fromType<QString>() ||
                property.name() == QByteArray("localeName"))
                continue;
            ++texts;
            QVERIFY2(!property.read(&object).toString().trimmed().isEmpty(), property.name());
        }
        // Without this the test would pass when the loop finds no text at all.
        QVERIFY(texts > 0);

        int methods = 0;
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            // Signals such as changed() are in the same list but have no text to return.
            if (method.methodType() != QMetaMethod::Method) continue;
            ++methods;
            // The arrays below have three places, and invoke() is given exactly three arguments. A
            // message with more parameters needs both extended.
            QVERIFY(method.parameterCount() <= 3);

            // QGenericArgument holds just a pointer, so the values must stay alive and in place
            // until invoke() has returned.
            QVariant values[3];
            QGenericArgument arguments[3];
            QStringList expected;
            for (int p = 0; p < method.parameterCount(); ++p) {
                const int type = method.parameterType(p);
                if (type == QMetaType::Int) {
                    // The first number is negative to show that the sign is kept. The later one
                    // has six digits, so grouping would show as 104,729. They differ, so swapped
                    // arguments are noticed.
                    const int number = p == 0 ? -7919 : 104729;
                    values[p] = number;
                    arguments[p] = QGenericArgument("int", values[p].constData());
                    expected << QString::number(number);
                } else if (type == QMetaType::LongLong) {
                    // Past what 32 bits hold, so a narrowing shows.
                    const qint64 number = p == 0 ? -5000000000LL : 9000000000LL;
                    values[p] = QVariant::fromValue(number);
                    arguments[p] = QGenericArgument("qint64", values[p].constData());
                    expected << QString::number(number);
                } else {
                    // The text imitates place markers and an escape. If a message were filled by
                    // chained arg() calls, the %1 inside the first argument would be replaced by
                    // the second. The number at the end, <0> or <1>, tells the arguments apart.
                    const QString text = QStringLiteral("%1 {0} %2 \\n<") + QString::number(p) + u'>';
                    expected << text;
                    if (type == QMetaType::QString) {
                        values[p] = text;
                        arguments[p] = QGenericArgument("QString", values[p].constData());
                    } else {
                        QCOMPARE(type, int(QMetaType::QVariant));
                        values[p] = QVariant(text);
                        // Here the parameter is the QVariant itself, so the pointer goes to the
                        // variant. constData() would point at the QString inside it.
                        arguments[p] = QGenericArgument("QVariant", &values[p]);
                    }
                }
            }
            QString result;
            // Places without a parameter stay default-constructed, which invoke() takes as the end
            // of the list. The direct connection runs the method at once, so the result is filled
            // on return.
            QVERIFY(method.invoke(&object, Qt::DirectConnection, Q_RETURN_ARG(QString, result), arguments[0],
                                  arguments[1], arguments[2]));

            qsizetype from = 0;
            QString rest = result;
            for (const QString &argument : expected) {
                // Exactly one match rules out a dropped argument, a repeated one and one altered
                // on the way.
                QVERIFY2(result.count(argument) == 1,
                         qPrintable(QString::fromLatin1(method.name()) + QStringLiteral(": ") + result));
                const qsizetype at = result.indexOf(argument);
                // Each argument must begin at or after the end of the one before. In "Step -7919
                // of 104729" the first is found at 5 and moves the limit to 10, and the second at
                // 14 passes.
                QVERIFY2(at >= from, qPrintable(QString::fromLatin1(method.name()) +
                                                QStringLiteral(": arguments out of order: ") + result));
                from = at + argument.size();
                rest.remove(argument);
            }
            // With the arguments taken out, some wording must remain, so a message that merely
            // echoes its arguments fails.
            QVERIFY2(!rest.trimmed().isEmpty(), method.name().constData());
        }
        QVERIFY(methods > 0);
    }

    void qmlObjectNotifiesOnLanguageChange()
    {
        AppLocalizationsQml object;
        QSignalSpy spy(&object, &AppLocalizationsQml::changed);
        // English is the language before anything has been set.
        QCOMPARE(object.localeName(), "en");

        object.setLocaleName("ru-KZ");
        // One signal for one change of language. The region in "ru-KZ" is dropped from the name
        // reported.
        QCOMPARE(spy.count(), 1);
        QCOMPARE(object.localeName(), "ru");
        QCOMPARE(object.property("tabSignIn").toString(), u"Вход"_qs);

        object.setLocaleName("ru"); // same language: nothing to re-read
        QCOMPARE(spy.count(), 1);

        // The expectation has to be set before the call that logs the warning, and the test also
        // fails if the warning does not come.
        QTest::ignoreMessage(QtWarningMsg, "AppLocalizationsQml: unsupported locale de");
        object.setLocaleName("de");
        QCOMPARE(spy.count(), 1);
        // An unsupported name keeps the language in use. It neither throws as lookup() does nor
        // falls back to English.
        QCOMPARE(object.localeName(), "ru");

        // Writing by property name takes the route a QML binding takes, and it must notify just as
        // the setter does. The layout direction follows the new language.
        object.setProperty("localeName", "fa");
        QCOMPARE(spy.count(), 2);
        QCOMPARE(object.property("layoutDirection").value<Qt::LayoutDirection>(), Qt::RightToLeft);
    }
};

QTEST_GUILESS_MAIN(TestAppLocalizations)
#include "test_app_localizations.moc"
