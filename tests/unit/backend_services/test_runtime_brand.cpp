// Brand colours, the branding reply and the brand cache.
#include "runtime_brand.h"

#include "services/http/backend_error.h"

#include <QTest>

using nlohmann::json;

// These data-driven tests turn text into brand values along two routes that follow different
// rules. A server reply goes through fromJson, which trims texts, reads colours from hex text and
// puts defaults in place of blank values. The cache goes through toJson and fromCache, which keep
// texts as stored and hold the accent as a number. On both routes a name of another kind raises
// TypeError, while a colour that cannot be used falls back to the default accent.
class TestRuntimeBrand : public QObject {
    Q_OBJECT
private slots:
    void hexColor_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<quint32>("argb");
        QTest::newRow("six digits with #") << "#00e676" << true << 0xFF00E676u;
        QTest::newRow("six digits, capitals") << "00E676" << true << 0xFF00E676u;
        // The first two of eight digits are the alpha, so 80112233 gives alpha 0x80 and colour
        // 112233. With six digits the alpha is filled in as FF.
        QTest::newRow("eight digits keep alpha, blanks trimmed") << " #80112233 " << true << 0x80112233u;
        QTest::newRow("three digits") << "abc" << false << 0u;
        QTest::newRow("seven digits") << "#1234567" << false << 0u;
        // This text and the signed one below are eight characters long, so a length check alone
        // would pass them, and a general number parser may accept the prefix or the sign.
        QTest::newRow("0x prefix") << "0x123456" << false << 0u;
        QTest::newRow("sign") << "+1234567" << false << 0u;
        QTest::newRow("non-hex character") << "#12345g" << false << 0u;
        // At most one # is dropped: what remains here is #123456, which still holds a character
        // that is no hex digit.
        QTest::newRow("two #") << "##123456" << false << 0u;
        QTest::newRow("empty") << "" << false << 0u;
    }
    void hexColor()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(quint32, argb);
        const auto colour = parseHexColor(text);
        QCOMPARE(colour.has_value(), valid);
        if (valid) QCOMPARE(*colour, argb);
    }

    void reply_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("name");
        QTest::addColumn<quint32>("accent");
        QTest::addColumn<QString>("supportEmail");
        QTest::addColumn<QString>("resellerCode");
        const QString defaultEmail = QString::fromLatin1(RuntimeBrand::kDefaultSupportEmail);
        QTest::newRow("full") << R"({"brand": {"app_name": " Acme VPN ", "primary_color": "#112233",
                                       "support_email": "help@acme.test"}, "tenant": {"reseller_code": " acme "}})"
                              << "Acme VPN" << 0xFF112233u << "help@acme.test"
                              << "acme";
        // A primary colour that cannot be read is passed over instead of failing the reply: red is
        // no hex text, so accent_color decides and 80abcdef becomes 0x80ABCDEF.
        QTest::newRow("primary no colour, accent used")
            << R"({"brand": {"primary_color": "red", "accent_color": "80abcdef"}})"
            << "Naveth" << 0x80ABCDEFu << defaultEmail << "";
        QTest::newRow("neither colour") << R"({"brand": {"primary_color": "abc", "accent_color": null}})"
                                        << "Naveth" << RuntimeBrand::kDefaultAccent << defaultEmail << "";
        // Emptiness is judged after trimming, so three blanks count as no name at all.
        QTest::newRow("blank name and e-mail")
            << R"({"brand": {"app_name": "   ", "support_email": ""}})"
            << "Naveth" << RuntimeBrand::kDefaultAccent << defaultEmail << "";
        // A null brand counts as absent, not as a wrong kind, and the tenant is still read.
        QTest::newRow("no brand, a tenant")
            << R"({"brand": null, "tenant": {"reseller_code": "r1"}})"
            << "Naveth" << RuntimeBrand::kDefaultAccent << defaultEmail << "r1";
    }
    void reply()
    {
        QFETCH(QString, reply);
        QFETCH(QString, name);
        QFETCH(quint32, accent);
        QFETCH(QString, supportEmail);
        QFETCH(QString, resellerCode);
        const RuntimeBrand b = RuntimeBrand::fromJson(json::parse(reply.toStdString()));
        QCOMPARE(b.name, name);
        QCOMPARE(b.accent, accent);
        QCOMPARE(b.supportEmail, supportEmail);
        QCOMPARE(b.resellerCode, resellerCode);
    }

    void unreadableReply_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::newRow("brand a list") << R"({"brand": []})";
        QTest::newRow("tenant a text") << R"({"tenant": "acme"})";
        QTest::newRow("name a number") << R"({"brand": {"app_name": 5}})";
        QTest::newRow("reseller code a boolean") << R"({"tenant": {"reseller_code": true}})";
        QTest::newRow("top level a list") << R"([])";
    }
    void unreadableReply()
    {
        QFETCH(QString, reply);
        // The rows must be valid JSON: a syntax error from json::parse is another exception type
        // and would fail this check.
        QVERIFY_THROWS_EXCEPTION(TypeError, RuntimeBrand::fromJson(json::parse(reply.toStdString())));
    }

    void cache()
    {
        // The fields not set here, such as the support e-mail, keep their defaults, so the round
        // trip covers both changed and default values.
        RuntimeBrand b;
        b.name = QStringLiteral("Acme");
        b.accent = 0x80112233;
        b.logoUrl = QStringLiteral("https://acme.test/logo.png");
        b.termsUrl = QStringLiteral("https://acme.test/terms");
        b.resellerCode = QStringLiteral("acme");
        const auto map = b.toJson();
        // Comparing the dumped text pins the key names and their order as well as the values.
        // 4278249078 is 0xFF00E676 in decimal.
        QCOMPARE(QString::fromStdString(RuntimeBrand().toJson().dump()),
                 QStringLiteral(R"({"name":"Naveth","accent":4278249078,"logo_url":"",)"
                                R"("support_email":"support@naveth.net","terms_url":"","privacy_url":"",)"
                                R"("no_logs_url":"","refund_url":"","reseller_code":""})"));
        const RuntimeBrand back = RuntimeBrand::fromCache(json::parse(map.dump()));
        QCOMPARE(back, b);
        // Equal brands must hash alike, or lookups in a QHash or QSet would miss them.
        QCOMPARE(qHash(back), qHash(b));
        QVERIFY(back != RuntimeBrand::defaultBrand());

        // An accent of another kind keeps the default accent and the rest of the brand.
        json textAccent = json::parse(map.dump());
        // In a reply this text would be a valid colour. The cache holds the accent as a number, so
        // the result is the default and not 0xFF112233.
        textAccent["accent"] = "#112233";
        const RuntimeBrand kept = RuntimeBrand::fromCache(textAccent);
        QCOMPARE(kept.accent, RuntimeBrand::kDefaultAccent);
        QCOMPARE(kept.name, QStringLiteral("Acme"));
        // A text key of another kind makes the cache unreadable.
        json numberName = json::parse(map.dump());
        numberName["name"] = 1;
        QVERIFY_THROWS_EXCEPTION(TypeError, RuntimeBrand::fromCache(numberName));
        // Cached texts are taken as stored.
        QCOMPARE(RuntimeBrand::fromCache(json{{"name", " spaced "}}).name, QStringLiteral(" spaced "));
    }
};

QTEST_GUILESS_MAIN(TestRuntimeBrand)
#include "test_runtime_brand.moc"
