/*
 * Checks the look of the app through functions that need no window: the wide layout rule, country
 * names, language flags, and the colours of both themes. Flags are painted into an image and
 * judged by single pixels. The palette tests build a theme from an accent, lay its translucent
 * fills over the page and the card, and measure the contrast of the text on the result. Brand
 * colours must come through unchanged, so it is the text shades and press layers that have to
 * adapt to them.
 */
#include "l10n/app_localizations.h"
#include "theme/layout.h"
#include "theme/naveth_theme.h"
#include "util/country_names.h"
#include "widgets/locale_flag.h"

#include <QImage>
#include <QPainter>
#include <QTest>

#include <tuple>

class TestPresentation : public QObject {
    Q_OBJECT
private slots:
    // Wide needs a width of at least 720 and a height of at least 600. The rows sit on both edges:
    // 720x600 passes, while one less on either side fails. 700x800 fails on width alone, although
    // its short side is above 600.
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
        // A code missing from the table comes back as the code itself, in upper case, so the user
        // sees something rather than a blank.
        QTest::newRow("not in the table") << "CN"
                                          << "CN";
        QTest::newRow("unknown is upper-cased") << "xk"
                                                << "XK";
        QTest::newRow("empty") << ""
                               << "";
        // The fallback doesn't check the length: three letters are upper-cased like two.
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
        // The count is fixed on purpose: adding or removing a country must change this number and
        // the one below.
        QCOMPARE(knownCountryCodes().size(), 64);
        QSet<QString> names;
        for (const QString &code : knownCountryCodes()) {
            const QString name = countryDisplayName(code, en);
            // The fallback returns the code, so a name equal to its code means that the country
            // has no text.
            QVERIFY2(name != code, qPrintable(code));
            names.insert(name);
        }
        // The set drops duplicates, so 64 entries prove that no two countries share a name.
        QCOMPARE(names.size(), 64);
    }

    void flags_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("letters");
        QTest::addColumn<QPointF>("probe"); // fraction of the flag
        QTest::addColumn<QColor>("colour");
        // An empty letters column means that a flag is drawn; letters are given for codes that
        // fall back to a box with text.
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
        // With no code there is no letter to show, so the box carries a question mark.
        QTest::newRow("empty") << ""
                               << "?" << QPointF(0.05, 0.5) << QColor(0x64, 0x74, 0x8B);
        // The flag lookup is case-sensitive. The probe is the point that is white in the "ru"
        // flag, so the box colour there shows that no flag was drawn.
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
        // A transparent start lets the corner check below tell unpainted pixels from painted ones.
        image.fill(Qt::transparent);
        {
            // The inner block ends the painter before the image is read.
            QPainter painter(&image);
            LocaleFlag::paintFlag(painter, QRectF(0, 0, 200, 140), code);
        }
        // The fractions are scaled to the 200 x 140 image: (0.05, 0.5) probes pixel (10, 70), near
        // the left edge and clear of the letters in the middle.
        QCOMPARE(image.pixelColor(int(probe.x() * 200), int(probe.y() * 140)), colour);
        // Below 64 of 255 rather than exactly 0, which leaves room for a smoothed edge.
        QVERIFY(image.pixelColor(0, 0).alpha() < 64); // rounded corner
        if (!letters.isEmpty()) {
            QCOMPARE(LocaleFlag::fallbackLetters(code), letters);
            int white = 0;
            // Scans the middle row across the centre of the box. The box colour has a lightness of
            // about 119, far below 240, so only the light strokes of the letters are counted. The
            // exact shapes depend on the font and are not compared.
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
        // The container is the accent itself with a low alpha, so rgb and alpha are compared
        // apart: 10 % of 255 is 25.5, rounded to 26.
        QCOMPARE(light.primaryContainer.rgb(), accent.rgb());
        QCOMPARE(light.primaryContainer.alpha(), 26); // 10 %
        // A different accent must make the palettes unequal, or a change of accent could pass
        // unnoticed by code that compares them.
        QVERIFY(navethLightTheme(defaultAccent) != light);
        QCOMPARE(light.scaffold, QColor(0xF5, 0xF5, 0xF7));
        QCOMPARE(dark.scaffold, QColor(0x12, 0x12, 0x1F));
        QCOMPARE(dark.card, QColor(0x22, 0x22, 0x36));
    }

    // Every text role of both palettes reads 4.5:1 on the fill it is drawn on, for brand accents light
    // and dark; a tint is read over the page and over a card. The fills stay the brand's.
    void textRolesReadOnTheirFills_data()
    {
        QTest::addColumn<QColor>("accent");
        QTest::addColumn<bool>("dark");
        // Four accents, each in the light and the dark theme, give eight rows.
        for (const QColor &accent : {defaultAccent, QColor(0x00, 0xC8, 0x53), QColor(0x44, 0x22, 0xFF), QColor(0xFF, 0xEB, 0x3B)})
            for (bool dark : {false, true})
                QTest::addRow("%s %s", qPrintable(accent.name()), dark ? "dark" : "light") << accent << dark;
    }
    void textRolesReadOnTheirFills()
    {
        QFETCH(QColor, accent);
        QFETCH(bool, dark);
        const NavethPalette p = dark ? navethDarkTheme(accent) : navethLightTheme(accent);
        // The accent is kept even where it is hard to read on; only the text colours may move.
        QCOMPARE(p.primary, accent);
        // WCAG's own figures: the extremes, and the grey just short of 4.5:1 on white.
        QCOMPARE(contrastRatio(Qt::white, Qt::black), 21.0);
        // 4.48 is just under the limit of 4.5. Together with the 21:1 above it shows that the
        // ratio itself is computed properly before the roles are judged by it.
        QCOMPARE(qRound(contrastRatio(Qt::white, QColor(0x77, 0x77, 0x77)) * 100), 448);
        // Text without a fill of its own gets a transparent one, so that composing it leaves the
        // page or the card as the background.
        const QColor page = Qt::transparent;
        const struct {
            const char *name;
            QColor text, fill;
        } roles[] = {
            {"textOnPrimary", p.textOnPrimary, p.primary},
            {"textOnSecondary", p.textOnSecondary, p.secondary},
            {"textOnError", p.textOnError, p.error},
            {"textOnTertiary", p.textOnTertiary, p.tertiary},
            {"textOnTertiaryContainer", p.textOnTertiaryContainer, p.tertiaryContainer},
            {"textOnPrimaryContainer", p.textOnPrimaryContainer, p.primaryContainer},
            {"textOnSecondaryContainer", p.textOnSecondaryContainer, p.secondaryContainer},
            {"textOnSuccessContainer", p.textOnSuccessContainer, p.successContainer},
            {"textOnWarningContainer", p.textOnWarningContainer, p.warningContainer},
            {"textOnSurface", p.textOnSurface, page},
            {"textOnSurfaceVariant", p.textOnSurfaceVariant, page},
            {"primaryText", p.primaryText, page},
            {"primaryText on its tint", p.primaryText, QColor::fromRgbF(accent.redF(), accent.greenF(), accent.blueF(), 0.16f)},
            {"goodText", p.goodText, page},
            {"snackText", p.snackText, p.snackBackground},
        };
        // Fifteen roles over two grounds make thirty checks for each row of the table.
        for (const auto &role : roles)
            for (const QColor &under : {p.scaffold, p.card}) {
                // A contrast ratio is meant for the colours as seen, so the fill is first laid
                // over the ground and the text then over that. Measuring a translucent tint by its
                // own rgb would judge a colour that never appears on screen.
                const QColor background = composedOver(role.fill, under);
                const double ratio = contrastRatio(composedOver(role.text, background), background);
                QVERIFY2(ratio >= textContrast, qPrintable(QStringLiteral("%1 %2 on %3: %4:1")
                                                               .arg(QLatin1String(role.name), role.text.name(),
                                                                    background.name())
                                                               .arg(ratio)));
            }
        // Pressed: a filled button under its press layer; a text button on a banner's tint and a tonal
        // one under the label's own colour at 16 %.
        const auto tint = [](const QColor &c) { return QColor::fromRgbF(c.redF(), c.greenF(), c.blueF(), 0.16f); };
        // Each entry is text, fill and press layer. The solid fills take their layer from
        // pressLayerUnder(), the translucent containers use the label's own colour.
        for (const auto &[text, fill, layer] :
             {std::tuple{p.textOnPrimary, p.primary, pressLayerUnder(p.textOnPrimary)},
              std::tuple{p.textOnSecondary, p.secondary, pressLayerUnder(p.textOnSecondary)},
              std::tuple{p.textOnError, p.error, pressLayerUnder(p.textOnError)},
              std::tuple{p.textOnTertiary, p.tertiary, pressLayerUnder(p.textOnTertiary)},
              std::tuple{p.textOnPrimaryContainer, p.primaryContainer, p.textOnPrimaryContainer},
              std::tuple{p.textOnSecondaryContainer, p.secondaryContainer, p.textOnSecondaryContainer},
              std::tuple{p.textOnSuccessContainer, p.successContainer, p.textOnSuccessContainer},
              std::tuple{p.textOnWarningContainer, p.warningContainer, p.textOnWarningContainer}})
            for (const QColor &under : {p.scaffold, p.card}) {
                // The order matters: the fill goes over the ground first, then the 16 % layer over
                // both, as the eye sees a pressed button.
                const QColor pressed = composedOver(tint(layer), composedOver(fill, under));
                const double ratio = contrastRatio(text, pressed);
                QVERIFY2(ratio >= textContrast,
                         qPrintable(QStringLiteral("%1 on %2 pressed: %3:1").arg(text.name(), pressed.name()).arg(ratio)));
            }
        // The colour picked for text on any fill reads there, whatever the fill.
        for (const QColor &fill : {p.primary, p.error, QColor(0x80, 0x80, 0x80), QColor(0xFF, 0xC1, 0x07)})
            QVERIFY2(contrastRatio(inkOn(p, fill), fill) >= textContrast, qPrintable(fill.name()));
    }

    // Under the ink's own tint, white on the light theme's red read 4.0:1 pressed and black less. The
    // press layer goes away from the ink, so the designed reds stay and a press only adds contrast.
    void aPressNeverLowersAFilledLabel()
    {
        const NavethPalette light = navethLightTheme(defaultAccent);
        QCOMPARE(light.error, QColor(0xD3, 0x2F, 0x2F));
        QCOMPARE(navethDarkTheme(defaultAccent).error, QColor(0xFF, 0x52, 0x52));
        for (const NavethPalette &p : {light, navethDarkTheme(defaultAccent)})
            for (const QColor &fill : {p.primary, p.error, QColor(0x80, 0x80, 0x80), QColor(0xFF, 0xC1, 0x07)}) {
                const QColor ink = inkOn(p, fill);
                const QColor layer = pressLayerUnder(ink);
                const QColor pressed = composedOver(QColor::fromRgbF(layer.redF(), layer.greenF(), layer.blueF(), 0.16f), fill);
                // Compares with the unpressed button and not with a fixed limit, so the press must
                // not cost contrast even where there is plenty to spare.
                QVERIFY2(contrastRatio(ink, pressed) >= contrastRatio(ink, fill), qPrintable(fill.name()));
            }
    }

    // Text in the green accent on the light page is about 1.5:1: it takes a darker shade of the same
    // hue that reads 4.5:1, the lightest that does; a colour that already reads is kept.
    void readableTextShade()
    {
        const NavethPalette light = navethLightTheme(defaultAccent);
        // Makes sure that the colour really fails on this page; otherwise readableOn() could
        // return it unchanged and the checks below would prove nothing.
        QVERIFY(contrastRatio(StateColors::good, light.scaffold) < 2.0);
        const QColor shade = readableOn(StateColors::good, light.scaffold);
        QVERIFY(contrastRatio(shade, light.scaffold) >= derivedTextContrast);
        // The hue must survive, so the text is still recognised as the same green.
        QCOMPARE(shade.toHsl().hslHue(), StateColors::good.toHsl().hslHue());
        QColor lighter = shade.toHsl();
        // One step of lightness more, with hue and saturation kept, must miss the limit. That
        // proves the shade is the lightest that reads and not just some darker one.
        lighter.setHsl(lighter.hslHue(), lighter.hslSaturation(), lighter.lightness() + 1);
        QVERIFY(contrastRatio(lighter, light.scaffold) < derivedTextContrast);
        const QColor dark(0x1B, 0x5E, 0x20);
        // Compared for equality, because a colour that already reads must not be altered even
        // slightly.
        QCOMPARE(readableOn(dark, light.scaffold), dark);
        // The result depends on the background: the green that had to be darkened on the light
        // page is kept on the dark one.
        QCOMPARE(readableOn(StateColors::good, navethDarkTheme(defaultAccent).scaffold), StateColors::good);
    }
};

// Unlike tests that get by without a GUI, this one draws text, and fonts need a GUI application
// object.
QTEST_MAIN(TestPresentation)
#include "test_presentation.moc"
