// JSONTestSuite's verdicts for the bounded reader: every y_ case reads, every n_ case is refused, by
// each form of the reader. The cases are copied into json_test_suite/ (see its README).
#include "util/bounded_json.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using nlohmann::json;
using nlohmann::ordered_json;

class TestJsonTestSuite : public QObject {
    Q_OBJECT
private slots:
    void verdicts_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("valid");
        const QDir cases(QStringLiteral(JSON_TEST_SUITE_DIR));
        const QStringList names = cases.entryList({QStringLiteral("y_*.json"), QStringLiteral("n_*.json")},
                                                  QDir::Files, QDir::Name);
        QVERIFY2(!names.isEmpty(), JSON_TEST_SUITE_DIR);
        for (const QString &name : names) {
            QFile file(cases.filePath(name));
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(name));
            QTest::newRow(qPrintable(name)) << file.readAll() << name.startsWith(u'y');
        }
        // The two long ones, made rather than copied.
        QTest::newRow("n_structure_100000_opening_arrays.json") << QByteArray(100000, '[') << false;
        QTest::newRow("n_structure_open_array_object.json") << QByteArray("[{\"\":").repeated(50000) + '\n'
                                                            << false;
    }
    void verdicts()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, valid);
        const std::string_view view(text.constData(), std::size_t(text.size()));
        bool thrown = false;
        try {
            boundedjson::parse(view);
        } catch (const json::exception &) {
            thrown = true;
        }
        QCOMPARE(!thrown, valid);
        QCOMPARE(!boundedjson::tryParse(view).is_discarded(), valid);
        QCOMPARE(!boundedjson::tryParse<ordered_json>(view).is_discarded(), valid);
        QCOMPARE(!boundedjson::tryParseDroppingDeep(view).is_discarded(), valid);
    }
};

QTEST_APPLESS_MAIN(TestJsonTestSuite)
#include "test_json_test_suite.moc"
