// Version comparison of update checks.
#include "update_service.h"

#include <QTest>

// Each row compares two version texts in both directions and checks that isNewer agrees with
// compareVersions. Versions count as three numbers, with suffixes and further parts ignored.
class TestUpdateVersions : public QObject {
    Q_OBJECT
private slots:
    void compare_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("sign");
        QTest::newRow("build suffix") << "1.2.3+45"
                                      << "1.2.3" << 0;
        // A pre-release ranks equal to its release, so neither counts as an update of the other.
        QTest::newRow("pre-release suffix") << "1.2.3-beta.1"
                                            << "1.2.3" << 0;
        QTest::newRow("both suffixes") << "1.2.3-rc1+7"
                                       << "1.2.3" << 0;
        // Parts compare as numbers; as text, 1.10.0 would sort before 1.9.9.
        QTest::newRow("10 after 9") << "1.10.0"
                                    << "1.9.9" << 1;
        QTest::newRow("missing parts are 0") << "2"
                                             << "2.0.0" << 0;
        QTest::newRow("fourth part ignored") << "1.2.3.9"
                                             << "1.2.3.1" << 0;
        QTest::newRow("letter makes the part 0") << "1.2a.0"
                                                 << "1.0.0" << 0;
        // The part v2 is no number and counts as 0, which leaves 0.0.0, older than 0.0.1.
        QTest::newRow("leading letter") << "v2.0.0"
                                        << "0.0.1" << -1;
        QTest::newRow("blanks around") << "  0.1.31 "
                                       << "0.1.30" << 1;
        QTest::newRow("older") << "0.1.29"
                               << "0.1.30" << -1;
        QTest::newRow("empty") << ""
                               << "0.0.0" << 0;
    }
    void compare()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, sign);
        const int result = UpdateService::compareVersions(a, b);
        // Only the sign matters: a result of 5 becomes 1 - 0 = 1, and -5 becomes 0 - 1 = -1.
        QCOMPARE((result > 0) - (result < 0), sign);
        QCOMPARE(UpdateService::isNewer(a, b), sign > 0);
        const int reverse = UpdateService::compareVersions(b, a);
        QCOMPARE((reverse > 0) - (reverse < 0), -sign);
    }
};

QTEST_GUILESS_MAIN(TestUpdateVersions)
#include "test_update_versions.moc"
