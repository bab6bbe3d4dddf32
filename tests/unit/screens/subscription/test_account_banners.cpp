// The connect screen's banners and the web hand-off: when each shows, what it says, what a tap
// opens, against the in-process back end.
#include "banner_fixture.h"

#include "screens/subscription/account_banner_model.h"
#include "screens/connect/announcement_banner_model.h"
#include "screens/subscription/subscription_screen_model.h"
#include "screens/connect/update_banner_model.h"
#include "screens/subscription/web_handoff_launcher.h"
#include "util/shown_text.h"

#include <build_config.h>

#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// The back end's key for this route. Setting a fault, counting requests and reading them back all
// use it, so they have to share one spelling.
const QString handoffRoute = QStringLiteral("POST /v1/auth/web-handoff");
// Both units are in seconds and are qint64 on purpose: sums such as 7 * day + 5 * hour then have
// exactly the type of the endIn column, which Qt Test compares with the type of the value streamed
// in.
constexpr qint64 hour = 3600;
constexpr qint64 day = 24 * hour;

// Runs the hand-off of one of its three callers and waits until it has ended.
void runHandoff(BannerFixture &f, const QString &via, QString &path, std::unique_ptr<QSignalSpy> &messages,
                std::unique_ptr<QObject> &keep)
{
    // The results come back through the reference arguments: path is the page expected after the
    // hand-off, messages records what the user is told, and keep owns the model, which must
    // outlive this call because the hand-off ends later.
    if (via == QLatin1String("screen")) {
        auto *screen = new SubscriptionScreenModel;
        keep.reset(screen);
        screen->setAccountData(f.data.get());
        screen->setAccount(f.provider.get());
        // On a timeout this macro returns from the helper alone, not from the test that called it.
        // The spy has not been made by then, so the caller can tell by the null pointer that the
        // setup failed.
        QTRY_VERIFY_WITH_TIMEOUT(!screen->loading(), 30000);
        // The spy is attached after loading has ended, so a message sent while loading is not
        // counted as one from the hand-off.
        messages = std::make_unique<QSignalSpy>(screen, &SubscriptionScreenModel::message);
        screen->openCabinet();
        path = QStringLiteral("/app/subscription");
    } else {
        // The two branches yield pointers to different classes, and the conditional operator finds
        // no common type for them by itself. Casting one to the base class lets the other convert.
        AccountBannerModel *banner = via == QLatin1String("trial")
                                         ? static_cast<AccountBannerModel *>(new TrialBannerModel)
                                         : new SubscriptionBannerModel;
        banner->setAccount(f.provider.get());
        banner->setAccountData(f.data.get());
        keep.reset(banner);
        // The spy has to exist before the tap, or a message sent during openBilling itself would
        // be missed.
        messages = std::make_unique<QSignalSpy>(banner, &AccountBannerModel::message);
        banner->openBilling();
        // The trial banner leads to the same page as the screen; the subscription banner goes to
        // billing instead.
        path = via == QLatin1String("trial") ? QStringLiteral("/app/subscription")
                                             : QStringLiteral("/app/billing");
    }
}

} // namespace

class TestAccountBanners : public QObject {
    Q_OBJECT
private slots:
    // The rows cross who asks with what can go wrong on the way: no session, a failed request, an
    // address that must not be opened, and a browser that does not start.
    void handoff_data()
    {
        QTest::addColumn<QString>("via"); // "screen", "trial" or "subscription"
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QByteArray>("handoffReply"); // empty: the back end's own; "500": a failure
        QTest::addColumn<bool>("browserWorks");
        QTest::addColumn<QString>("opened"); // "handoff", "fallback" or ""
        QTest::addColumn<bool>("copied");
        // Gives six rows, two for each caller, since both the page asked for and the copying of
        // the plain site have to hold for all three.
        for (const char *via : {"screen", "trial", "subscription"}) {
            const QString v = QString::fromLatin1(via);
            QTest::addRow("%s: one-time address opened", via)
                << v << true << QByteArray() << true << "handoff" << false;
            // The recording browser notes the address even when it is told to fail. That is why
            // the one-time address is still expected as opened, while the clipboard gets the plain
            // site.
            QTest::addRow("%s: browser fails, the site is copied", via)
                << v << true << QByteArray() << false << "handoff" << true;
        }
        // Without a session there is nobody to make a one-time address for, so the site is opened
        // directly and the route must not be called.
        QTest::newRow("signed out: the site, no request")
            << "screen" << false << QByteArray() << true << "fallback" << false;
        QTest::newRow("signed out, browser fails")
            << "trial" << false << QByteArray() << false << "fallback" << true;
        QTest::newRow("hand-off fails: the site")
            << "subscription" << true << QByteArray("500") << true << "fallback" << false;
        // The reply is well formed and arrives with success, but its address has a scheme that may
        // not be opened. It has to be dropped in favour of the site, just like a failed request.
        QTest::newRow("hand-off to a file: the site instead")
            << "screen" << true << QByteArray("{\"handoff_url\":\"file:///etc/passwd\",\"ttl_seconds\":60}")
            << true << "fallback" << false;
    }
    void handoff()
    {
        QFETCH(QString, via);
        QFETCH(bool, signedIn);
        QFETCH(QByteArray, handoffReply);
        QFETCH(bool, browserWorks);
        QFETCH(QString, opened);
        QFETCH(bool, copied);
        BannerFixture f;
        // Signed in or not, the account is loaded before the model sees it, so the hand-off starts
        // from a settled state.
        if (signedIn)
            f.signInQuietly();
        else
            f.await(f.provider->load());
        // "500" is a mark for a server failure and not a body to send; other text is sent as the
        // reply. An empty value sets no fault, so the back end answers by itself.
        if (handoffReply == "500")
            f.backend.setFault(handoffRoute, SideFixture::fault(500));
        else if (!handoffReply.isEmpty())
            f.backend.setFault(handoffRoute, SideFixture::reply(handoffReply));
        f.browser.succeeds = browserWorks;

        // These are declared after the fixture and so destroyed before it. The model holds plain
        // pointers to the fixture's account objects and must go first.
        QString path;
        std::unique_ptr<QSignalSpy> messages;
        std::unique_ptr<QObject> model;
        runHandoff(f, via, path, messages, model);
        // Stops here if the helper gave up early; without this the checks further down would use a
        // null spy.
        QVERIFY(messages);
        // The address may depend on a network reply, so the event loop has to run until the
        // browser has been called.
        QTRY_COMPARE(f.browser.opened.size(), 1);
        // Leaves time for a copy or message that follows the opening, including one that should
        // not come, before both are checked below.
        QTest::qWait(20);

        const QString fallback = WebHandoffLauncher::fallbackAddress();
        // The plain site is the API base without its last four characters. A base address with a
        // different ending would break this relation.
        QCOMPARE(fallback, QString::fromUtf8(build::apiBase).chopped(4));
        const QUrl url = f.browser.opened.first();
        if (opened == QLatin1String("handoff")) {
            QCOMPARE(url.path(), path);
            QVERIFY(url.query().startsWith("handoff=wh_"));
            QCOMPARE(f.count(handoffRoute), 1);
            // The page is sent along in the request as well as found in the opened address, so a
            // reply that ignored return_to could not hide a wrong request.
            QCOMPARE(
                QString::fromStdString(
                    f.backend.requestsTo(handoffRoute).first().json().at("return_to").get<std::string>()),
                path);
        } else {
            QCOMPARE(url.toString(), fallback);
        }
        // Limited to the signed-out rows: when the hand-off fails or its address is refused, the
        // site is opened too, but only after a request.
        if (!signedIn) QCOMPARE(f.count(handoffRoute), 0);
        // Only the plain site is ever copied, never the one-time address.
        QCOMPARE(QGuiApplication::clipboard()->text(), copied ? fallback : QStringLiteral("untouched"));
        // The user is told something only when the browser failed; a fallback that opens normally
        // passes without a message.
        QCOMPARE(messages->size(), copied ? 1 : 0);
        if (copied)
            QCOMPARE(messages->first().first().toString(),
                     "Could not open browser. Link copied: " + fallback);
    }

    // The scheme alone does not decide. Web addresses also need a host, plain http is limited to
    // this machine, and mail addresses follow a rule of their own.
    void whatMayBeOpened_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("https") << "https://naveth.test/app?x=1" << true;
        QTest::newRow("http elsewhere") << "http://naveth.test/app" << false;
        // In a build against a back end on this machine (the development one).
        QTest::newRow("http to this machine") << "http://127.0.0.1:8787/app" << true;
        QTest::newRow("http to localhost") << "http://localhost:8787/app" << true;
        QTest::newRow("a file") << "file:///etc/passwd" << false;
        QTest::newRow("script") << "javascript:alert(1)" << false;
        // The third slash ends an empty host, so this parses as https with only a path and must be
        // refused.
        QTest::newRow("no host") << "https:///path" << false;
        QTest::newRow("relative") << "/en/download" << false;
        // Mail addresses turn the host rule round: the recipient is in the path, which must not be
        // empty, and there must be no host. The two rows below break one of these conditions each.
        QTest::newRow("mail address") << "mailto:help@naveth.test?subject=Hi" << true;
        QTest::newRow("mail without an address") << "mailto:" << false;
        QTest::newRow("mail with a host part") << "mailto://naveth.test/x" << false;
    }
    void whatMayBeOpened()
    {
        QFETCH(QString, address);
        QFETCH(bool, allowed);
        // A build against the service's own back end opens none of this machine's pages.
        const QUrl base(QString::fromUtf8(build::apiBase));
        // QFETCH makes a local copy, so the expectation can be changed here. With an https base
        // the two rows for this machine turn to false; the other http row is false already.
        if (QUrl(address).scheme() == QLatin1String("http") && base.scheme() != QLatin1String("http"))
            allowed = false;
        QCOMPARE(UrlOpener::mayOpen(QUrl(address)), allowed);
        RecordingUrlOpener browser;
        // Opening has to apply the same rule by itself, so a caller that never asks mayOpen is
        // still held to it. A refused address returns false and does not reach the recording.
        QCOMPARE(browser.open(QUrl(address)), allowed);
        QCOMPARE(browser.opened.size(), allowed ? 1 : 0);
    }

    // The cases follow the order of the decision: no session or no record shows nothing, a trial
    // comes next whatever the plan, and lapsed access is what remains for an account without plan
    // or subscription.
    void trialBanner_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("hasRecord");
        QTest::addColumn<bool>("trial");
        QTest::addColumn<qint64>("daysLeft");
        QTest::addColumn<QString>("plan");
        QTest::addColumn<bool>("hasSubscription");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("title");
        // The record put in place here is a running trial, so only the missing session can explain
        // the empty banner.
        QTest::newRow("signed out") << false << true << true << qint64(3) << "free" << false << ""
                                    << "";
        // A record that has not arrived must not read as lapsed, or the warning would flash up at
        // every start.
        QTest::newRow("record not loaded yet") << true << false << false << qint64(0) << "" << false << ""
                                               << "";
        // A trial with no full day left is still a trial; it does not turn into lapsed at zero.
        QTest::newRow("trial, 0 days") << true << true << true << qint64(0) << "free" << false << "trial"
                                       << "Trial: 0 day(s) left";
        // The number is held between 0 and 999: 1200 shows as 999 and, in the next row, -5 as 0.
        // Both rows also show that a subscription record or a paid plan does not displace the
        // trial.
        QTest::newRow("trial, 1200 days") << true << true << true << qint64(1200) << "free" << true << "trial"
                                          << "Trial: 999 day(s) left";
        QTest::newRow("trial, -5 days") << true << true << true << qint64(-5) << "pro" << false << "trial"
                                        << "Trial: 0 day(s) left";
        QTest::newRow("free, no subscription")
            << true << true << false << qint64(0) << "free" << false << "lapsed"
            << "Access inactive";
        QTest::newRow("empty plan, no subscription")
            << true << true << false << qint64(0) << "" << false << "lapsed"
            << "Access inactive";
        // The subscription used here has expired, which the subscription banner reports. Staying
        // silent keeps the two banners from telling the user the same thing twice.
        QTest::newRow("free with a subscription record")
            << true << true << false << qint64(0) << "free" << true << ""
            << "";
        QTest::newRow("paid plan") << true << true << false << qint64(0) << "pro" << false << ""
                                   << "";
    }
    void trialBanner()
    {
        QFETCH(bool, signedIn);
        QFETCH(bool, hasRecord);
        QFETCH(bool, trial);
        QFETCH(qint64, daysLeft);
        QFETCH(QString, plan);
        QFETCH(bool, hasSubscription);
        QFETCH(QString, kind);
        QFETCH(QString, title);
        BannerFixture f;
        // Signing in waits for the fetched subscription to arrive, so that reply cannot later
        // overwrite the one put in place below.
        if (signedIn)
            f.signInQuietly();
        else
            f.await(f.provider->load());
        TrialBannerModel banner;
        banner.setAccount(f.provider.get());
        // Attached after setAccount, so the change from connecting the account is not counted. The
        // two calls below each make the account emit once, hence at least two.
        QSignalSpy changed(&banner, &TrialBannerModel::changed);
        AccountProviderTestAccess::setMe(
            *f.provider, hasRecord ? std::optional(BannerFixture::me(trial, daysLeft, plan)) : std::nullopt);
        AccountProviderTestAccess::setSubscription(
            *f.provider, hasSubscription ? std::optional(f.subscription("expired", -day)) : std::nullopt);
        QVERIFY(changed.size() >= 2); // it follows the account object
        QCOMPARE(banner.kind(), kind);
        QCOMPARE(banner.title(), title);
        // The body belongs to lapsed access alone; a running trial has just its title.
        QCOMPARE(banner.body(), kind == QLatin1String("lapsed")
                                    ? QStringLiteral("Subscribe or enter a promo code to use the VPN.")
                                    : QString());
    }

    // Time left is counted in whole days, rounded down, and the banner appears from 7 days on.
    // Either an expired status or an end in the past is enough for it to say expired.
    void subscriptionBanner_data()
    {
        QTest::addColumn<QString>("status"); // "" for no subscription
        QTest::addColumn<qint64>("endIn");   // seconds from now
        QTest::addColumn<bool>("cancelled");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("title");
        QTest::newRow("none") << "" << qint64(0) << false << ""
                              << "";
        // 7 * 86400 + 5 * 3600 is 622800 seconds, or 7.2 days, which rounds down to 7. Comparing
        // the seconds with exactly seven days would leave this row without a banner.
        QTest::newRow("7 days 5 hours") << "active" << 7 * day + 5 * hour << false << "expiring"
                                        << "Subscription ends in 7 day(s)";
        // 694800 seconds round down to 8 days, one more than the limit.
        QTest::newRow("8 days 1 hour") << "active" << 8 * day + hour << false << ""
                                       << "";
        // Less than a day gives 0 and still counts as expiring, because the end has not passed.
        QTest::newRow("3 hours") << "active" << 3 * hour << false << "expiring"
                                 << "Subscription ends in 0 day(s)";
        // A cancelled subscription gets the same countdown as one that is not; the flag changes
        // neither the kind nor the title.
        QTest::newRow("renews by itself, cancelled or not") << "active" << 2 * day << true << "expiring"
                                                            << "Subscription ends in 2 day(s)";
        // Here the status decides although the end is 20 days ahead; in the next row the end
        // decides although the status is still active.
        QTest::newRow("status expired, end ahead") << "expired" << 20 * day << false << "expired"
                                                   << "Subscription expired";
        QTest::newRow("active, end passed") << "active" << -hour << false << "expired"
                                            << "Subscription expired";
    }
    void subscriptionBanner()
    {
        QFETCH(QString, status);
        QFETCH(qint64, endIn);
        QFETCH(bool, cancelled);
        QFETCH(QString, kind);
        QFETCH(QString, title);
        BannerFixture f;
        // Nobody signs in here, yet banners are expected: unlike the trial banner, this one goes
        // by the subscription record alone.
        f.await(f.provider->load());
        SubscriptionBannerModel banner;
        banner.setAccount(f.provider.get());
        AccountProviderTestAccess::setSubscription(
            *f.provider,
            status.isEmpty() ? std::nullopt : std::optional(f.subscription(status, endIn, cancelled)));
        QCOMPARE(banner.kind(), kind);
        QCOMPARE(banner.title(), title);
        QCOMPARE(banner.body(), kind == QLatin1String("expired")
                                    ? QStringLiteral("Your plan has ended — renew to reconnect.")
                                    : QString());
    }

    // Follows one banner through a change of language and two dismissals, with the back end's own
    // notice first and a second one behind it.
    void announcementLanguageAndDismissal()
    {
        BannerFixture f;
        f.signInQuietly();
        DevAnnouncement second;
        second.id = QStringLiteral("ann_second");
        second.style = QStringLiteral("success");
        // The second notice has English text only and an empty body. It comes up after the switch
        // to Russian, so its title also shows that a missing translation falls back to English.
        second.texts.insert(QStringLiteral("en"), {QStringLiteral("New city"), QString()});
        // Added before the provider is attached, so that the first fetch already brings both
        // notices.
        f.backend.state().announcements.append(second);

        AnnouncementProvider announcements(&f.lifecycle);
        announcements.attachAccount(f.provider.get());
        AnnouncementBannerModel banner;
        banner.setLanguage(QStringLiteral("en"));
        banner.setAnnouncements(&announcements);
        QTRY_VERIFY(banner.shown());
        QCOMPARE(banner.title(), QStringLiteral("Planned maintenance"));
        QCOMPARE(banner.tone(), QStringLiteral("warning"));
        QVERIFY(banner.hasAction());

        // A change of interface language reaches the announcement object, which fetches again.
        banner.setLanguage(QStringLiteral("ru"));
        // The code changes at once, while the Russian title needs another reply and is therefore
        // waited for in the next line.
        QCOMPARE(announcements.languageCode(), QStringLiteral("ru"));
        QTRY_COMPARE(banner.title(), QStringLiteral("Плановые работы"));
        QVERIFY(f.backend.requestsTo(QStringLiteral("GET /v1/me/announcements")).last().query.contains("ru"));

        // Dismissing shows the next one at once and tells the back end.
        banner.dismiss();
        // Compared without waiting: the next notice comes from the list already held and does not
        // depend on the back end's answer, which is awaited only further down.
        QCOMPARE(banner.title(), QStringLiteral("New city"));
        QCOMPARE(banner.tone(), QStringLiteral("success"));
        QVERIFY(!banner.hasAction());
        QTRY_COMPARE(f.count(QStringLiteral("POST /v1/me/announcements/{id}/dismiss")), 1);
        banner.dismiss();
        // With both notices dismissed nothing is left, and the banner hides without waiting for
        // the second request.
        QVERIFY(!banner.shown());
    }

    // An action needs a label and an address that may be opened, both at once. Styles other than
    // the known ones are shown as info, so a new style on the back end does not leave the banner
    // without a tone.
    void announcementFields_data()
    {
        QTest::addColumn<QString>("style");
        QTest::addColumn<QString>("ctaUrl");
        QTest::addColumn<QString>("ctaLabel");
        QTest::addColumn<bool>("dismissible");
        QTest::addColumn<QString>("tone");
        QTest::addColumn<bool>("hasAction");
        QTest::addColumn<QString>("opened"); // what a tap on the action hands the browser
        QTest::newRow("info with an action") << "info"
                                             << "https://naveth.test/x"
                                             << "Read" << true << "info" << true << "https://naveth.test/x";
        QTest::newRow("unknown style reads as info") << "promo"
                                                     << ""
                                                     << "" << false << "info" << false << "";
        QTest::newRow("no style reads as info") << ""
                                                << ""
                                                << "" << true << "info" << false << "";
        QTest::newRow("address without label") << "success"
                                               << "https://naveth.test/x"
                                               << "" << true << "success" << false << "";
        QTest::newRow("label without address") << "warning"
                                               << ""
                                               << "Read" << true << "warning" << false << "";
        // An address that would not open gets no button at all.
        QTest::newRow("address that does not parse") << "info"
                                                     << "https://exa mple.com/%zz"
                                                     << "Read" << true << "info" << false << "";
        QTest::newRow("address that may not leave the app") << "info"
                                                            << "file:///etc/passwd"
                                                            << "Read" << true << "info" << false << "";
        QTest::newRow("plain http elsewhere") << "info"
                                              << "http://naveth.test/x"
                                              << "Read" << true << "info" << false << "";
        QTest::newRow("mail address") << "info"
                                      << "mailto:help@naveth.test"
                                      << "Write" << true << "info" << true << "mailto:help@naveth.test";
    }
    void announcementFields()
    {
        QFETCH(QString, style);
        QFETCH(QString, ctaUrl);
        QFETCH(QString, ctaLabel);
        QFETCH(bool, dismissible);
        QFETCH(QString, tone);
        QFETCH(bool, hasAction);
        QFETCH(QString, opened);
        BannerFixture f;
        f.signInQuietly();
        // A reference into the back end's own list, so the assignments below change what it will
        // serve. They have to come before the account is attached, which starts the fetch.
        DevAnnouncement &notice = f.backend.state().announcements.first();
        notice.style = style;
        notice.ctaUrl = ctaUrl;
        notice.ctaLabel = ctaLabel;
        notice.dismissible = dismissible;
        AnnouncementProvider announcements(&f.lifecycle);
        AnnouncementBannerModel banner;
        // The banner is connected before the account is attached, the reverse of the test above,
        // so both orders are covered.
        banner.setAnnouncements(&announcements);
        announcements.attachAccount(f.provider.get());
        QTRY_VERIFY(banner.shown());
        QCOMPARE(banner.tone(), tone);
        QCOMPARE(banner.hasAction(), hasAction);
        QCOMPARE(banner.dismissible(), dismissible);
        // Called in rows without an action too, where it must do nothing; the expected address is
        // then empty.
        banner.openAction();
        QCOMPARE(f.browser.opened.isEmpty() ? QString() : f.browser.opened.first().toString(), opened);
    }

    // The record's own address is used if it may be opened. Otherwise the download page on the web
    // origin takes its place, with the interface language in the path.
    void updateBanner_data()
    {
        QTest::addColumn<QString>("url"); // the record's download address
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("opened"); // "{origin}" stands for the web origin
        QTest::newRow("the record's address") << "https://naveth.test/download/windows"
                                              << "en"
                                              << "https://naveth.test/download/windows";
        QTest::newRow("no address: the download page") << ""
                                                       << "en"
                                                       << "{origin}/en/download";
        QTest::newRow("no address, in Russian") << ""
                                                << "ru"
                                                << "{origin}/ru/download";
        QTest::newRow("an address that may not leave the app: the download page") << "ftp://naveth.test/x"
                                                                                << "en"
                                                                                << "{origin}/en/download";
    }
    void updateBanner()
    {
        QFETCH(QString, url);
        QFETCH(QString, language);
        QFETCH(QString, opened);
        BannerFixture f;
        f.await(f.provider->load());
        // Changed before the check below, which is what fetches the record.
        f.backend.state().updates["windows"]["url"] = url.toStdString();
        UpdateProvider updates(f.prefs, &f.lifecycle);
        UpdateBannerModel banner;
        banner.setUpdates(&updates);
        // Set by name through the property system, so the compiler does not check the spelling; a
        // wrong name would create a dynamic property and leave the model unchanged. The two tests
        // further down open nothing and do without account and language.
        banner.setProperty("account", QVariant::fromValue(f.provider.get()));
        banner.setProperty("language", language);
        // Nothing may be shown before a check has brought a record, even with the provider already
        // connected.
        QVERIFY(!banner.shown());
        updates.attachAccount(f.provider.get());
        f.await(updates.checkNow());
        QVERIFY(banner.shown());
        // The fixture runs as 0.1.30, so the back end's 0.1.31 counts as newer.
        QCOMPARE(banner.title(), QStringLiteral("Version v0.1.31 available"));
        QCOMPARE(banner.canOpen(), !opened.isEmpty());
        banner.openDownload();
        // The origin belongs to the running back end, so it can be filled in only here and not in
        // the table.
        opened.replace(QStringLiteral("{origin}"), f.backend.origin());
        QCOMPARE(f.browser.opened.isEmpty() ? QString() : f.browser.opened.first().toString(), opened);
    }

    // The banner's title around a version longer than a line: the version is cut, the sentence is not.
    void updateBannerCutsTheVersionNotTheTitle()
    {
        BannerFixture f;
        f.await(f.provider->load());
        // 900006 characters, far more than any title may have.
        const std::string version = "9.9.9+" + std::string(900000, 'b');
        f.backend.state().updates["windows"]["version"] = version;
        UpdateProvider updates(f.prefs, &f.lifecycle);
        UpdateBannerModel banner;
        banner.setUpdates(&updates);
        updates.attachAccount(f.provider.get());
        f.await(updates.checkNow());
        QVERIFY(banner.shown());
        // "Version v9.9.9+" has 15 characters and "… available" has 11, together 26. Filling the
        // rest with b makes the title exactly kShownTextLength long with its last word intact.
        QCOMPARE(banner.title(), QStringLiteral("Version v9.9.9+") + QString(kShownTextLength - 26, u'b') +
                                     QStringLiteral("… available"));
        // The finished title already fits, so cutting it to the same limit again must change
        // nothing.
        QCOMPARE(shownText(banner.title(), kShownTextLength), banner.title());
    }

    // Putting an update off is tied to its version: it survives another check for the same one and
    // ends when the back end offers a higher one.
    void updateLaterHoldsUntilANewerVersion()
    {
        BannerFixture f;
        f.await(f.provider->load());
        UpdateProvider updates(f.prefs, &f.lifecycle);
        UpdateBannerModel banner;
        banner.setUpdates(&updates);
        updates.attachAccount(f.provider.get());
        f.await(updates.checkNow());
        QVERIFY(banner.shown());
        banner.later();
        // The banner may take a moment to hide after later(), so this waits instead of comparing
        // at once.
        QTRY_VERIFY(!banner.shown());
        f.await(updates.checkNow()); // the same version again stays put off
        QVERIFY(!banner.shown());
        // Raises the offer from 0.1.31, which was put off, to 0.1.32; the next check has to bring
        // the banner back.
        f.backend.state().updates["windows"]["version"] = "0.1.32";
        f.await(updates.checkNow());
        QVERIFY(banner.shown());
        QCOMPARE(banner.title(), QStringLiteral("Version v0.1.32 available"));
    }
};

// The application object made here has to be a graphical one, because the fixture uses the
// clipboard.
QTEST_MAIN(TestAccountBanners)
#include "test_account_banners.moc"
