// A failed call as a page and as the sign-in banner tell it: both read the failure the same way and
// part only on a reply of the wrong shape.
#include "screens/common/screen_texts.h"
#include "screens/signin/login_screen_model.h"
#include "services/http/failure_code.h"

#include <QTest>

#include <functional>

Q_DECLARE_METATYPE(std::function<void()>)

namespace {

std::exception_ptr failureOf(const std::function<void()> &raise)
{
    try {
        raise();
    } catch (...) {
        return std::current_exception();
    }
    return {};
}

} // namespace

class TestFailureTexts : public QObject {
    Q_OBJECT
private slots:
    void failureRead_data()
    {
        QTest::addColumn<std::function<void()>>("raise");
        QTest::addColumn<QString>("pageText");
        QTest::addColumn<QString>("signInCode");
        QTest::addColumn<QString>("bannerText");

        const QString network = "Can't reach the server. Check your connection.";
        const QString server = "Server error. Please try again in a moment.";
        const QString unexpected = "Something went wrong. Please try again.";
        const QUrl url("https://api.example.test/v1/me");
        QTest::newRow("transport") << std::function<void()>([url] { throw TransportError("timed out", url, false); })
                                   << network << "network_error" << network;
        QTest::newRow("error status") << std::function<void()>([] { throw ApiException("boom", 500); })
                                      << server << "server_error" << server;
        QTest::newRow("unreadable reply") << std::function<void()>([] { throw FormatError("not JSON"); })
                                          << server << "server_error" << server;
        QTest::newRow("wrong shape") << std::function<void()>([] { throw TypeError("top level not an object"); })
                                     << server << "unexpected_error" << unexpected;
        QTest::newRow("refusal") << std::function<void()>([] { throw AuthException("refresh_rejected", 401); })
                                 << unexpected << "unexpected_error" << unexpected;
        QTest::newRow("state") << std::function<void()>([] { throw StateError("account_state_gone"); })
                               << unexpected << "unexpected_error" << unexpected;
        QTest::newRow("not an exception") << std::function<void()>([] { throw 7; })
                                          << unexpected << "unexpected_error" << unexpected;
    }
    void failureRead()
    {
        QFETCH(std::function<void()>, raise);
        QFETCH(QString, pageText);
        QFETCH(QString, signInCode);
        QFETCH(QString, bannerText);
        const AppLocalizations texts(l10n::Language::En);
        const std::exception_ptr failure = failureOf(raise);

        QCOMPARE(loadFailureText(failure, texts), pageText);
        const QString code = failureCode(failure, WrongShape::Unexpected);
        QCOMPARE(code, signInCode);
        QCOMPARE(LoginScreenModel::errorText(texts, code), bannerText);
    }

    void otherCodesHaveNoFailureText()
    {
        const AppLocalizations texts(l10n::Language::En);
        QCOMPARE(failureText("invalid_credentials", texts), QString());
        QCOMPARE(failureText("", texts), QString());
    }
};

QTEST_GUILESS_MAIN(TestFailureTexts)
#include "test_failure_texts.moc"
