// The subscription page's model and its two redemption cards (and the trial banner's promo dialog),
// against the in-process back end.
#include "banner_fixture.h"
#include "model_rows.h"

#include "screens/subscription/invite_code_model.h"
#include "screens/subscription/promo_code_model.h"
#include "screens/subscription/subscription_screen_model.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// Runs the subscription page model, the promo code card and the invite code card against an
// in-process back end and compares the texts and states they expose. Subscriptions and payments
// are seeded through the fixture before a model gets its account, because handing over the account
// starts the load. Failures are staged as faults on a route, and requests are counted by that same
// route string. Tables of rows drive most cases, and each case builds its own fixture, so nothing
// carries over from one row to the next.
constexpr qint64 hour = 3600;
constexpr qint64 day = 24 * hour;
// Method and path together form the key, both for placing a fault and for counting or reading
// requests, so a changed route must be changed here or the counts stay at zero.
const QString promoRoute = QStringLiteral("POST /v1/me/promo/redeem");
const QString referralRoute = QStringLiteral("POST /v1/me/referral");
const QString paymentsRoute = QStringLiteral("GET /v1/me/billing/payments");

// Amounts are whole cents, so 1251 is shown as 12.51. The fixed provider word reappears in the
// expected detail text of a payment row, while the two ids are not checked.
DevPayment payment(qint64 cents, const QString &currency, const QString &status, const QDateTime &at)
{
    return {
        QStringLiteral("pay"), QStringLiteral("sub"), QStringLiteral("stripe"), cents, currency, status, at};
}

// Call this after the page has its account, since that is what raises loading. The macro keeps the
// event loop turning while it waits, so replies can be delivered, and it returns as soon as
// loading drops; the 30 seconds are an upper limit, not a delay.
void waitLoaded(SubscriptionScreenModel &page)
{
    QTRY_VERIFY_WITH_TIMEOUT(!page.loading(), 30000);
}

} // namespace

// Qt Test pairs a slot with the slot of the same name ending in _data: the table is filled first,
// then the test runs once for each row and reads its columns by name.
class TestSubscriptionScreen : public QObject {
    Q_OBJECT
private slots:
    // The rows sit on both sides of the ending-soon limit. Remaining time counts in whole days
    // rounded down, so 7 days 23 hours reads as 7 and warns, while 8 days and a minute reads as 8
    // and does not.
    void statusCard_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<qint64>("endIn"); // seconds from now
        QTest::addColumn<bool>("cancelled");
        QTest::addColumn<QString>("chip");
        QTest::addColumn<QString>("tone");
        QTest::addColumn<QString>("warning"); // "" for none
        QTest::newRow("7 days 23 hours: ending soon") << "active" << 7 * day + 23 * hour << false << "ACTIVE"
                                                      << "orange"
                                                      << "Your subscription ends in 7 day(s). Renew on the "
                                                         "website to avoid downtime.";
        QTest::newRow("8 days: not yet") << "active" << 8 * day + 60 << false << "ACTIVE"
                                         << "primary"
                                         << "";
        // An end already past is clamped to 0 days instead of showing -2, and a status that is
        // still active keeps the warning.
        QTest::newRow("ended two days ago")
            << "active" << -2 * day << false << "ACTIVE"
            << "orange"
            << "Your subscription ends in 0 day(s). Renew on the website to avoid "
               "downtime.";
        // A cancellation date outranks the active status: the chip and tone change, and the
        // warning is withheld although just one day remains.
        QTest::newRow("cancelled, whatever the status") << "active" << day << true << "CANCELLED"
                                                        << "error"
                                                        << "";
        QTest::newRow("expired") << "expired" << -40 * day << false << "EXPIRED"
                                 << "primary"
                                 << "";
        QTest::newRow("past due") << "past_due" << 20 * day << false << "PAST DUE"
                                  << "primary"
                                  << "";
        QTest::newRow("trialing") << "trialing" << 20 * day << false << "TRIAL"
                                  << "primary"
                                  << "";
        // A status without a label of its own is passed through unchanged, not even put in
        // capitals.
        QTest::newRow("unknown word as it comes") << "paused" << 20 * day << false << "paused"
                                                  << "primary"
                                                  << "";
    }
    // Seeds a single subscription, lets the page load it, then checks the chip, tone, warning and
    // detail texts together, since they all derive from that one record.
    void statusCard()
    {
        QFETCH(QString, status);
        QFETCH(qint64, endIn);
        QFETCH(bool, cancelled);
        QFETCH(QString, chip);
        QFETCH(QString, tone);
        QFETCH(QString, warning);
        BannerFixture f;
        f.signInQuietly();
        // The false and the 3 near the end come back below as the texts "Off" and "3 month(s)".
        // The record must be in the back end before the page receives its account.
        DevSubscription sub{QStringLiteral("sub_x"),
                            QStringLiteral("premium_monthly"),
                            status,
                            f.now().addDays(-30),
                            f.now().addSecs(endIn),
                            false,
                            3,
                            std::nullopt};
        if (cancelled) sub.cancelledAt = f.now().addDays(-1);
        f.demo().subscriptions = {sub};

        SubscriptionScreenModel page;
        page.setAccountData(f.data.get());
        page.setAccount(f.provider.get());
        // Loading has to be raised before setAccount returns. If it rose later, waitLoaded would
        // pass at once and the checks below would read a page that had fetched nothing.
        QVERIFY(page.loading());
        waitLoaded(page);
        QVERIFY(page.hasSubscription());
        QCOMPARE(page.planCode(), QStringLiteral("PREMIUM_MONTHLY"));
        QCOMPARE(page.statusLabel(), chip);
        QCOMPARE(page.tone(), tone);
        // Ending soon and the orange tone must go together, so the expected flag is derived from
        // the tone column instead of having a column of its own.
        QCOMPARE(page.endingSoon(), tone == QLatin1String("orange"));
        QCOMPARE(page.warningText(), warning);
        // The page shows the end as a local calendar date, so the expected value is converted the
        // same way and the comparison holds in whatever time zone the test runs.
        const QDate end = f.now().addSecs(endIn).toLocalTime().date();
        QCOMPARE(page.endDate(), end.toString(QStringLiteral("yyyy-MM-dd")));
        QCOMPARE(page.autoRenewText(), QStringLiteral("Off"));
        QCOMPARE(page.cycleText(), QStringLiteral("3 month(s)"));
    }

    // Trial days are clamped to the range 0 to 999, so 1500 shows 999 and -3 shows 0. Without a
    // trial, a record whose plan is "free" or empty counts as lapsed, while a missing record or
    // another plan name gives the free state.
    void withoutSubscription_data()
    {
        QTest::addColumn<bool>("hasRecord");
        QTest::addColumn<bool>("trial");
        QTest::addColumn<qint64>("daysLeft");
        QTest::addColumn<QString>("plan");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("body");
        const QString freeBody =
            QStringLiteral("Upgrade to remove the data cap, unlock more locations and add devices.");
        const QString lapsedBody = QStringLiteral("Subscribe or enter a promo code to use the VPN.");
        QTest::newRow("trial, 1500 days")
            << true << true << qint64(1500) << "free"
            << "trial"
            << "999 day(s) left on your trial. Subscribe to keep access after it ends.";
        QTest::newRow("trial, -3 days")
            << true << true << qint64(-3) << "free"
            << "trial"
            << "0 day(s) left on your trial. Subscribe to keep access after it ends.";
        QTest::newRow("no record") << false << false << qint64(0) << ""
                                   << "free" << freeBody;
        QTest::newRow("free plan") << true << false << qint64(0) << "free"
                                   << "lapsed" << lapsedBody;
        QTest::newRow("empty plan") << true << false << qint64(0) << ""
                                    << "lapsed" << lapsedBody;
        // A paid-sounding plan name does not make a subscription: with none on record the card
        // still offers the upgrade.
        QTest::newRow("another plan") << true << false << qint64(0) << "pro"
                                      << "free" << freeBody;
    }
    // The page first finishes loading with no subscriptions, and the account record is swapped
    // afterwards, so the plan state seen at the end can come only from the change notice.
    void withoutSubscription()
    {
        QFETCH(bool, hasRecord);
        QFETCH(bool, trial);
        QFETCH(qint64, daysLeft);
        QFETCH(QString, plan);
        QFETCH(QString, state);
        QFETCH(QString, body);
        BannerFixture f;
        f.signInQuietly();
        f.demo().subscriptions.clear();
        SubscriptionScreenModel page;
        page.setAccountData(f.data.get());
        page.setAccount(f.provider.get());
        waitLoaded(page);
        QVERIFY(!page.hasSubscription());
        // The card follows the account record as it changes, without a reload.
        QSignalSpy changed(&page, &SubscriptionScreenModel::planChanged);
        // The record is placed straight into the provider, with no request to the back end. The
        // spy is created just before, so signals from the initial load are not counted.
        AccountProviderTestAccess::setMe(
            *f.provider, hasRecord ? std::optional(BannerFixture::me(trial, daysLeft, plan)) : std::nullopt);
        // More than one notice is acceptable; what matters is that the card was told at least
        // once.
        QVERIFY(changed.size() >= 1);
        QCOMPARE(page.planState(), state);
        QCOMPARE(page.planBody(), body);
    }

    // The list is capped at 20 rows, and a single payment is enough to hide the invite card.
    void payments_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("inviteCard");
        QTest::newRow("none: the invite card") << 0 << 0 << true;
        QTest::newRow("one: no invite card") << 1 << 1 << false;
        QTest::newRow("25 show the first 20") << 25 << 20 << false;
    }
    void payments()
    {
        QFETCH(int, count);
        QFETCH(int, rows);
        QFETCH(bool, inviteCard);
        BannerFixture f;
        f.signInQuietly();
        const QDateTime at = f.now().addDays(-3);
        QList<DevPayment> list;
        const QStringList statuses{"succeeded", "refunded", "failed", "pending"};
        // The status cycles through four words by index, and the first amount is 5 cents to test
        // padding. The second is 1250 + 1 = 1251 cents. The currency goes in as lower case and is
        // expected in capitals.
        for (int i = 0; i < count; ++i)
            list.append(payment(i == 0 ? 5 : 1250 + i, QStringLiteral("usd"), statuses.at(i % 4), at));
        f.demo().payments = list;
        SubscriptionScreenModel page;
        page.setAccountData(f.data.get());
        page.setAccount(f.provider.get());
        waitLoaded(page);
        QCOMPARE(page.showInviteCard(), inviteCard);
        const QVariantList shown = modelRows(*page.payments());
        QCOMPARE(shown.size(), rows);
        // Parallel to the statuses list above: the same index pairs "succeeded" with "primary",
        // "refunded" with "orange" and so on, so the two lists must keep the same order.
        const QStringList tones{"primary", "orange", "error", "muted"};
        // Runs over the shown rows, not the seeded count: with 25 payments it compares indexes 0
        // to 19, which also proves that the first 20 are kept in their given order.
        for (int i = 0; i < rows; ++i) {
            const QVariantMap row = shown.at(i).toMap();
            QCOMPARE(row.value("status").toString(), statuses.at(i % 4).toUpper());
            QCOMPARE(row.value("tone").toString(), tones.at(i % 4));
            QCOMPARE(row.value("detail").toString(),
                     "stripe · " + at.toLocalTime().date().toString("yyyy-MM-dd"));
        }
        // 5 cents must keep its leading zeros, 0.05 and not 0.5. The guards skip rows that this
        // table entry does not have.
        if (rows > 0) QCOMPARE(shown.first().toMap().value("amount").toString(), QStringLiteral("0.05 USD"));
        if (rows > 1) QCOMPARE(shown.at(1).toMap().value("amount").toString(), QStringLiteral("12.51 USD"));
    }

    // Payments that could not be fetched are not "no payments": the card says why, and the invite
    // card waits until they are known.
    void paymentsThatCouldNotBeFetched_data()
    {
        // This column selects the kind of fault: above zero it is an HTTP status, below zero the
        // connection is dropped, and zero leaves the status alone so that the malformed body does
        // the work.
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("malformed");
        QTest::addColumn<QString>("text");
        QTest::newRow("500") << 500 << false << "Server error. Please try again in a moment.";
        QTest::newRow("malformed body") << 0 << true << "Server error. Please try again in a moment.";
        QTest::newRow("back end gone") << -1 << false << "Can't reach the server. Check your connection.";
    }
    // Fails the payments request, checks the error state, then clears the fault and reloads the
    // same page to prove that it recovers.
    void paymentsThatCouldNotBeFetched()
    {
        QFETCH(int, status);
        QFETCH(bool, malformed);
        QFETCH(QString, text);
        BannerFixture f;
        f.signInQuietly();
        // The account really has no payments, so the invite card is due once the fetch works. Its
        // absence during the fault is therefore caused by the failure and not by the data.
        f.demo().payments.clear();
        DevFault fault;
        if (status > 0) fault.status = status;
        fault.malformed = malformed;
        fault.dropConnection = status < 0;
        fault.times = -1;
        f.backend.setFault(paymentsRoute, fault);
        SubscriptionScreenModel page;
        page.setAccountData(f.data.get());
        page.setAccount(f.provider.get());
        waitLoaded(page);
        QVERIFY(page.paymentsFailed());
        QCOMPARE(page.paymentsErrorText(), text);
        QVERIFY(!page.showInviteCard());
        // The count is 0 here just as for a true empty list, so it cannot tell the two apart;
        // paymentsFailed does that.
        QCOMPARE(page.paymentCount(), 0);

        f.backend.clearFaults();
        // Reload must raise loading before it returns, for the same reason as the first load, and
        // a good answer must clear both the failed flag and its text.
        page.reload();
        QVERIFY(page.loading());
        waitLoaded(page);
        QVERIFY(!page.paymentsFailed());
        QCOMPARE(page.paymentsErrorText(), QString());
        QVERIFY(page.showInviteCard()); // known now: there are none
    }

    // Two loads overlap and the older one answers last. The page must keep the result of the newer
    // load, whatever the order in which the answers arrive.
    void reloadFollowsTheNewest()
    {
        BannerFixture f;
        f.signInQuietly();
        SubscriptionScreenModel page;
        // The first load's payments answer late and would show three.
        DevFault slow = SideFixture::slowHead(400);
        f.backend.setFault(paymentsRoute, slow);
        page.setAccountData(f.data.get());
        page.setAccount(f.provider.get());
        // Waits until the first request has reached the back end. Changing the data sooner could
        // let both requests see the shorter list, and the test would no longer tell them apart.
        QTRY_COMPARE(f.count(paymentsRoute), 1);
        // Goes from three payments to two, so the number of rows shows which answer the page is
        // using.
        f.demo().payments.removeLast();
        page.reload();
        QTRY_VERIFY_WITH_TIMEOUT(!page.loading(), 30000);
        QCOMPARE(modelRows(*page.payments()).size(), 2);
        // Longer than the 400 ms delay, so the late answer lands inside this wait while events are
        // processed. Afterwards neither the loading flag nor the rows may have moved.
        QTest::qWait(500); // the first answer arrives and is dropped
        QVERIFY(!page.loading());
        QCOMPARE(modelRows(*page.payments()).size(), 2);
    }

    // A fault status of 0 lets the back end judge the code itself; otherwise the reply is staged.
    // At most one of the two text columns is filled, and a row with neither is one where nothing
    // happens.
    void promo_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("faultStatus"); // 0: the back end's own answer
        QTest::addColumn<QByteArray>("faultBody");
        QTest::addColumn<QString>("sent"); // "" when nothing is sent
        QTest::addColumn<QString>("success");
        QTest::addColumn<QString>("error");
        QTest::newRow("30 days") << "WELCOME30" << 0 << QByteArray() << "WELCOME30"
                                 << "Promo applied — 30 day(s) added."
                                 << "";
        // Unlike the invite card, this one does not put the code in capitals: it goes out as
        // typed, less the outer blanks, and is still accepted.
        QTest::newRow("case kept, blanks trimmed") << "  welcome30 " << 0 << QByteArray() << "welcome30"
                                                   << "Promo applied — 30 day(s) added."
                                                   << "";
        // With zero days the success text leaves the number out instead of saying that 0 days were
        // added.
        QTest::newRow("no benefit days") << "X" << 200 << QByteArray(R"({"benefit_days":0})") << "X"
                                         << "Promo applied."
                                         << "";
        QTest::newRow("410: expired code") << "SPRING2020" << 0 << QByteArray() << "SPRING2020"
                                           << ""
                                           << "This code is no longer available.";
        QTest::newRow("404") << "NOPE" << 0 << QByteArray() << "NOPE"
                             << ""
                             << "Code not found.";
        QTest::newRow("409") << "X" << 409 << QByteArray() << "X"
                             << ""
                             << "You've already redeemed this code.";
        QTest::newRow("400") << "X" << 400 << QByteArray() << "X"
                             << ""
                             << "This code can't be applied directly — use it at checkout.";
        QTest::newRow("500") << "X" << 500 << QByteArray() << "X"
                             << ""
                             << "Couldn't apply code, try again.";
        // Status 200 alone does not count as success: a body that cannot be read gives the same
        // text as a server error.
        QTest::newRow("unreadable reply") << "X" << 200 << QByteArray("<html>") << "X"
                                          << ""
                                          << "Couldn't apply code, try again.";
        QTest::newRow("blanks only send nothing") << "   " << 0 << QByteArray() << ""
                                                  << ""
                                                  << "";
    }
    // One apply is followed through to its outcome, checking the busy flag, the number of
    // requests, the code sent, the texts and the redeemed signal.
    void promo()
    {
        QFETCH(QString, typed);
        QFETCH(int, faultStatus);
        QFETCH(QByteArray, faultBody);
        QFETCH(QString, sent);
        QFETCH(QString, success);
        QFETCH(QString, error);
        BannerFixture f;
        f.signInQuietly();
        if (faultStatus) {
            DevFault fault = SideFixture::fault(faultStatus);
            // An empty column means that the fault keeps the body the helper gave it.
            if (!faultBody.isEmpty()) fault.body = faultBody;
            f.backend.setFault(promoRoute, fault);
        }
        PromoCodeModel card;
        card.setAccount(f.provider.get());
        card.setAccountData(f.data.get());
        QSignalSpy redeemed(&card, &PromoCodeModel::redeemed);
        card.apply(typed);
        // Read directly after the call, so busy must be set before apply returns. That is what
        // makes the second call below a repeat; for blanks it must stay false.
        QCOMPARE(card.busy(), !sent.isEmpty());
        card.apply(typed); // a second tap while busy does nothing
        QTRY_VERIFY(!card.busy());
        // Gives a stray second request time to reach the back end, so that the count below would
        // catch it.
        QTest::qWait(20);
        QCOMPARE(f.count(promoRoute), sent.isEmpty() ? 0 : 1);
        // Blank input leaves no recorded request, and taking the first of an empty list is not
        // allowed.
        if (!sent.isEmpty())
            QCOMPARE(QString::fromStdString(
                         f.backend.requestsTo(promoRoute).first().json().at("code").get<std::string>()),
                     sent);
        QCOMPARE(card.successText(), success);
        QCOMPARE(card.errorText(), error);
        QCOMPARE(redeemed.size(), success.isEmpty() ? 0 : 1);
    }

    void promoDialogRefreshesEvenWhenClosed_data()
    {
        QTest::addColumn<bool>("closedMeanwhile");
        QTest::newRow("still shown") << false;
        QTest::newRow("closed while the request ran") << true;
    }
    // Applying a code in the dialog must make the account and its configuration load again, even
    // if the dialog object is destroyed before the answer comes.
    void promoDialogRefreshesEvenWhenClosed()
    {
        QFETCH(bool, closedMeanwhile);
        BannerFixture f;
        f.signInQuietly();
        // The 100 ms delay keeps the request under way while the dialog is destroyed a few lines
        // below.
        f.backend.setFault(promoRoute, SideFixture::slowHead(100));
        // Signing in may already have fetched these two routes, so the test looks for growth over
        // these counts and not for fixed totals.
        const int meBefore = f.count(QStringLiteral("GET /v1/me"));
        const int configBefore = f.count(QStringLiteral("GET /v1/me/config"));
        auto dialog = std::make_unique<PromoCodeModel>();
        dialog->setAccount(f.provider.get());
        dialog->setAccountData(f.data.get());
        // Set by name through Qt's property system, so this string has to match the property name;
        // the compiler does not check it.
        dialog->setProperty("refreshesAccount", true);
        QSignalSpy redeemed(dialog.get(), &PromoCodeModel::redeemed);
        dialog->apply(QStringLiteral("WELCOME30"));
        if (closedMeanwhile) dialog.reset();
        QTRY_VERIFY(f.count(QStringLiteral("GET /v1/me")) > meBefore);
        QTRY_VERIFY(f.count(QStringLiteral("GET /v1/me/config")) > configBefore);
        // A destroyed dialog can emit nothing, so the spy stays at 0. The spy itself remains
        // usable after the object it watched is gone.
        QCOMPARE(redeemed.size(), closedMeanwhile ? 0 : 1);
        if (!closedMeanwhile)
            QCOMPARE(redeemed.first().first().toString(), QStringLiteral("Promo applied — 30 day(s) added."));
    }

    // Codes are trimmed and put in capitals before sending, so " demofriend " goes out as
    // "DEMOFRIEND". A 409 is told apart by the code in its body, while the other failures here
    // follow from the status.
    void inviteCode_data()
    {
        QTest::addColumn<QString>("email"); // whose account redeems
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("faultStatus");
        QTest::addColumn<QByteArray>("faultBody");
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QString>("error"); // "" means applied
        QTest::newRow("applied, in capitals") << "lapsed@naveth.test"
                                              << " demofriend " << 0 << QByteArray() << "DEMOFRIEND"
                                              << "";
        // The blanks around the body's code are deliberate input: the reason has to be recognised
        // after trimming.
        QTest::newRow("after the first payment")
            << "demo@naveth.test"
            << "friend1" << 409 << QByteArray(R"({"code":" already_paid "})") << "FRIEND1"
            << "An invite code can only be applied before your first payment.";
        QTest::newRow("already attributed")
            << "lapsed@naveth.test"
            << "X" << 409 << QByteArray(R"({"code":"already_attributed"})") << "X"
            << "This account already has an invite code applied.";
        // Without a reason in the body a 409 falls back to the general retry text instead of
        // guessing one of the two known causes.
        QTest::newRow("409 without a code") << "lapsed@naveth.test"
                                            << "X" << 409 << QByteArray("{}") << "X"
                                            << "Couldn't apply the code. Try again.";
        QTest::newRow("unknown code") << "lapsed@naveth.test"
                                      << "NOSUCH" << 0 << QByteArray() << "NOSUCH"
                                      << "We don't know that code — check it and try again.";
        QTest::newRow("own code") << "demo@naveth.test"
                                  << "X" << 400 << QByteArray() << "X"
                                  << "You can't use your own invite code.";
        QTest::newRow("unavailable") << "lapsed@naveth.test"
                                     << "X" << 503 << QByteArray() << "X"
                                     << "Invite codes are temporarily unavailable. Try again later.";
    }
    void inviteCode()
    {
        QFETCH(QString, email);
        QFETCH(QString, typed);
        QFETCH(int, faultStatus);
        QFETCH(QByteArray, faultBody);
        QFETCH(QString, sent);
        QFETCH(QString, error);
        BannerFixture f;
        f.await(f.provider->load());
        // The account differs by row, so the test signs in itself instead of using the quiet
        // helper, and it waits for the provider's load to finish first.
        QVERIFY(
            f.await(f.provider->login(email, QStringLiteral("en"), email.section('@', 0, 0) + "-password")));
        if (faultStatus) {
            DevFault fault = SideFixture::fault(faultStatus);
            if (!faultBody.isEmpty()) fault.body = faultBody;
            f.backend.setFault(referralRoute, fault);
        }
        InviteCodeModel card;
        card.setAccountData(f.data.get());
        QSignalSpy redeemed(&card, &InviteCodeModel::redeemed);
        card.apply(typed);
        // Needs no condition, unlike the promo test, because every row here types a code that is
        // not blank.
        QVERIFY(card.busy());
        QTRY_VERIFY(!card.busy());
        QCOMPARE(QString::fromStdString(
                     f.backend.requestsTo(referralRoute).first().json().at("code").get<std::string>()),
                 sent);
        QCOMPARE(card.errorText(), error);
        // Applied, an empty error text and exactly one redeemed signal must agree; a failure
        // leaves applied false and emits nothing.
        QCOMPARE(card.applied(), error.isEmpty());
        QCOMPARE(redeemed.size(), error.isEmpty() ? 1 : 0);
    }

    // Only unaccented letters, digits, underscore and hyphen survive, wherever the others stand:
    // "CODE!@#.,42" becomes "CODE42". Case is left alone here, because capitals are applied when
    // the code is sent.
    void inviteCodeField_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        QTest::newRow("letters, digits, _ and -") << "Ab_9-z"
                                                  << "Ab_9-z";
        QTest::newRow("accents and blanks dropped") << "é a b\tç1"
                                                    << "ab1";
        QTest::newRow("pasted punctuation dropped") << "CODE!@#.,42"
                                                    << "CODE42";
    }
    void inviteCodeField()
    {
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        QCOMPARE(InviteCodeModel::sanitize(typed), kept);
    }
};

// Supplies main with a Qt application object, which the event loop waits above depend on. The
// generated moc source is included after it because the Q_OBJECT class is defined in this source
// file and not in a header.
QTEST_MAIN(TestSubscriptionScreen)
#include "test_subscription_screen.moc"
