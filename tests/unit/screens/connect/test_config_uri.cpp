#include "screens/connect/config_uri.h"

#include <build_config.h>

#include <QTest>

using Outcome = ConfigUriResult::Outcome;

class TestConfigUri : public QObject {
    Q_OBJECT
private slots:
    void readsTheConfiguration_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("userId");
        QTest::addColumn<QString>("psk");
        QTest::addColumn<QString>("transport");
        QTest::addColumn<QString>("sni");

        const QString sni = QString::fromUtf8(build::defaultSni);
        QTest::newRow("user and key, no port, no query") << "naveth://u1:k1@203.0.113.5"
                                                         << "203.0.113.5:443"
                                                         << "u1"
                                                         << "k1"
                                                         << "tls" << sni;
        QTest::newRow("a:b:c drops the middle") << "naveth://a:b:c@h.example:8443"
                                                << "h.example:8443"
                                                << "a"
                                                << "c"
                                                << "tls" << sni;
        QTest::newRow("user without a key") << "naveth://solo@h.example"
                                            << "h.example:443"
                                            << "solo"
                                            << ""
                                            << "tls" << sni;
        QTest::newRow("no user information") << "naveth://h.example"
                                             << "h.example:443"
                                             << ""
                                             << ""
                                             << "tls" << sni;
        QTest::newRow("user information is not decoded") << "naveth://u%41:k%2B@h.example"
                                                         << "h.example:443"
                                                         << "u%41"
                                                         << "k%2B"
                                                         << "tls" << sni;
        QTest::newRow("empty tr is empty, not tls") << "naveth://h.example?tr="
                                                    << "h.example:443"
                                                    << ""
                                                    << ""
                                                    << "" << sni;
        QTest::newRow("port 0 is 443") << "naveth://h.example:0?tr=obfs"
                                       << "h.example:443"
                                       << ""
                                       << ""
                                       << "obfs" << sni;
        QTest::newRow("empty port is 443") << "naveth://h.example:"
                                           << "h.example:443"
                                           << ""
                                           << ""
                                           << "tls" << sni;
        QTest::newRow("plus and %20 are blanks") << "naveth://h.example?sni=a+b%20c"
                                                 << "h.example:443"
                                                 << ""
                                                 << ""
                                                 << "tls"
                                                 << "a b c";
        QTest::newRow("%2B stays a plus") << "naveth://h.example?sni=a%2Bb"
                                          << "h.example:443"
                                          << ""
                                          << ""
                                          << "tls"
                                          << "a+b";
        QTest::newRow("IPv6 keeps its brackets") << "naveth://k:p@[2001:db8::1]:8443"
                                                 << "[2001:db8::1]:8443"
                                                 << "k"
                                                 << "p"
                                                 << "tls" << sni;
        QTest::newRow("IPv6 without port") << "naveth://[2001:db8::1]"
                                           << "[2001:db8::1]:443"
                                           << ""
                                           << ""
                                           << "tls" << sni;
        QTest::newRow("path and fragment ignored, last key wins")
            << "naveth://h.example/x/y?tr=a&tr=b&zz=1#frag?tr=c"
            << "h.example:443"
            << ""
            << ""
            << "b" << sni;
        QTest::newRow("scheme in capitals") << "NAVETH://h.example"
                                            << "h.example:443"
                                            << ""
                                            << ""
                                            << "tls" << sni;
    }
    void readsTheConfiguration()
    {
        QFETCH(QString, text);
        const ConfigUriResult result = parseConfigUri(text);
        QCOMPARE(result.outcome, Outcome::Imported);
        QVERIFY(result.config);
        const TunnelConfig &c = *result.config;
        QTEST(c.server, "server");
        QTEST(c.userId, "userId");
        QTEST(c.psk, "psk");
        QTEST(c.transport, "transport");
        QTEST(c.sni, "sni");
    }

    void fillsTheRestWithTheStoredDefaults()
    {
        const auto result = parseConfigUri("naveth://h.example?fp=firefox&tp=streaming&dns=9.9.9.9%3A53");
        QVERIFY(result.config);
        TunnelConfig expected;
        expected.server = "h.example:443";
        expected.fingerprint = "firefox";
        expected.trafficProfile = "streaming";
        expected.dnsUpstream = "9.9.9.9:53";
        QCOMPARE(*result.config, expected); // listen, DNS listen, split, kill switch, discovery: the defaults
    }

    void refuses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("outcome");
        const int wrong = int(Outcome::WrongScheme);
        const int bad = int(Outcome::Malformed);
        QTest::newRow("another scheme") << "https://h.example" << wrong;
        QTest::newRow("sign-in scheme without nonce") << "naveth-login://" << wrong;
        QTest::newRow("no scheme") << "h.example:443" << wrong; // "h.example" is taken as the scheme
        QTest::newRow("empty") << "" << bad;
        QTest::newRow("empty host") << "naveth://u:k@" << bad;
        QTest::newRow("empty host with port") << "naveth://:443" << bad;
        QTest::newRow("empty brackets") << "naveth://[]:443" << bad;
        QTest::newRow("no authority") << "naveth:h.example" << bad;
        QTest::newRow("port 99999") << "naveth://h.example:99999" << bad;
        QTest::newRow("port 65536") << "naveth://h.example:65536" << bad;
        QTest::newRow("port not a number") << "naveth://h.example:44a" << bad;
        QTest::newRow("IPv6 without brackets") << "naveth://2001:db8::1" << bad;
        QTest::newRow("unclosed bracket") << "naveth://[2001:db8::1:443" << bad;
        QTest::newRow("bad escape") << "naveth://h.example?sni=%zz" << bad;
        QTest::newRow("cut escape") << "naveth://h.example?sni=%4" << bad;
        QTest::newRow("blank in the host") << "naveth://h example" << bad;
    }
    void refuses()
    {
        QFETCH(QString, text);
        QFETCH(int, outcome);
        const ConfigUriResult result = parseConfigUri(text);
        QCOMPARE(int(result.outcome), outcome);
        QVERIFY(!result.config);
        if (result.outcome == Outcome::Malformed) QVERIFY(!result.problem.isEmpty());
    }

    void neverThrowsOnNoise()
    {
        // Every prefix of a long valid text and some binary noise: an answer each time, never a throw.
        const QString valid = "naveth://user:pa:ss@[2001:db8::1]:8443/p?tr=obfs&sni=a+b%20c&fp=x#f";
        for (qsizetype n = 0; n <= valid.size(); ++n)
            (void)parseConfigUri(valid.left(n));
        QString noise;
        for (int i = 0; i < 512; ++i)
            noise.append(QChar(char16_t((i * 7919) % 0xD7FF)));
        (void)parseConfigUri(QStringLiteral("naveth://") + noise);
    }
};

QTEST_GUILESS_MAIN(TestConfigUri)
#include "test_config_uri.moc"
