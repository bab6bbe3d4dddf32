#include "l10n/app_localizations.h"
#include "theme/layout.h"
#include "theme/naveth_theme.h"
#include "util/country_names.h"
#include "widgets/locale_flag.h"

#include <QImage>
#include <QPainter>
#include <QTest>

class TestPresentation : public QObject {
    Q_OBJECT
private slots:
    void wideLayout_data()
    {
        QTest::addColumn<QSizeF>("window");
        QTest::addColumn<bool>("wide");
        QTest::newRow("720x600") << QSizeF(720, 600) << true;
        QTest::newRow("719x600") << QSizeF(719, 600) << false;
        QTest::newRow("720x599") << QSizeF(720, 599) << false;
        QTest::newRow("1000x700") << QSizeF(1000, 700) << true;
        QTest::newRow("1000x550: short side under 600") << QSizeF(1000, 550) << false;
        QTest::newRow("700x800") << QSizeF(700, 800) << false;
    }
    void wideLayout()
    {
        QFETCH(QSizeF, window);
        QFETCH(bool, wide);
        QCOMPARE(isWideLayout(window), wide);
    }

    void countryNames_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("name");
        QTest::newRow("lower case is found") << "de"
                                             << "Germany";
        QTest::newRow("AE") << "AE"
                            << "UAE";
        QTest::newRow("kz") << "kz"
                            << "Kazakhstan";
        QTest::newRow("first of the table") << "AE"
                                            << "UAE";
        QTest::newRow("last of the table") << "za"
                                           << "South Africa";
        QTest::newRow("not in the table") << "CN"
                                          << "CN";
        QTest::newRow("unknown is upper-cased") << "xk"
                                                << "XK";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("too long") << "deu"
                                  << "DEU";
    }
    void countryNames()
    {
        QFETCH(QString, code);
        QFETCH(QString, name);
        QCOMPARE(countryDisplayName(code, AppLocalizations(l10n::Language::En)), name);
    }

    void everyCountryHasItsOwnName()
    {
        const AppLocalizations en(l10n::Language::En);
        QCOMPARE(knownCountryCodes().size(), 64);
        QSet<QString> names;
        for (const QString &code : knownCountryCodes()) {
            const QString name = countryDisplayName(code, en);
            QVERIFY2(name != code, qPrintable(code));
            names.insert(name);
        }
        QCOMPARE(names.size(), 64);
    }

    void flags_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("letters");
        QTest::addColumn<QPointF>("probe"); // fraction of the flag
        QTest::addColumn<QColor>("colour");
        QTest::newRow("ru top band") << "ru"
                                     << "" << QPointF(0.5, 0.1) << QColor(Qt::white);
        QTest::newRow("ru bottom band") << "ru"
                                        << "" << QPointF(0.5, 0.9) << QColor(0xD5, 0x2B, 0x1E);
        QTest::newRow("fa middle band") << "fa"
                                        << "" << QPointF(0.9, 0.5) << QColor(Qt::white);
        QTest::newRow("kk field") << "kk"
                                  << "" << QPointF(0.1, 0.9) << QColor(0x00, 0xAF, 0xCA);
        QTest::newRow("kk sun") << "kk"
                                << "" << QPointF(0.5, 0.45) << QColor(0xFE, 0xC5, 0x0C);
        QTest::newRow("zh field") << "zh"
                                  << "" << QPointF(0.8, 0.8) << QColor(0xDE, 0x29, 0x10);
        QTest::newRow("zh large star") << "zh"
                                       << "" << QPointF(0.17, 0.25) << QColor(0xFF, 0xDE, 0x00);
        QTest::newRow("en red cross") << "en"
                                      << "" << QPointF(0.5, 0.5) << QColor(0xC8, 0x10, 0x2E);
        QTest::newRow("de box") << "de"
                                << "DE" << QPointF(0.05, 0.5) << QColor(0x64, 0x74, 0x8B);
        QTest::newRow("one letter") << "x"
                                    << "X" << QPointF(0.05, 0.5) << QColor(0x64, 0x74, 0x8B);
        QTest::newRow("empty") << ""
                               << "?" << QPointF(0.05, 0.5) << QColor(0x64, 0x74, 0x8B);
        QTest::newRow("exact code only") << "RU"
                                         << "RU" << QPointF(0.5, 0.1) << QColor(0x64, 0x74, 0x8B);
    }
    void flags()
    {
        QFETCH(QString, code);
        QFETCH(QString, letters);
        QFETCH(QPointF, probe);
        QFETCH(QColor, colour);

        QImage image(200, 140, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            LocaleFlag::paintFlag(painter, QRectF(0, 0, 200, 140), code);
        }
        QCOMPARE(image.pixelColor(int(probe.x() * 200), int(probe.y() * 140)), colour);
        QVERIFY(image.pixelColor(0, 0).alpha() < 64); // rounded corner
        if (!letters.isEmpty()) {
            QCOMPARE(LocaleFlag::fallbackLetters(code), letters);
            int white = 0;
            for (int x = 40; x < 160; ++x)
                white += image.pixelColor(x, 70).lightness() > 240 ? 1 : 0;
            QVERIFY2(white > 0, "letters are drawn");
        }
    }

    void paletteFollowsAccent()
    {
        const QColor accent(0x44, 0x22, 0xFF);
        const NavethPalette light = navethLightTheme(accent);
        const NavethPalette dark = navethDarkTheme(accent);
        QVERIFY(!light.dark && dark.dark);
        QCOMPARE(light.primary, accent);
        QCOMPARE(dark.primary, accent);
        QCOMPARE(dark.surfaceTint, accent);
        QCOMPARE(light.primaryContainer.rgb(), accent.rgb());
        QCOMPARE(light.primaryContainer.alpha(), 26); // 10 %
        QVERIFY(navethLightTheme(defaultAccent) != light);
        QCOMPARE(light.scaffold, QColor(0xF5, 0xF5, 0xF7));
        QCOMPARE(dark.scaffold, QColor(0x12, 0x12, 0x1F));
        QCOMPARE(dark.card, QColor(0x22, 0x22, 0x36));
    }

    // Text in the green accent on the light page is about 1.5:1: it takes a darker shade of the same
    // hue that reads 4.5:1, the lightest that does; a colour that already reads is kept.
    void readableTextShade()
    {
        const NavethPalette light = navethLightTheme(defaultAccent);
        QVERIFY(contrastRatio(StateColors::good, light.scaffold) < 2.0);
        const QColor shade = readableOn(StateColors::good, light.scaffold);
        QVERIFY(contrastRatio(shade, light.scaffold) >= 4.5);
        QCOMPARE(shade.toHsl().hslHue(), StateColors::good.toHsl().hslHue());
        QColor lighter = shade.toHsl();
        lighter.setHsl(lighter.hslHue(), lighter.hslSaturation(), lighter.lightness() + 1);
        QVERIFY(contrastRatio(lighter, light.scaffold) < 4.5);
        const QColor dark(0x1B, 0x5E, 0x20);
        QCOMPARE(readableOn(dark, light.scaffold), dark);
        QCOMPARE(readableOn(StateColors::good, navethDarkTheme(defaultAccent).scaffold), StateColors::good);
    }
};

QTEST_MAIN(TestPresentation)
#include "test_presentation.moc"
