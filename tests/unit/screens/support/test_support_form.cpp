// The support request form over a real account provider (the in-process back end) and tunnel
// provider (stand-in core): the description's check, what a ticket carries, and the outcomes.
#include "account_fixture.h"
#include "tunnel_fixture.h"

#include "l10n/app_localizations.h"
#include "screens/support/support_screen_model.h"
#include "services/http/user_agent.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using nlohmann::ordered_json;

namespace {

// Submits support tickets through the form's model and checks both sides: the JSON that reaches
// the in-process back end and the signals that the model emits. A helper bundles the account, the
// tunnel, the model and two signal spies, and another redirects the folder where the log is looked
// up. A submission either is refused at once, with a false return, or runs until submitting drops
// and ends in a succeeded or failed signal. Timings and the user agent are process-wide, so they
// are set before the first test.
const QString kRoute = QStringLiteral("POST /v1/support/tickets");

// LOCALAPPDATA pointed at a folder of the test's own, with or without a tunnel log in it.
struct LogFolder {
    QTemporaryDir dir;
    // Initialised before the constructor body runs, so it holds the value from before the
    // override.
    QByteArray saved = qgetenv("LOCALAPPDATA");
    // An empty log creates no file but still redirects the variable, which keeps a real log on the
    // machine out of the ticket. Create this object before submitting and keep it alive until the
    // submission has settled.
    explicit LogFolder(const QByteArray &log = {})
    {
        qputenv("LOCALAPPDATA", QFile::encodeName(dir.path()));
        if (log.isEmpty()) return;
        QDir(dir.path()).mkpath("naveth");
        QFile file(dir.filePath("naveth/naveth.log"));
        if (file.open(QIODevice::WriteOnly)) file.write(log);
    }
    // The variable is put back before the temporary folder is removed, since members are destroyed
    // after this body.
    ~LogFolder() { qputenv("LOCALAPPDATA", saved); }
};

// Member order matters: the spies take the model's address and so come after it, and the model is
// destroyed before the account and tunnel whose providers it was given.
struct Form {
    AccountFixture a;
    TunnelFixture t;
    SupportScreenModel model;
    QSignalSpy succeeded{&model, &SupportScreenModel::succeeded};
    QSignalSpy failed{&model, &SupportScreenModel::failed};

    Form()
    {
        model.setAccount(a.provider.get());
        model.setTunnel(t.tunnel.get());
    }
    // True once the model is no longer submitting. Check it before reading the spies or the last
    // ticket, because the outcome arrives through the event loop.
    bool settled()
    {
        return TunnelFixture::waitUntil([&] { return !model.submitting(); });
    }
    // Gives a null JSON value when nothing was sent, so a later lookup by key fails instead of
    // reading from an empty list.
    ordered_json lastTicket() const
    {
        const auto sent = a.backend.requestsTo(kRoute);
        return sent.isEmpty() ? ordered_json() : sent.last().json();
    }
};

} // namespace

// Tests that submit build a fresh account and model, so ticket counts start at zero for the route
// in each of them.
class TestSupportForm : public QObject {
    Q_OBJECT
private slots:
    // Runs once before all tests. The user agent has to be set here because tickets carry it as
    // the app version, and the shortened timings apply to the whole process until cleanupTestCase
    // resets them.
    void initTestCase()
    {
        Timings::set(shrunkTimings());
        UserAgent::initFrom(QStringLiteral("1.4.2+abc123"));
    }
    void cleanupTestCase() { Timings::reset(); }

    void startsWithTheDefaults()
    {
        SupportScreenModel model;
        // The type is a plain integer that follows the order of the labels below, with the
        // connection issue first.
        QCOMPARE(model.type(), int(SupportType::connection));
        QVERIFY(model.attachLogs());
        QVERIFY(!model.anonymous());
        QVERIFY(!model.submitting());
        QCOMPARE(model.typeLabels(),
                 QStringList({"Connection issue", "Billing / subscription", "Something else"}));
    }

    // The limit is ten characters after trimming the ends. Blanks inside the text count: "abcde
    // fghi" is 5 + 1 + 4 = 10 and passes, while nine letters fail however many blanks surround
    // them.
    void descriptionCheck_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("empty") << "" << false;
        QTest::newRow("blanks only") << "   \n\t  " << false;
        QTest::newRow("nine letters among blanks") << "   abcdefghi    " << false;
        QTest::newRow("ten characters") << "abcdefghij" << true;
        QTest::newRow("ten among blanks and lines") << "\n  abcde fghi \n" << true;
    }
    void descriptionCheck()
    {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        const AppLocalizations en(l10n::Language::En);
        // The check returns the message to show, and an empty string means that the text is
        // accepted.
        QCOMPARE(SupportScreenModel::checkDescription(en, text).isEmpty(), accepted);
        if (!accepted)
            QCOMPARE(SupportScreenModel::checkDescription(en, text),
                     QString("Please describe the issue in at least a few words"));
    }

    // "short" has five characters once trimmed, so submit returns false, sets the error and never
    // enters the submitting state.
    void tooShortSendsNothing()
    {
        Form f;
        f.a.loadAndSignIn();
        QVERIFY(!f.model.submit("  short  "));
        QCOMPARE(f.model.descriptionError(), QString("Please describe the issue in at least a few words"));
        QVERIFY(!f.model.submitting());
        QCOMPARE(f.a.count(kRoute), 0);
        // The message stays until the next submission checks again.
        QVERIFY(f.model.submit("long enough now"));
        QCOMPARE(f.model.descriptionError(), QString());
        QVERIFY(f.settled());
    }

    // The rows vary anonymity, the wish to attach logs, the existence of a log file and a selected
    // server, because each of these decides whether certain fields appear at all.
    void whatTheTicketCarries_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("anonymous");
        QTest::addColumn<bool>("attachLogs");
        QTest::addColumn<bool>("logFile");
        QTest::addColumn<bool>("serverSelected");
        QTest::newRow("named, logs, server") << 0 << false << true << true << true;
        QTest::newRow("anonymous, logs, server") << 1 << true << true << true << true;
        QTest::newRow("logs chosen but no log file") << 2 << false << true << false << true;
        QTest::newRow("no logs chosen, no server") << 0 << false << false << true << false;
    }
    void whatTheTicketCarries()
    {
        QFETCH(int, type);
        QFETCH(bool, anonymous);
        QFETCH(bool, attachLogs);
        QFETCH(bool, logFile);
        QFETCH(bool, serverSelected);
        LogFolder logs(logFile ? QByteArray("first\nsecond\n") : QByteArray());
        Form f;
        f.a.loadAndSignIn();
        // The e-mail and plan come from the account record, so a ticket submitted before it
        // arrives could lack them.
        QTRY_VERIFY(f.a.provider->me().has_value());
        if (serverSelected) f.t.addServers({"b.example:8443"});
        f.model.setType(type);
        f.model.setAnonymous(anonymous);
        f.model.setAttachLogs(attachLogs);

        QVERIFY(f.model.submit("  The tunnel drops   every few\nminutes.  "));
        QVERIFY(f.model.submitting());
        QVERIFY(f.settled());
        QCOMPARE(f.succeeded.count(), 1);
        QCOMPARE(f.failed.count(), 0);

        const ordered_json sent = f.lastTicket();
        const char *categories[] = {"connection", "billing", "other"};
        // The type number indexes the category words, so 0, 1 and 2 must go out as connection,
        // billing and other.
        QCOMPARE(sent.at("category").get<std::string>(), std::string(categories[type]));
        // Only the ends are trimmed; the run of blanks and the line break inside the description
        // are kept as typed.
        QCOMPARE(sent.at("body").get<std::string>(), std::string("The tunnel drops   every few\nminutes."));
        // The field is left out for a named ticket, not sent as false.
        QCOMPARE(sent.contains("anonymous"), anonymous);
        if (anonymous) QVERIFY(sent.at("anonymous") == ordered_json(true));
        // Logs need both the choice and a file. A missing file does not stop the ticket, it just
        // leaves the field out. The final line break of the log is dropped from what is sent.
        QCOMPARE(sent.contains("logs"), attachLogs && logFile);
        if (sent.contains("logs")) QCOMPARE(sent.at("logs").get<std::string>(), std::string("first\nsecond"));

        const ordered_json context = sent.at("context");
        QCOMPARE(context.at("platform").get<std::string>(), std::string("windows"));
        QCOMPARE(QString::fromStdString(context.at("app_version").get<std::string>()), UserAgent::value());
        // A server may be selected here, but the tunnel is never started, so the state stays
        // disconnected.
        QCOMPARE(context.at("tunnel_state").get<std::string>(), std::string("disconnected"));
        // Being anonymous removes the personal fields from the context; the server fields below
        // depend solely on the selection.
        QCOMPARE(context.contains("email"), !anonymous);
        QCOMPARE(context.contains("plan"), !anonymous);
        if (!anonymous) {
            QCOMPARE(context.at("email").get<std::string>(), std::string("demo@naveth.test"));
            QCOMPARE(context.at("plan").get<std::string>(), std::string("pro"));
        }
        QCOMPARE(context.contains("active_server"), serverSelected);
        QCOMPARE(context.contains("active_strategy"), serverSelected);
        QCOMPARE(context.contains("transport"), serverSelected);
        if (serverSelected) {
            QCOMPARE(context.at("active_server").get<std::string>(), std::string("b.example:8443"));
            QCOMPARE(context.at("active_strategy").get<std::string>(), std::string("sni.b.example"));
            QCOMPARE(context.at("transport").get<std::string>(), std::string("tls"));
        }
        // Anonymous or not, the request is the account's.
        QVERIFY(f.a.backend.requestsTo(kRoute).last().header("Authorization").startsWith("Bearer "));
    }

    // A null account is a valid argument. The anonymous flag is false here, so the missing e-mail
    // and plan are due to the absent account and not to a choice by the user.
    void contextWithoutAccountRecord()
    {
        TunnelFixture t;
        const SupportContext c = SupportScreenModel::context(nullptr, t.tunnel.get(), false);
        QVERIFY(!c.email && !c.plan && !c.activeServer);
        QCOMPARE(c.tunnelState, QString("disconnected"));
    }

    // The status decides between success and failure, while the body can only refine the success
    // text. A missing number or an unreadable body still counts as a created ticket.
    void outcomes_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("ok");
        QTest::newRow("number") << 201 << QByteArray(R"({"id":"t","number":77})")
                                << "Ticket #77 created. Replies arrive in your account email." << true;
        // A fractional number is cut, not rounded: 78.9 shows as 78.
        QTest::newRow("real number, its whole part")
            << 200 << QByteArray(R"({"number":78.9})")
            << "Ticket #78 created. Replies arrive in your account email." << true;
        // 5000000000 is above 4294967295, the largest unsigned 32-bit value, so the number must be
        // carried in a wider type.
        QTest::newRow("number past 32 bits")
            << 201 << QByteArray(R"({"number":5000000000})")
            << "Ticket #5000000000 created. Replies arrive in your account email." << true;
        QTest::newRow("no number") << 201 << QByteArray(R"({"id":"t"})")
                                   << "Your ticket has been created. Replies arrive in your account email."
                                   << true;
        QTest::newRow("unreadable success")
            << 200 << QByteArray("not json")
            << "Your ticket has been created. Replies arrive in your account email." << true;
        QTest::newRow("server error") << 500 << QByteArray(R"({"error":"boom"})")
                                      << "Couldn't submit the ticket. Please try again later." << false;
        QTest::newRow("rejected") << 400 << QByteArray(R"({"error":"invalid_ticket"})")
                                  << "Couldn't submit the ticket. Please try again later." << false;
    }
    void outcomes()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, ok);
        // Keeps whatever log the machine has out of these submissions.
        LogFolder logs;
        Form f;
        f.a.loadAndSignIn();
        DevFault fault;
        fault.status = status;
        fault.body = body;
        f.a.backend.setFault(kRoute, fault);
        QVERIFY(f.model.submit("Billing page shows the wrong plan"));
        QVERIFY(f.settled());
        QCOMPARE(f.succeeded.count(), ok ? 1 : 0);
        QCOMPARE(f.failed.count(), ok ? 0 : 1);
        if (ok) {
            QCOMPARE(f.succeeded.first().at(0).toString(), QString("Ticket received"));
            // QTEST looks up the expected value in the named column of the current row, which is
            // why "shown" is not fetched at the top.
            QTEST(f.succeeded.first().at(1).toString(), "shown");
        } else {
            QTEST(f.failed.first().at(0).toString(), "shown");
            // The form keeps its choices and can be sent again as it is.
            f.model.setAnonymous(true);
            // The fault was never cleared, yet this attempt has to succeed: it covers the first
            // request alone, and the back end answers the second one itself.
            QVERIFY(f.model.submit("Billing page shows the wrong plan"));
            QVERIFY(f.settled());
            QCOMPARE(f.succeeded.count(), 1);
            QCOMPARE(f.a.count(kRoute), 2);
        }
    }

    // A valid description makes submit return true even without a session. The refusal comes later
    // through the failed signal, and no request reaches the back end.
    void signedOutSendsNothing()
    {
        LogFolder logs;
        Form f;
        AccountFixture::await(f.a.provider->load());
        QVERIFY(f.model.submit("The app will not connect at all"));
        QVERIFY(f.settled());
        QCOMPARE(f.failed.count(), 1);
        QCOMPARE(f.a.count(kRoute), 0);
    }

    // The 300 ms delay holds the first ticket under way, so the second call meets a busy model,
    // returns false and sends nothing.
    void oneSubmissionAtATime()
    {
        LogFolder logs;
        Form f;
        f.a.loadAndSignIn();
        DevFault slow;
        slow.headDelayMs = 300;
        f.a.backend.setFault(kRoute, slow);
        QVERIFY(f.model.submit("The app will not connect at all"));
        QVERIFY(!f.model.submit("The app will not connect at all"));
        QVERIFY(f.settled());
        QCOMPARE(f.a.count(kRoute), 1);
        QCOMPARE(f.succeeded.count(), 1);
    }

    // Destroying the model must not cancel a ticket already submitted. The model is held by
    // pointer here, apart from the Form helper, so that it can be destroyed while the account
    // provider lives on.
    void closedMidwayShowsNothing()
    {
        LogFolder logs;
        AccountFixture a;
        a.loadAndSignIn();
        DevFault slow;
        slow.headDelayMs = 200;
        a.backend.setFault(kRoute, slow);
        auto model = std::make_unique<SupportScreenModel>();
        model->setAccount(a.provider.get());
        QVERIFY(model->submit("The app will not connect at all"));
        model.reset();
        // The ticket still goes; nothing is left to show it.
        QTRY_COMPARE(int(a.fake.account("demo@naveth.test").tickets.size()), 2);
    }
};

// Written by hand to use QCoreApplication, which gives an event loop without any graphical part.
// The result of qExec becomes the exit code, so it is nonzero when tests fail.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    TestSupportForm form;
    return QTest::qExec(&form, argc, argv);
}

#include "test_support_form.moc"
