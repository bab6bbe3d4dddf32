// The devices, sessions and referral view-models over a signed-in account provider and the
// in-process back end: what they show, what their actions do and how failures read.
#include "account_fixture.h"

#include "await_task.h"
#include "model_rows.h"

#include "screens/account/devices_screen_model.h"
#include "screens/account/referral_screen_model.h"
#include "screens/account/referral_stats_screen_model.h"
#include "screens/account/sessions_screen_model.h"
#include "widgets/strings_object.h"

#include <QClipboard>
#include <QRegularExpression>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

namespace {

// These texts name a route both when a fault is set and when requests are counted, so they have to
// match the back end's own spelling. The {id} part covers whichever device is removed.
const QString devicesRoute = QStringLiteral("GET /v1/me/devices");
const QString deleteDeviceRoute = QStringLiteral("DELETE /v1/me/devices/{id}");
const QString sessionsRoute = QStringLiteral("GET /v1/me/sessions");
const QString referralsRoute = QStringLiteral("GET /v1/me/referrals");

// The fault is used up by one request unless times is set, so the request after it gets the normal
// answer. Several tests rely on that to show recovery without clearing anything.
DevFault failing(int status, int headDelayMs = 0)
{
    DevFault fault;
    fault.status = status;
    fault.headDelayMs = headDelayMs;
    return fault;
}

QStringList titles(const QVariantList &rows)
{
    QStringList out;
    for (const QVariant &row : rows)
        out.append(row.toMap().value("title").toString());
    return out;
}

// With no message yet this gives an empty text, so a comparison fails with a readable difference
// instead of last() being called on an empty list.
QString lastMessage(const QSignalSpy &spy)
{
    return spy.isEmpty() ? QString() : spy.last().at(0).toString();
}

} // namespace

// Each test makes its own fixture, so faults, request counts and added records do not pass from
// one to the next. The models start a fetch as soon as they get the account, so records must be
// added and spies connected before that call.
class TestDevicesModels : public QObject {
    Q_OBJECT
private slots:
    void devicesListRemoveAndFail()
    {
        AccountFixture f;
        f.loadAndSignIn();
        DevAccount &demo = f.fake.account(AccountFixture::demoEmail);
        // The empty name makes the row show as "Unnamed device", which lets the checks below find
        // it by its title.
        demo.devices.append({"dev_unnamed", "", "", DevState::now(), DevState::now()});

        DevicesScreenModel model;
        QSignalSpy messages(&model, &DevicesScreenModel::message);
        model.setAccountData(f.data.get());
        QVERIFY(model.loading()); // the page fetches as soon as it has the account
        QTRY_VERIFY(!model.loading());
        QVERIFY(!model.failed());
        QStringList shown = titles(modelRows(*model.rows()));
        QVERIFY2(shown.contains("Windows") && shown.contains("Unnamed device"), qPrintable(shown.join(',')));
        // Later sizes are compared with this one, so the test does not depend on how many devices
        // the demo account starts with.
        const int before = int(modelRows(*model.rows()).size());

        // A removal says so and fetches the list again.
        int fetches = f.count(devicesRoute);
        // The task ends after the follow-up fetch, not just after the deletion. That is why the
        // count and the rows can be checked straight away.
        awaitTask(model.removeDevice("dev_unnamed"));
        QCOMPARE(lastMessage(messages), QString("Device removed"));
        QCOMPARE(f.count(devicesRoute), fetches + 1);
        QCOMPARE(modelRows(*model.rows()).size(), before - 1);
        QVERIFY(!titles(modelRows(*model.rows())).contains("Unnamed device"));
        QVERIFY(model.removingId().isEmpty());

        // A refused removal says so, and the list is fetched again all the same.
        f.backend.setFault(deleteDeviceRoute, failing(500));
        fetches = f.count(devicesRoute);
        const QString first = modelRows(*model.rows()).first().toMap().value("id").toString();
        awaitTask(model.removeDevice(first));
        QCOMPARE(lastMessage(messages), QString("Couldn't remove device"));
        QCOMPARE(f.count(devicesRoute), fetches + 1);
        // Still before - 1, the size after the first removal: the refused one took nothing away.
        QCOMPARE(modelRows(*model.rows()).size(), before - 1);

        // A failed fetch shows the error view; pulling again brings the list back.
        f.backend.setFault(devicesRoute, failing(500));
        awaitTask(model.refresh());
        QVERIFY(model.failed());
        // Rows from the last good fetch are dropped on failure, so old devices do not stay behind
        // the error view.
        QVERIFY(modelRows(*model.rows()).isEmpty());
        // The fault was used up by the fetch before, so this one is answered normally.
        awaitTask(model.refresh());
        QVERIFY(!model.failed());
        QCOMPARE(modelRows(*model.rows()).size(), before - 1);
    }

    // While a removal waits for its answer, a second one must end at once without a request and
    // without disturbing removingId, which tells the page whose button is busy.
    void oneRemovalAtATime()
    {
        AccountFixture f;
        f.loadAndSignIn();
        DevAccount &demo = f.fake.account(AccountFixture::demoEmail);
        demo.devices.append({"dev_second", "", "Second", DevState::now(), DevState::now()});
        DevicesScreenModel model;
        model.setAccountData(f.data.get());
        QTRY_VERIFY(!model.loading());

        DevFault slow;
        // Just the delay is set, so the removal still succeeds. The 200 ms keep it open long
        // enough for the second call to arrive in between.
        slow.headDelayMs = 200;
        f.backend.setFault(deleteDeviceRoute, slow);
        QStringList removingShown;
        connect(&model, &DevicesScreenModel::removingChanged, &model,
                [&] { removingShown.append(model.removingId()); });
        // A QCoro task runs at once up to its first suspension, so removingId is already set when
        // the call returns. The task is kept, not awaited, so that the other removal can start
        // meanwhile.
        QCoro::Task<> removal = model.removeDevice("dev_second");
        QCOMPARE(model.removingId(), QString("dev_second")); // the row's button shows progress
        const QString other = modelRows(*model.rows()).first().toMap().value("id").toString();
        awaitTask(model.removeDevice(other)); // refused while the first runs
        awaitTask(std::move(removal));
        // One request in all: the second call did not reach the back end.
        QCOMPARE(f.count(deleteDeviceRoute), 1);
        QVERIFY(model.removingId().isEmpty());
        // The button is told when the removal starts and when it ends, not by the refused one.
        QCOMPARE(removingShown, QStringList({"dev_second", ""}));
        QVERIFY(!titles(modelRows(*model.rows())).contains("Second"));
    }

    // Two fetches overlap and the older one ends last. Its result must be thrown away, or a late
    // failure would replace a good list with the error view.
    void devicesFollowTheNewestFetch()
    {
        AccountFixture f;
        f.loadAndSignIn();
        DevicesScreenModel model;
        model.setAccountData(f.data.get());
        QTRY_VERIFY(!model.loading());

        // The older fetch fails late; the newer one has already answered and keeps the page.
        f.backend.setFault(devicesRoute, failing(503, 300));
        // The order of these two calls matters. The fault holds for one request, so the first call
        // takes the 300 ms delay and the 503, and the second is answered normally.
        QCoro::Task<> older = model.refresh();
        QCoro::Task<> newer = model.refresh();
        awaitTask(std::move(newer));
        // The older fetch is still open at this point, but loading follows the newest one and is
        // already off.
        QVERIFY(!model.loading());
        QVERIFY(!model.failed());
        // Waiting for the older task gives its failure the chance to reach the page; without this
        // the checks below would prove nothing.
        awaitTask(std::move(older));
        QVERIFY(!model.failed());
        QVERIFY(!modelRows(*model.rows()).isEmpty());
    }

    void signedOutListsNothing()
    {
        AccountFixture f;
        // The provider is loaded but nobody signs in, so the models get an account that has no
        // user.
        f.await(f.provider->load());
        DevicesScreenModel devices;
        SessionsScreenModel sessions;
        ReferralScreenModel referral;
        devices.setAccountData(f.data.get());
        sessions.setAccountData(f.data.get());
        // The referral page takes two objects: the provider, whose web origin begins the link, and
        // the account data, which brings the code.
        referral.setAccount(f.provider.get());
        referral.setAccountData(f.data.get());
        QTRY_VERIFY(!devices.loading() && !sessions.loading() && !referral.loading());
        QVERIFY(!devices.failed()); // the empty state, not the error view
        QVERIFY(modelRows(*devices.rows()).isEmpty());
        QVERIFY(modelRows(*sessions.rows()).isEmpty());
        // Without a code there is no link to offer, so this page shows its error view where the
        // lists show an empty one.
        QVERIFY(referral.failed());
        // The device list comes out empty without asking the back end at all.
        QCOMPARE(f.count(devicesRoute), 0);
    }

    void sessionsListAndEnd()
    {
        AccountFixture f;
        f.loadAndSignIn();
        DevAccount &demo = f.fake.account(AccountFixture::demoEmail);
        // A second session, added on the back end's side without a label. Its user agent names
        // Android, which decides the icon checked below.
        f.fake.state().issueSession(demo, "", "", "", "Mozilla/5.0 (Linux; Android 14)");

        SessionsScreenModel model;
        QSignalSpy messages(&model, &SessionsScreenModel::message);
        model.setAccountData(f.data.get());
        QTRY_VERIFY(!model.loading());
        QCOMPARE(modelRows(*model.rows()).size(), 2); // this device's own session is listed like any other
        const QVariantMap phone = modelRows(*model.rows()).last().toMap();
        QCOMPARE(phone.value("title").toString(), QString("Unknown session"));
        QCOMPARE(phone.value("icon").toString(), QString("phone_android"));

        // An unknown id is refused by the back end: the message says so and both rows stay.
        awaitTask(model.revokeSession("no-such-session"));
        QCOMPARE(lastMessage(messages), QString("Couldn't end session"));
        QCOMPARE(modelRows(*model.rows()).size(), 2);

        QStringList revokingShown;
        // Connected after the refused call, so the recorded list holds just the changes of the
        // call that succeeds.
        connect(&model, &SessionsScreenModel::revokingChanged, &model,
                [&] { revokingShown.append(model.revokingId()); });
        awaitTask(model.revokeSession(phone.value("id").toString()));
        // Two changes are told: the id when the request starts, then an empty text when it is
        // over.
        QCOMPARE(revokingShown, QStringList({phone.value("id").toString(), ""}));
        QCOMPARE(lastMessage(messages), QString("Session ended"));
        QCOMPARE(modelRows(*model.rows()).size(), 1);
        // Ending another session must not sign this device out.
        QVERIFY(f.provider->signedIn());

    }

    // A failed fetch reads as what it is, never as an account without records and never as the
    // reply's own text (a proxy's page of any size); the next good fetch clears it. The account hands
    // a failed sessions fetch over as an empty list, so that page asks for the failure itself.
    void aFailedFetchReadsAsWhatItIs_data()
    {
        QTest::addColumn<QString>("route");
        // The number also selects the kind of fault: a positive one is sent as the status, 0
        // leaves the status alone and -1 drops the connection.
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("malformed");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text");
        const QString server = QStringLiteral("Server error. Please try again in a moment.");
        const QString network = QStringLiteral("Can't reach the server. Check your connection.");
        // More than 4000 bytes of HTML. If the page showed the reply's text, this body would turn
        // up in errorText in place of the short sentence.
        const QByteArray proxyPage = "<html><body><h1>502 Bad Gateway</h1>" + QByteArray(4000, ' ') + "</body></html>";
        // Four failures for each of two routes make eight rows, and both pages have to give the
        // same text for the same failure.
        for (const QString &route : {sessionsRoute, devicesRoute}) {
            const QByteArray page = route == sessionsRoute ? "sessions" : "devices";
            QTest::newRow(page + ": 500") << route << 500 << false << QByteArray() << server;
            QTest::newRow(page + ": malformed body") << route << 0 << true << QByteArray() << server;
            // No reply arrives at all, so this is the one case that speaks of the connection and
            // not of the server.
            QTest::newRow(page + ": back end gone") << route << -1 << false << QByteArray() << network;
            QTest::newRow(page + ": a proxy's page") << route << 502 << false << proxyPage << server;
        }
    }
    void aFailedFetchReadsAsWhatItIs()
    {
        QFETCH(QString, route);
        QFETCH(int, status);
        QFETCH(bool, malformed);
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        AccountFixture f;
        f.loadAndSignIn();
        // Both pages share this base type, and loading, failure, error text and rows are read
        // through it, so one test body serves both.
        std::unique_ptr<AccountRecordsPage> model;
        if (route == sessionsRoute)
            model = std::make_unique<SessionsScreenModel>();
        else
            model = std::make_unique<DevicesScreenModel>();
        model->setAccountData(f.data.get());
        QTRY_VERIFY(!model->loading());
        QVERIFY(!model->failed());
        const int rows = model->rows()->rowCount();
        // The list has to start with something in it, or the check for an empty list after the
        // failure would pass without meaning anything.
        QVERIFY(rows > 0);

        DevFault fault;
        if (status > 0) fault.status = status;
        if (!body.isEmpty()) fault.body = body;
        fault.malformed = malformed;
        fault.dropConnection = status < 0;
        // The fault stays until it is cleared. One use would not do, because the sessions case
        // asks the same route a second time through listSessions below.
        fault.times = -1;
        f.backend.setFault(route, fault);
        // This has to come before the refresh. Qt Test also fails the test if the announced
        // message never appears, so it checks that the detail is really logged.
        if (route == devicesRoute) // the text form goes to the debug output only
            QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^\\[devices\\] the list could not be fetched: "));
        awaitTask(model->refresh());
        QVERIFY(model->failed());
        QCOMPARE(model->errorText(), text);
        QVERIFY(modelRows(*model->rows()).isEmpty());
        if (route == sessionsRoute) // only the page knows: the account's own answer stays the empty list
            QVERIFY(awaitTask(f.data->listSessions()).isEmpty());
        // A server failure is not a sign-out.
        QVERIFY(f.provider->signedIn());

        f.backend.clearFaults();
        awaitTask(model->refresh());
        QVERIFY(!model->failed());
        QCOMPARE(model->rows()->rowCount(), rows);
    }

    // The scan and the approval are two steps: scanned() takes the nonce out of the code and asks
    // for approval, and approvalAnswered() receives the user's answer later.
    void sessionsApproveByQr()
    {
        AccountFixture f;
        f.loadAndSignIn();
        SessionsScreenModel model;
        QSignalSpy messages(&model, &SessionsScreenModel::message);
        QSignalSpy approvals(&model, &SessionsScreenModel::approvalRequested);
        model.setAccountData(f.data.get());
        QTRY_VERIFY(!model.loading());

        // Leaving the scanner does nothing.
        model.scanned(QVariant());
        // An invalid value and an empty text both stand for a scan without a result.
        model.scanned(QString());
        QCOMPARE(messages.size(), 0);
        QCOMPARE(approvals.size(), 0);

        // A sign-in code without a nonce is rejected here.
        model.scanned(QString("naveth-login://?x=1"));
        QCOMPARE(lastMessage(messages), QString("Sign-in rejected"));
        QCOMPARE(approvals.size(), 0);

        // The nonce is percent-decoded: "n%2B1" is handed on as "n+1".
        model.scanned(QString("naveth-login://?n=n%2B1"));
        QCOMPARE(approvals.size(), 1);
        QCOMPARE(approvals.last().at(0).toString(), QString("n+1"));

        // Anything but an approval shows nothing; an approval says so and fetches the list again.
        const int fetches = f.count(sessionsRoute);
        // The rejected code has already left a message, so the check compares with this count and
        // not with zero.
        const qsizetype said = messages.size();
        model.approvalAnswered(false);
        model.approvalAnswered(QVariant());
        QCOMPARE(messages.size(), said);
        model.approvalAnswered(true);
        QCOMPARE(lastMessage(messages), QString("Sign-in approved"));
        // The fetch is started but not handed back as a task, so the test waits for loading to
        // drop before it counts the requests.
        QVERIFY(model.loading());
        QTRY_VERIFY(!model.loading());
        QCOMPARE(f.count(sessionsRoute), fetches + 1);
    }

    void referralLinkFollowsTheLanguage()
    {
        // The model is never given this object, yet its link follows the language set here. It is
        // created before the model, so "ru" already holds when the first link is built.
        StringsObject strings(nullptr);
        strings.setLocaleName("ru");
        AccountFixture f;
        f.loadAndSignIn();
        ReferralScreenModel model;
        QSignalSpy messages(&model, &ReferralScreenModel::message);
        model.setAccount(f.provider.get());
        model.setAccountData(f.data.get());
        QTRY_VERIFY(!model.loading());
        QVERIFY(!model.failed());
        const QString origin = f.provider->webOrigin();
        QCOMPARE(model.code(), QString("DEMOFRIEND"));
        QCOMPARE(model.link(), origin + "/app/ru/sign-up?ref=DEMOFRIEND");
        // Created after the load, so the signals it catches come from the change of language and
        // not from the fetch.
        QSignalSpy changes(&model, &ReferralScreenModel::changed);
        strings.setLocaleName("fa");
        QVERIFY(!changes.isEmpty());
        QCOMPARE(model.link(), origin + "/app/fa/sign-up?ref=DEMOFRIEND");

        // The link, then the code: the clipboard ends with the code, and each copy says so.
        strings.setLocaleName("en");
        model.copy(model.link());
        model.copy(model.code());
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("DEMOFRIEND"));
        QCOMPARE(messages.size(), 2);
        QCOMPARE(lastMessage(messages), QString("Copied"));
    }

    // Two pages read the same reply by different rules: the referral page needs a code, the
    // figures page just needs a readable record.
    void referralRecords_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("referralFailed");
        QTest::addColumn<bool>("statsFailed");
        QTest::addColumn<int>("invitedCount");
        QTest::addColumn<int>("listed");
        QTest::newRow("no code: no link, but the stats")
            << 200
            << QByteArray(
                   R"({"referral_code":"","invited":[],"invited_count":3,"pending_rewards":2,"granted_rewards":1})")
            << true << false << 3 << 0;
        // One person is listed while the count says 5. Both numbers have to be shown as they came,
        // so the count must not be worked out from the list.
        QTest::newRow("counts are the back end's, not the list's")
            << 200
            << QByteArray(
                   R"({"referral_code":"ABC123","invited":[{"email":"","reward_status":"granted","reward_amount":7}],"invited_count":5})")
            << false << false << 5 << 1;
        QTest::newRow("failure") << 500 << QByteArray("{}") << true << true << 0 << 0;
        // The body is valid JSON, but a list and not an object, so even with status 200 both pages
        // count it as a failure.
        QTest::newRow("unreadable") << 200 << QByteArray("[1,2]") << true << true << 0 << 0;
    }
    void referralRecords()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        AccountFixture f;
        f.loadAndSignIn();
        // The fault is also the way to replace the body of a good reply: with status 200 just the
        // content differs.
        DevFault fault = failing(status);
        fault.body = body;
        // One use for each of the two models' first fetches. The refreshes further down then get
        // the normal answer.
        fault.times = 2;
        f.backend.setFault(referralsRoute, fault);
        ReferralScreenModel referral;
        ReferralStatsScreenModel stats;
        referral.setAccount(f.provider.get());
        referral.setAccountData(f.data.get());
        stats.setAccountData(f.data.get());
        QTRY_VERIFY(!referral.loading() && !stats.loading());
        QTEST(referral.failed(), "referralFailed");
        QTEST(stats.failed(), "statsFailed");
        QTEST(stats.invitedCount(), "invitedCount");
        QTEST(int(stats.invited().size()), "listed");
        if (referral.failed()) QVERIFY(referral.link().isEmpty());

        // Retry with the back end answering again: the content replaces the error view.
        awaitTask(referral.refresh());
        awaitTask(stats.refresh());
        QVERIFY(!referral.failed());
        QVERIFY(!stats.failed());
        QCOMPARE(referral.code(), QString("DEMOFRIEND"));
    }
};

// The clipboard belongs to the GUI application, so this test cannot run on the core application
// alone.
QTEST_MAIN(TestDevicesModels)
#include "test_devices_models.moc"
