/*
 * Checks the bounded JSON reader: what it accepts, what it refuses and what it leaves out when
 * asked to drop parts nested too deep. Most cases are table rows holding a text and the compact
 * dump expected back, or a word that stands for refusal. The rows go through the throwing and the
 * quiet form, or through the dropping form with both sorted and ordered objects, so the variants
 * cannot drift apart. Deep inputs come from the helpers in deep_json.h, which put a given number
 * of nested arrays in place of "@".
 */
#include "deep_json.h"

#include "util/bounded_json.h"

#include <QtTest>

using nlohmann::json;
using nlohmann::ordered_json;

class TestBoundedJson : public QObject {
    Q_OBJECT
private slots:
    void nesting_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("expected"); // the compact form, or "refused"
        const auto at = [](const char *form, int depth) {
            return QByteArray::fromStdString(withNesting(form, depth));
        };
        QTest::newRow("scalar") << QByteArray("7") << QByteArray("7");
        QTest::newRow("64 arrays") << at("@", 64) << at("@", 64);
        QTest::newRow("65 arrays") << at("@", 65) << QByteArray("refused");
        // Objects and arrays share one count: the object is one level, so 63 arrays inside make
        // 64, the deepest allowed, and 64 arrays make 65.
        QTest::newRow("object and 63 arrays") << at(R"({"a":@})", 63) << at(R"({"a":@})", 63);
        QTest::newRow("object and 64 arrays") << at(R"({"a":@})", 64) << QByteArray("refused");
        QTest::newRow("deep after shallow members")
            << at(R"({"a":[1],"b":{"c":@}})", 80) << QByteArray("refused");
        QTest::newRow("60,000 arrays") << at("@", 60000) << QByteArray("refused");
        QTest::newRow("60,000 unclosed") << QByteArray(60000, '[') << QByteArray("refused");
        // Each sibling reaches 1 + 63 = 64 levels, though 127 arrays are opened in all. It passes
        // only if closing an array gives its level back.
        QTest::newRow("siblings each within the limit")
            << QByteArray("[" + at("@", 63) + "," + at("@", 63) + "]")
            << QByteArray("[" + at("@", 63) + "," + at("@", 63) + "]");
        QTest::newRow("malformed") << QByteArray(R"({"a":)") << QByteArray("refused");
        QTest::newRow("trailing text") << QByteArray("{} x") << QByteArray("refused");
        QTest::newRow("empty") << QByteArray() << QByteArray("refused");
        // nlohmann's reader takes a NUL for the end of the input.
        QTest::newRow("NUL after a number") << QByteArray::fromHex("31323300") << QByteArray("refused");
        QTest::newRow("NUL between two documents")
            << QByteArray::fromHex("7b2261223a317d007b2262223a327d") << QByteArray("refused");
        // The explicit length keeps the NUL in the input; without it QByteArray would stop at the
        // NUL and the row would hold a valid document.
        QTest::newRow("NUL after a document and blanks")
            << QByteArray("[1] \n\0", 6) << QByteArray("refused");
        QTest::newRow("NUL inside an array") << QByteArray("[1\0]", 4) << QByteArray("refused");
        QTest::newRow("NUL inside a string") << QByteArray("\"a\0b\"", 5) << QByteArray("refused");
        QTest::newRow("TAB inside a string") << QByteArray("[\"a\tb\"]") << QByteArray("refused");
        QTest::newRow("line feed inside a string") << QByteArray("{\"a\": \"x\ny\"}") << QByteArray("refused");
        // In a raw string the backslash stays, so the reader sees the six characters of an escape,
        // not a NUL byte, and the dump writes the same escape.
        QTest::newRow("escaped NUL is text")
            << QByteArray(R"(["a\u0000b"])") << QByteArray(R"(["a\u0000b"])");
        // The dump differs from the input in two ways: plain json sorts its keys, and the escaped
        // letter comes back as UTF-8. The "u" value is the largest unsigned 64-bit integer and
        // must not turn into a floating-point number.
        QTest::newRow("values of each kind")
            << QByteArray(
                   R"({"s":"\u00e9","i":-3,"u":18446744073709551615,"f":1.5,"b":true,"n":null,"a":[{}]})")
            << QByteArray(R"({"a":[{}],"b":true,"f":1.5,"i":-3,"n":null,"s":"é","u":18446744073709551615})");
    }

    // The throwing and the quiet form agree, and a refusal is a json::exception like bad syntax.
    void nesting()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, expected);
        // Built with the size, so that bytes after a NUL still reach the reader.
        const std::string_view view(text.constData(), std::size_t(text.size()));
        const json quiet = boundedjson::tryParse(view);
        QString thrown;
        // Stays null if parse throws. A wrongly refused text then dumps as "null" and fails the
        // comparison with the expected form.
        json value;
        try {
            value = boundedjson::parse(view);
        } catch (const json::exception &) {
            thrown = QStringLiteral("refused");
        }
        if (expected == "refused") {
            QVERIFY(quiet.is_discarded());
            QCOMPARE(thrown, QStringLiteral("refused"));
        } else {
            QCOMPARE(QByteArray::fromStdString(quiet.dump()), expected);
            QCOMPARE(QByteArray::fromStdString(value.dump()), expected);
        }
    }

    void refusalNamesTheLimit()
    {
        try {
            boundedjson::parse(nestedArrays(65));
            QFAIL("no refusal");
        } catch (const boundedjson::DepthError &e) {
            QVERIFY(QByteArray(e.what()).contains("nesting deeper than 64"));
        }
    }

    void orderedKeepsKeyOrder()
    {
        // "z" must stay before "a"; plain json would sort them.
        const auto value = boundedjson::parse<ordered_json>(R"({"z":1,"a":{"y":2,"b":3}})");
        QCOMPARE(QByteArray::fromStdString(value.dump()), QByteArray(R"({"z":1,"a":{"y":2,"b":3}})"));
        QVERIFY(boundedjson::tryParse<ordered_json>(nestedArrays(65)).is_discarded());
    }

    void droppingDeepMembers_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("expected"); // compact, or "discarded"
        const auto at = [](const char *form, int depth) {
            return QByteArray::fromStdString(withNesting(form, depth));
        };
        // The whole element goes, not just its deep inner part: array, object and 70 arrays make
        // 72 levels, so {"x":…} disappears and its neighbours close up.
        QTest::newRow("deep element between two") << at(R"([1,{"x":@},3])", 70) << QByteArray("[1,3]");
        QTest::newRow("deep first element") << at(R"([@,"b"])", 60000) << QByteArray(R"(["b"])");
        QTest::newRow("element at the limit stays") << at(R"([@,2])", 63) << at(R"([@,2])", 63);
        QTest::newRow("deep key alone goes") << at(R"({"a":"kept","deep":{"x":@},"z":[true]})", 100)
                                             << QByteArray(R"({"a":"kept","z":[true]})");
        // A deep value still replaces the earlier one under the same key before it is dropped, so
        // the 1 does not come back. In the opposite order the later 1 is kept.
        QTest::newRow("repeated key, deep last") << at(R"({"k":1,"k":@})", 70) << QByteArray("{}");
        QTest::newRow("repeated key, deep first") << at(R"({"k":@,"k":1})", 70) << QByteArray(R"({"k":1})");
        QTest::newRow("every element deep") << at(R"([@])", 65) << QByteArray("[]");
        // The root has a single element, and that element reaches level 65, so it goes and the
        // root remains.
        QTest::newRow("one deep chain leaves its root empty") << at("@", 65) << QByteArray("[]");
        // Dropping forgives depth only; bad syntax after a dropped element still discards the
        // whole document.
        QTest::newRow("malformed after a deep element") << at(R"([@,)", 70) << QByteArray("discarded");
    }

    void droppingDeepMembers()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, expected);
        const std::string_view view(text.constData(), std::size_t(text.size()));
        const json value = boundedjson::tryParseDroppingDeep(view);
        QCOMPARE(value.is_discarded() ? QByteArray("discarded") : QByteArray::fromStdString(value.dump()),
                 expected);
        // Both object types share one expected text, so rows whose result has several keys must
        // list them alphabetically, as "a" and "z" are.
        const ordered_json ordered = boundedjson::tryParseDroppingDeep<ordered_json>(view);
        QCOMPARE(ordered.is_discarded() ? QByteArray("discarded") : QByteArray::fromStdString(ordered.dump()),
                 expected);
    }
};

QTEST_APPLESS_MAIN(TestBoundedJson)
#include "test_bounded_json.moc"
