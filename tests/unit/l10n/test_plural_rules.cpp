/*
 * Compares l10n::pluralCategory with ICU's cardinal plural rules, one language per data row. Each
 * row pairs a Language with the ICU locale that must agree with it; the test opens ICU's rules
 * once per row, walks a list of counts and compares the two answers as keyword text. The first
 * disagreement ends the row and names the count with both answers.
 */
#include "l10n/plural_rules.h"

#include <QTest>

#include <unicode/upluralrules.h>

#include <memory>

using l10n::Language;
using l10n::PluralCategory;

namespace {

// Spells a category the way uplrules_select does. A value outside the enum gives an empty string,
// which equals no ICU keyword.
QString keyword(PluralCategory category)
{
    switch (category) {
    case PluralCategory::Zero:
        return QStringLiteral("zero");
    case PluralCategory::One:
        return QStringLiteral("one");
    case PluralCategory::Two:
        return QStringLiteral("two");
    case PluralCategory::Few:
        return QStringLiteral("few");
    case PluralCategory::Many:
        return QStringLiteral("many");
    case PluralCategory::Other:
        return QStringLiteral("other");
    }
    return {};
}

} // namespace

class TestPluralRules : public QObject {
    Q_OBJECT

private slots:
    void matchesIcu_data()
    {
        QTest::addColumn<Language>("language");
        QTest::addColumn<QByteArray>("icuLocale");
        QTest::newRow("en") << Language::En << QByteArray("en");
        QTest::newRow("fa") << Language::Fa << QByteArray("fa");
        QTest::newRow("kk") << Language::Kk << QByteArray("kk");
        QTest::newRow("ru") << Language::Ru << QByteArray("ru");
        QTest::newRow("zh") << Language::Zh << QByteArray("zh");
    }

    void matchesIcu()
    {
        QFETCH(Language, language);
        QFETCH(QByteArray, icuLocale);

        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<UPluralRules, decltype(&uplrules_close)> rules(
            uplrules_openForType(icuLocale.constData(), UPLURAL_TYPE_CARDINAL, &status), &uplrules_close);
        QVERIFY2(U_SUCCESS(status), u_errorName(status));

        QList<qint64> counts;
        for (qint64 n = -1000; n <= 1000; ++n)
            counts << n;
        // Larger counts whose last digits decide: in Russian 1011 is "many", while 1021 and
        // 1000001 are "one".
        counts << 1001 << 1011 << 1021 << 1000001 << 2147483647 << -2147483647;

        for (qint64 n : counts) {
            UChar buffer[16];
            // ICU functions return at once when handed a status that already holds a failure.
            status = U_ZERO_ERROR;
            const int32_t length = uplrules_select(rules.get(), double(n), buffer, 16, &status);
            QVERIFY2(U_SUCCESS(status), u_errorName(status));
            const QString expected = QString::fromUtf16(reinterpret_cast<const char16_t *>(buffer), length);
            const QString actual = keyword(l10n::pluralCategory(language, n));
            if (actual != expected)
                QFAIL(qPrintable(QStringLiteral("count %1: %2, ICU says %3").arg(n).arg(actual, expected)));
        }
    }
};

QTEST_GUILESS_MAIN(TestPluralRules)
#include "test_plural_rules.moc"
