// The demo data of the development back end.
#include "dev_state.h"

namespace {

// Dates count back from now, so the demo data never goes stale: a start 20 days ago with a length
// of 30 ends in 10 days, and a start 50 days ago ended 20 days ago. The status is not derived from
// the dates, so callers must pass values that agree.
DevSubscription subscription(const QString &id, const QString &plan, const QString &status, int startDaysAgo,
                             int lengthDays, int cycleMonths)
{
    DevSubscription s;
    s.id = id;
    s.planCode = plan;
    s.status = status;
    s.startAt = DevState::now().addDays(-startDaysAgo);
    s.endAt = s.startAt.addDays(lengthDays);
    s.cycleMonths = cycleMonths;
    s.autoRenew = status == QLatin1String("active");
    // With a start 60 days ago and a length of 30, the cancellation falls 57 days ago and the end
    // 30 days ago.
    if (status == QLatin1String("cancelled")) s.cancelledAt = s.startAt.addDays(3);
    return s;
}

DevPayment payment(const QString &id, const QString &subscriptionId, qint64 cents, const QString &status,
                   int daysAgo)
{
    // The values follow the field order of DevPayment. Amounts are in cents, so 499 is 4.99 EUR.
    return {id,
            subscriptionId,
            QStringLiteral("stripe"),
            cents,
            QStringLiteral("EUR"),
            status,
            DevState::now().addDays(-daysAgo)};
}

} // namespace

// The node and announcement lists are replaced, but accounts are appended, so this is meant for a
// state that has not been seeded yet. The returned lines are written by hand and must be changed
// together with the values they mention.
QStringList DevState::seedDemo()
{
    // Values follow DevNode's field order, ending with jurisdiction and score. Two nodes share
    // Frankfurt, so picking that city or its country yields both, while a server id yields one.
    nodes = {
        {"de-fra-1", "de-fra-1.nodes.naveth.test:443", "www.microsoft.com", "de", "Frankfurt", "eu", "DE",
         92},
        {"de-fra-2", "de-fra-2.nodes.naveth.test:443", "", "de", "Frankfurt", "eu", "DE", 85},
        {"nl-ams-1", "nl-ams-1.nodes.naveth.test:443", "cdn.jsdelivr.net", "nl", "Amsterdam", "eu", "NL", 88},
        {"fi-hel-1", "fi-hel-1.nodes.naveth.test:8443", "www.bing.com", "fi", "Helsinki", "eu", "FI", 80},
        {"us-nyc-1", "us-nyc-1.nodes.naveth.test:443", "www.apple.com", "us", "New York", "na", "US", 74},
        {"jp-tyo-1", "jp-tyo-1.nodes.naveth.test:443", "www.sony.net", "jp", "Tokyo", "apac", "JP", 69},
    };

    // The reference stays usable while further accounts are made, because a deque does not move
    // its elements when it grows at the end. Fields not set below keep what createAccount filled
    // in.
    DevAccount &demo = createAccount();
    demo.email = QStringLiteral("demo@naveth.test");
    demo.password = QStringLiteral("demo-password");
    demo.emailVerified = true;
    demo.plan = QStringLiteral("pro");
    demo.referralCode = QStringLiteral("DEMOFRIEND");
    // The two periods join up: the expired one ran from 50 to 20 days ago, which is when the
    // active one began.
    demo.subscriptions = {subscription("sub_demo_1", "pro_monthly", "active", 20, 30, 1),
                          subscription("sub_demo_0", "pro_monthly", "expired", 50, 30, 1)};
    demo.payments = {payment("pay_demo_2", "sub_demo_1", 499, "succeeded", 20),
                     payment("pay_demo_1", "sub_demo_0", 499, "succeeded", 50),
                     payment("pay_demo_0", "sub_demo_0", 499, "refunded", 51)};
    DevDevice laptop{randomToken("dev_", 6), "demo-laptop-hwid", "Windows", now().addDays(-40),
                     now().addDays(-1)};
    demo.devices = {laptop};
    DevTicket ticket;
    ticket.id = QStringLiteral("tkt_demo_1");
    // Takes the number from the shared counter, so tickets opened later go on from there: 1001
    // here on a fresh state, then 1002.
    ticket.number = nextTicketNumber++;
    ticket.subject = QStringLiteral("[Connection] Slow speeds in the evening");
    ticket.category = QStringLiteral("connection");
    ticket.createdAt = now().addDays(-2);
    // The operator's answer comes an hour after the question and is marked unread, so the account
    // has an unread reply to show.
    ticket.messages = {{"msg_1", "user", "Speeds drop every evening around 8 pm.", ticket.createdAt, true},
                       {"msg_2", "operator", "Thanks! Could you try the Amsterdam location tonight?",
                        ticket.createdAt.addSecs(3600), false}};
    // Has to follow the filling of the messages, since last() needs a list that is not empty.
    ticket.updatedAt = ticket.messages.last().createdAt;
    demo.tickets = {ticket};

    DevAccount &trial = createAccount();
    trial.email = QStringLiteral("trial@naveth.test");
    trial.password = QStringLiteral("trial-password");
    // The plan stays at its default, "free"; the trial is expressed by this flag and the end date
    // alone.
    trial.isTrial = true;
    trial.trialEndsAt = now().addDays(5);
    // Started 2 days ago for 7 days, so it ends in 5 days, in step with trialEndsAt above.
    trial.subscriptions = {subscription("sub_trial_1", "trial", "trialing", 2, 7, 1)};

    DevAccount &lapsed = createAccount();
    lapsed.email = QStringLiteral("lapsed@naveth.test");
    lapsed.password = QStringLiteral("lapsed-password");
    lapsed.emailVerified = true;
    lapsed.subscriptions = {subscription("sub_lapsed_1", "pro_monthly", "cancelled", 60, 30, 1)};

    DevAccount &pass = createAccount();
    // Replaces the random number with a fixed one that can be printed. It keeps to the alphabet
    // and the XXXX-XXXX shape that createAccount uses.
    pass.accountNumber = QStringLiteral("QX4D-7MTA");
    pass.passphrase = QStringLiteral("amber-canyon-delta-ember-forest-glacier");
    pass.plan = QStringLiteral("dedicated");
    pass.subscriptions = {subscription("sub_pass_1", "dedicated_yearly", "active", 100, 365, 12)};

    DevAccount &full = createAccount();
    full.email = QStringLiteral("full@naveth.test");
    full.password = QStringLiteral("full-password");
    full.plan = QStringLiteral("pro");
    // The one slot is taken by the device below, so registerDevice returns false for any other
    // hardware id. Signing in as "other-machine" itself would still find its entry.
    full.maxDevices = 1;
    full.devices = {
        {randomToken("dev_", 6), "other-machine", "Windows", now().addDays(-9), now().addDays(-1)}};

    // The pair is the number of benefit days and whether the code has expired; expiry is a plain
    // flag, not a date.
    promos.insert(QStringLiteral("WELCOME30"), {30, false});
    promos.insert(QStringLiteral("SPRING2020"), {14, true});

    DevAnnouncement notice;
    notice.id = QStringLiteral("ann_maintenance");
    notice.style = QStringLiteral("warning");
    notice.texts.insert(QStringLiteral("en"),
                        {QStringLiteral("Planned maintenance"),
                         QStringLiteral("Tokyo servers restart on Sunday at 03:00 UTC.")});
    notice.texts.insert(QStringLiteral("ru"),
                        {QStringLiteral("Плановые работы"),
                         QStringLiteral("Серверы в Токио перезапустятся в воскресенье в 03:00 UTC.")});
    notice.ctaUrl = QStringLiteral("https://naveth.test/status");
    notice.ctaLabel = QStringLiteral("Status page");
    announcements = {notice};

    // What each account shows; the paid plans ("pro", "dedicated") open a country's server list.
    return {
        QStringLiteral("e-mail     demo@naveth.test / demo-password     plan pro: choose a single server; "
                       "devices, payments, a support ticket, an invite code"),
        QStringLiteral("e-mail     trial@naveth.test / trial-password   plan free, trial with 5 days left: "
                       "Auto or a country, a promo code"),
        QStringLiteral("e-mail     lapsed@naveth.test / lapsed-password plan free, access lapsed: "
                       "the subscription ended"),
        QStringLiteral("e-mail     full@naveth.test / full-password     plan pro, device limit reached: "
                       "sign-in refused"),
        QStringLiteral("passphrase QX4D-7MTA / amber-canyon-delta-ember-forest-glacier   plan dedicated, "
                       "no e-mail"),
        QStringLiteral("Google     any ID token \"dev-google:<e-mail>\""),
        QStringLiteral("referral   DEMOFRIEND    promo WELCOME30 (SPRING2020 has expired)"),
    };
}
