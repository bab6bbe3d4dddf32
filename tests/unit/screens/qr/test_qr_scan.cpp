// Reading scanned texts: the sign-in URI, referral links, what each scanner mode accepts, and the
// scanner page's choice among the codes of one report.
#include "screens/qr/qr_scan.h"
#include "screens/qr/qr_scanner_screen_model.h"

#include <QSignalSpy>
#include <QTest>

class TestQrScan : public QObject {
    Q_OBJECT
private slots:
    void loginNonce_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("nonce"); // "<none>" for none
        QTest::newRow("plain") << "naveth-login://?n=qr_abc123"
                               << "qr_abc123";
        QTest::newRow("plus is a blank") << "naveth-login://?n=a+b"
                                         << "a b";
        QTest::newRow("escaped plus") << "naveth-login://?n=a%2Bb"
                                      << "a+b";
        QTest::newRow("utf-8 escapes") << "naveth-login://?n=%C3%A9t%C3%A9"
                                       << "été";
        QTest::newRow("last of two wins") << "naveth-login://?n=first&n=second"
                                          << "second";
        QTest::newRow("other parameters") << "naveth-login://?x=1&n=abc&y"
                                          << "abc";
        QTest::newRow("fragment ignored") << "naveth-login://?n=abc#n=zzz"
                                          << "abc";
        QTest::newRow("empty value") << "naveth-login://?n="
                                     << "<none>";
        QTest::newRow("no n") << "naveth-login://?m=abc"
                              << "<none>";
        QTest::newRow("no query") << "naveth-login://"
                                  << "<none>";
        QTest::newRow("capital prefix") << "NAVETH-LOGIN://?n=abc"
                                        << "<none>";
        QTest::newRow("leading blank") << " naveth-login://?n=abc"
                                       << "<none>";
        QTest::newRow("config uri") << "naveth://u:k@203.0.113.5?n=abc"
                                    << "<none>";
        QTest::newRow("broken escape") << "naveth-login://?n=a%2"
                                       << "<none>";
        QTest::newRow("not utf-8") << "naveth-login://?n=%FF"
                                   << "<none>";
    }
    void loginNonce()
    {
        QFETCH(QString, text);
        QFETCH(QString, nonce);
        QCOMPARE(parseQrLoginNonce(text).value_or(QStringLiteral("<none>")), nonce);
    }

    // The writer's encoding comes back unchanged through the reader, blanks and "+" included.
    void loginUriRoundTrip_data()
    {
        QTest::addColumn<QString>("nonce");
        QTest::addColumn<QString>("uri");
        QTest::newRow("unreserved kept") << "Az09-._~"
                                         << "naveth-login://?n=Az09-._~";
        QTest::newRow("blank and plus") << "a b+c"
                                        << "naveth-login://?n=a+b%2Bc";
        QTest::newRow("reserved") << "&=?/#%"
                                  << "naveth-login://?n=%26%3D%3F%2F%23%25";
        QTest::newRow("non-ascii") << "ключ"
                                   << "naveth-login://?n=%D0%BA%D0%BB%D1%8E%D1%87";
    }
    void loginUriRoundTrip()
    {
        QFETCH(QString, nonce);
        QFETCH(QString, uri);
        QCOMPARE(qrLoginUri(nonce), uri);
        QCOMPARE(parseQrLoginNonce(uri).value_or(QString()), nonce);
    }

    void referralCode_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("code");
        QTest::newRow("ref upper-cased") << "https://naveth.example/invite?ref=abcd12"
                                         << "ABCD12";
        QTest::newRow("trimmed link") << "  https://naveth.example/?ref=WXYZ  "
                                      << "WXYZ";
        QTest::newRow("path after r") << "https://naveth.example/r/friend_01"
                                      << "FRIEND_01";
        QTest::newRow("r deeper in path") << "https://naveth.example/en/r/abcd/x"
                                          << "ABCD";
        QTest::newRow("empty ref, path code") << "https://naveth.example/r/pathcode?ref="
                                              << "PATHCODE";
        QTest::newRow("ref wins over path") << "https://naveth.example/r/pathcode?ref=query"
                                            << "QUERY";
        QTest::newRow("r is last") << "https://naveth.example/x/r"
                                   << "<none>";
        QTest::newRow("three letters") << "https://naveth.example/?ref=abc"
                                       << "<none>";
        QTest::newRow("32 letters") << "https://n.example/?ref=" + QString(32, u'a') << QString(32, u'A');
        QTest::newRow("33 letters") << "https://n.example/?ref=" + QString(33, u'a') << "<none>";
        QTest::newRow("dot") << "https://naveth.example/?ref=ab.cd"
                             << "<none>";
        QTest::newRow("no code") << "https://naveth.example/invite"
                                 << "<none>";
        QTest::newRow("bare code") << "ABCD1234"
                                   << "<none>";
        QTest::newRow("broken escape") << "https://naveth.example/?ref=%zz"
                                       << "<none>";
    }
    void referralCode()
    {
        QFETCH(QString, text);
        QFETCH(QString, code);
        QCOMPARE(parseReferralCode(text).value_or(QStringLiteral("<none>")), code);
    }

    void accepts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>(
            "accepted"); // the modes that take it: c(onfig) l(oginNonce) e(ither) r(eferral)
        QTest::newRow("config") << "naveth://u:k@h:443"
                                << "ce";
        QTest::newRow("sign-in") << "naveth-login://?n=abc"
                                 << "le";
        QTest::newRow("sign-in without nonce") << "naveth-login://"
                                               << "le";
        QTest::newRow("capitals") << "Naveth://h"
                                  << "";
        QTest::newRow("leading blank") << " naveth://h"
                                       << "";
        QTest::newRow("referral link") << "https://naveth.example/r/ABCD"
                                       << "r";
        QTest::newRow("web page") << "https://example.com/"
                                  << "";
    }
    void accepts()
    {
        QFETCH(QString, text);
        QFETCH(QString, accepted);
        QString got;
        const std::pair<QrScanMode, QChar> modes[] = {{QrScanMode::config, u'c'},
                                                      {QrScanMode::loginNonce, u'l'},
                                                      {QrScanMode::either, u'e'},
                                                      {QrScanMode::referral, u'r'}};
        for (const auto &[mode, letter] : modes) {
            if (qrScanAccepts(mode, text)) got += letter;
        }
        QCOMPARE(got, accepted);
    }

    // The first accepted text of a report closes the page, once; later reports change nothing.
    void scannerTakesTheFirstAcceptedTextOnce()
    {
        QrScannerScreenModel model;
        model.setMode(int(QrScanMode::loginNonce));
        QSignalSpy accepted(&model, &QrScannerScreenModel::accepted);
        QVERIFY(!model.offer({QStringLiteral("naveth://h:1"), QStringLiteral("https://x.example")}));
        QVERIFY(!model.handled());
        QVERIFY(model.offer({QStringLiteral("naveth://h:1"), QString(), QStringLiteral("naveth-login://?n=1"),
                             QStringLiteral("naveth-login://?n=2")}));
        QVERIFY(!model.offer({QStringLiteral("naveth-login://?n=3")}));
        QCOMPARE(accepted.size(), 1);
        QCOMPARE(accepted[0][0].toString(), QStringLiteral("naveth-login://?n=1"));
        QVERIFY(model.handled());
    }
};

QTEST_GUILESS_MAIN(TestQrScan)
#include "test_qr_scan.moc"
