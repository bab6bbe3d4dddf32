// The QR sign-in display against the in-process back end: its states, the countdown on the device's
// clock and the polls that end it.
#include "account_fixture.h"

#include "screens/qr/qr_login_display_screen_model.h"
#include "screens/qr/qr_scan.h"

#include <QSignalSpy>
#include <QTest>

using namespace std::chrono;
using State = QrLoginDisplayScreenModel::State;

namespace {

struct QrDisplay {
    QrDisplay()
    {
        Timings fast;
        fast.qrLoginPoll = milliseconds(25);
        fast.qrLoginCountdown = milliseconds(10);
        Timings::set(fast);
        // The back end stamps the expiry with the real time.
        a.clock.setWall(system_clock::now());
        AccountFixture::await(a.provider->load());
    }

    void show()
    {
        model = std::make_unique<QrLoginDisplayScreenModel>();
        closes = std::make_unique<QSignalSpy>(model.get(), &QrLoginDisplayScreenModel::closeRequested);
        model->setAccount(a.provider.get());
    }

    // The nonce the back end handed out last.
    QString nonce() const { return parseQrLoginNonce(model->uri()).value_or(QString()); }
    DevQrLogin &issued() { return a.fake.state().qrLogins[nonce()]; }
    int polls() const { return a.count(QStringLiteral("GET /v1/auth/qr/poll")); }
    // Requests already on their way land during the first pause; none may follow in the second.
    int pollsAfterAPause() const
    {
        QTest::qWait(60);
        return polls();
    }
    bool timersStopped() const { return !model->polling() && !model->counting(); }

    AccountFixture a;
    std::unique_ptr<QrLoginDisplayScreenModel> model;
    std::unique_ptr<QSignalSpy> closes;
};

} // namespace

class TestQrLoginDisplay : public QObject {
    Q_OBJECT
private slots:
    void startFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("malformed");
        QTest::addColumn<int>("state");
        QTest::newRow("not offered") << 404 << false << int(State::Unsupported);
        QTest::newRow("rate limited") << 429 << false << int(State::Error);
        QTest::newRow("server error") << 500 << false << int(State::Error);
        QTest::newRow("unreadable reply") << 200 << true << int(State::Error);
    }
    // A refused start shows its state, runs no timers and is retried only by the button.
    void startFailures()
    {
        QFETCH(int, status);
        QFETCH(bool, malformed);
        QFETCH(int, state);
        QrDisplay d;
        DevFault fault;
        fault.status = malformed ? 0 : status;
        fault.malformed = malformed;
        d.a.backend.setFault(QStringLiteral("POST /v1/auth/qr/start"), fault);
        d.show();
        QCOMPARE(d.model->state(), State::Loading);
        QTRY_COMPARE(int(d.model->state()), state);
        QVERIFY(d.timersStopped());
        QTest::qWait(60);
        QCOMPARE(d.a.count(QStringLiteral("POST /v1/auth/qr/start")), 1);
        QCOMPARE(d.polls(), 0);

        d.model->begin();
        QCOMPARE(d.model->state(), State::Loading);
        QTRY_COMPARE(d.model->state(), State::Waiting);
        QCOMPARE(d.a.count(QStringLiteral("POST /v1/auth/qr/start")), 2);
        QVERIFY(d.a.fake.state().qrLogins.contains(d.nonce()));
    }

    void withoutAccountNoStart()
    {
        QrDisplay d;
        QrLoginDisplayScreenModel model;
        model.begin();
        QCOMPARE(model.state(), State::Error);
        QVERIFY(!model.polling() && !model.counting());
    }

    // The countdown follows the device's clock against the back end's expiry; the first tick past
    // it ends the waiting and the polls.
    void countdownEndsInExpiry()
    {
        QrDisplay d;
        d.show();
        QTRY_COMPARE(d.model->state(), State::Waiting);
        QVERIFY(d.model->uri().startsWith(QStringLiteral("naveth-login://?n=")));
        // The reply carries the expiry in whole seconds.
        const QDateTime expiry =
            QDateTime::fromSecsSinceEpoch(d.issued().expiresAt.toSecsSinceEpoch(), Qt::UTC);
        const auto at = [&](milliseconds before) {
            d.a.clock.setWall(system_clock::time_point(milliseconds(expiry.toMSecsSinceEpoch()) - before));
        };
        QSignalSpy stateNotes(d.model.get(), &QrLoginDisplayScreenModel::stateChanged);
        QSignalSpy countdownNotes(d.model.get(), &QrLoginDisplayScreenModel::countdownChanged);
        at(milliseconds(119700));
        QTRY_COMPARE(d.model->remainingSeconds(), 119);
        at(milliseconds(61000));
        QTRY_COMPARE(d.model->remainingSeconds(), 61);
        at(milliseconds(0));
        QTRY_COMPARE(d.model->remainingSeconds(), 0);
        QTest::qWait(40);
        QCOMPARE(d.model->state(), State::Waiting);
        QTRY_VERIFY(d.polls() > 0); // a loaded machine may not have sent the first one yet
        QCOMPARE(d.model->state(), State::Waiting);
        // The ticks move the countdown only: the code and its state stay as they are.
        QVERIFY(countdownNotes.size() >= 3);
        QCOMPARE(stateNotes.size(), 0);

        at(milliseconds(-1));
        QTRY_COMPARE(d.model->state(), State::Expired);
        QVERIFY(d.timersStopped());
        const int settled = d.pollsAfterAPause();
        QCOMPARE(d.pollsAfterAPause(), settled);

        // A new code: a new nonce and a fresh countdown.
        const QString old = d.nonce();
        d.a.clock.setWall(system_clock::now());
        d.model->begin();
        QTRY_COMPARE(d.model->state(), State::Waiting);
        QVERIFY(d.nonce() != old);
        QVERIFY(d.model->remainingSeconds() >= 118);
    }

    void clockFarAheadExpiresAtOnce()
    {
        QrDisplay d;
        d.a.clock.setWall(system_clock::now() + hours(1));
        d.model = std::make_unique<QrLoginDisplayScreenModel>();
        QList<State> states;
        QList<int> shown;
        const auto record = [&] {
            if (states.isEmpty() || states.last() != d.model->state()) states.append(d.model->state());
            shown.append(d.model->remainingSeconds());
        };
        connect(d.model.get(), &QrLoginDisplayScreenModel::stateChanged, this, record);
        connect(d.model.get(), &QrLoginDisplayScreenModel::countdownChanged, this, record);
        d.model->setAccount(d.a.provider.get());
        QTRY_COMPARE(d.model->state(), State::Expired);
        QCOMPARE(states, (QList<State>{State::Loading, State::Waiting, State::Expired}));
        QCOMPARE(*std::max_element(shown.begin(), shown.end()), 0);
    }

    void pollOutcomes_data()
    {
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<int>("state");
        QTest::newRow("rejected") << "rejected" << int(State::Rejected);
        QTest::newRow("expired (410)") << "consumed" << int(State::Expired);
    }
    void pollOutcomes()
    {
        QFETCH(QString, outcome);
        QFETCH(int, state);
        QrDisplay d;
        d.show();
        QTRY_COMPARE(d.model->state(), State::Waiting);
        QTRY_VERIFY(d.polls() >= 2); // pending replies change nothing
        QCOMPARE(d.model->state(), State::Waiting);
        if (outcome == "rejected")
            d.issued().rejected = true;
        else
            d.issued().consumed = true;
        QTRY_COMPARE(int(d.model->state()), state);
        QVERIFY(d.timersStopped());
        QVERIFY(!d.a.provider->signedIn());
    }

    // Failed polls are not shown; the next tick polls again, and an approval signs in and closes.
    void failedPollThenApproval()
    {
        QrDisplay d;
        d.a.backend.setFault(QStringLiteral("GET /v1/auth/qr/poll"), DevFault{.status = 503, .times = 2});
        d.show();
        QTRY_COMPARE(d.model->state(), State::Waiting);
        QTRY_VERIFY(d.polls() >= 3);
        QCOMPARE(d.model->state(), State::Waiting);
        QVERIFY(!d.a.provider->signedIn());

        d.issued().approvedAccountId = d.a.fake.account(QString::fromLatin1(AccountFixture::demoEmail)).id;
        QTRY_COMPARE(d.closes->size(), 1);
        QCOMPARE(d.model->state(), State::Approving);
        QVERIFY(d.a.provider->signedIn());
        QVERIFY(d.timersStopped());
    }

    // Leaving the page while it waits stops the polls; the nonce is left to expire.
    void leavingStopsPolling()
    {
        QrDisplay d;
        d.show();
        QTRY_COMPARE(d.model->state(), State::Waiting);
        QTRY_VERIFY(d.polls() >= 1);
        d.model.reset();
        const int settled = d.pollsAfterAPause();
        QCOMPARE(d.pollsAfterAPause(), settled);
    }
};

QTEST_GUILESS_MAIN(TestQrLoginDisplay)
#include "test_qr_login_display.moc"
