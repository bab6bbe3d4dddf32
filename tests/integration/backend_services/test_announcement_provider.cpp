// Notices: reading rules, language, dismissal, the poll from sign-in to sign-out, and late lists that
// no longer match are dropped.
#include "side_fixture.h"

#include "announcement_provider.h"

namespace {

// Routes are keyed by method and path pattern. The same string sets a fault, counts requests and
// looks them up, so {id} stays a literal placeholder here and covers whichever id is dismissed.
const QString listRoute = QStringLiteral("GET /v1/me/announcements");
const QString dismissRoute = QStringLiteral("POST /v1/me/announcements/{id}/dismiss");

} // namespace

// Each slot builds its own fixture and provider, so no list or sign-in state carries over between
// slots. The provider is declared after the fixture and so destroyed first, while the lifecycle
// and account objects it was handed still exist.
class TestAnnouncementProvider : public QObject {
    Q_OBJECT
private slots:
    void reading()
    {
        SideFixture f;
        f.loadAndSignIn();
        AnnouncementProvider notices(&f.lifecycle);
        // Set before attachAccount, because attaching a signed-in account fetches at once. Item a1
        // leaves out style and dismissible to show their defaults, "info" and true, and its null
        // locale is accepted.
        f.backend.setFault(
            listRoute, SideFixture::reply(R"({"announcements": [{"id": "a1", "title": "T", "locale": null},)"
                                          "{\"id\": \"a2\", \"style\": \"success\", \"dismissible\": false, "
                                          "\"cta_url\": \"https://x.test\", \"cta_label\": \" Go \"}]}"));
        notices.attachAccount(f.provider.get());
        QTRY_COMPARE(notices.items().size(), 2);
        const Announcement first = *notices.top();
        QCOMPARE(first.style, QStringLiteral("info"));
        QVERIFY(first.dismissible);
        QCOMPARE(notices.items()[1].ctaLabel, QStringLiteral(" Go ")); // as sent
        QVERIFY(!notices.items()[1].dismissible);
        QCOMPARE(notices.topValue().value<Announcement>().id, QStringLiteral("a1"));

        // One unreadable item fails the whole reply; the list stays.
        for (const QByteArray &body : {QByteArray(R"({"announcements": [{"id": "ok"}, {"id": 5}]})"),
                                      QByteArray(R"({"announcements": [{"id": "x", "locale": 1}]})"),
                                      QByteArray(R"({"announcements": "none"})")}) {
            f.backend.setFault(listRoute, SideFixture::reply(body));
            // An unchanged list could also mean that nothing was fetched, so the count must rise
            // by one to show that the reply came and was rejected.
            const int before = f.count(listRoute);
            f.await(notices.refresh());
            QCOMPARE(f.count(listRoute), before + 1);
            QCOMPARE(notices.items().size(), 2);
        }
        // A null list counts as empty, unlike the string "none" above: it clears the two items and
        // signals one change.
        f.backend.setFault(listRoute, SideFixture::reply(R"({"announcements": null})"));
        QSignalSpy changed(&notices, &AnnouncementProvider::changed);
        f.await(notices.refresh());
        QVERIFY(notices.items().isEmpty() && !notices.top() && notices.topValue().isNull());
        QCOMPARE(changed.size(), 1);
    }

    void language()
    {
        SideFixture f;
        f.loadAndSignIn();
        AnnouncementProvider notices(&f.lifecycle);
        notices.attachAccount(f.provider.get());
        QTRY_COMPARE(notices.items().size(), 1);
        QCOMPARE(f.backend.requestsTo(listRoute).last().query, "lang=en");
        QCOMPARE(notices.top()->title, QStringLiteral("Planned maintenance"));

        notices.setLanguage(QStringLiteral("ru"));
        QTRY_COMPARE(notices.top()->title, QStringLiteral("Плановые работы"));
        QCOMPARE(f.backend.requestsTo(listRoute).last().query, "lang=ru");
        const int fetches = f.count(listRoute);
        // Neither the language already in use nor an empty one may start a fetch. The short idle
        // gives a wrongly queued request time to show up in the count.
        notices.setLanguage(QStringLiteral("ru"));
        notices.setLanguage(QString());
        f.idle(20);
        QCOMPARE(f.count(listRoute), fetches);

        // A list in the old language that arrives after the change is dropped, also when it comes
        // before the new one.
        QSignalSpy changed(&notices, &AnnouncementProvider::changed);
        // The English reply is held for 100 ms and the Russian one for 400 ms. Waiting for the
        // count after each switch ties each delay to its own request. If the English list were
        // applied, it would cause the first change at about 100 ms, and the title check some 50 ms
        // later would still see English.
        f.backend.setFault(listRoute, SideFixture::slowHead(100));
        notices.setLanguage(QStringLiteral("en"));
        QTRY_COMPARE(f.count(listRoute), fetches + 1);
        f.backend.setFault(listRoute, SideFixture::slowHead(400));
        notices.setLanguage(QStringLiteral("ru"));
        QTRY_COMPARE(f.count(listRoute), fetches + 2);
        QTRY_COMPARE(changed.size(), 1);
        f.idle(50);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(notices.top()->title, QStringLiteral("Плановые работы"));
    }

    void dismissal()
    {
        SideFixture f;
        f.loadAndSignIn();
        AnnouncementProvider notices(&f.lifecycle);
        // Two items share an id, so one dismissal takes the list from three to one, with a single
        // change signal and a single request. The slash in the id must be sent as %2F, or it would
        // split the path into another segment.
        f.backend.setFault(
            listRoute,
            SideFixture::reply(
                R"({"announcements": [{"id": "a/1"}, {"id": "b"}, {"id": "a/1", "title": "again"}]})"));
        notices.attachAccount(f.provider.get());
        QTRY_COMPARE(notices.items().size(), 3);
        QSignalSpy changed(&notices, &AnnouncementProvider::changed);
        f.await(notices.dismiss(QStringLiteral("a/1")));
        QCOMPARE(notices.items().size(), 1);
        QCOMPARE(notices.top()->id, QStringLiteral("b"));
        QCOMPARE(changed.size(), 1);
        const auto sent = f.backend.requestsTo(dismissRoute);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().path, "/api/v1/me/announcements/a%2F1/dismiss");
        QVERIFY(sent.first().body.isEmpty());

        // A failed report keeps the local removal.
        f.backend.setFault(dismissRoute, SideFixture::fault(500));
        f.await(notices.dismiss(QStringLiteral("b")));
        QVERIFY(notices.items().isEmpty());
        // The back end's next list decides: a dismissed seeded notice stays away.
        f.await(notices.refresh());
        // The ids a/1 and b existed only in the canned reply. This fetch gets the back end's own
        // list, which still holds its seeded notice until that one is dismissed too.
        QCOMPARE(notices.items().size(), 1);
        f.await(notices.dismiss(notices.top()->id));
        f.await(notices.refresh());
        QVERIFY(notices.items().isEmpty());
    }

    void pollFromSignInToSignOut()
    {
        SideFixture f;
        f.fastPolls();
        f.await(f.provider->load());
        AnnouncementProvider notices(&f.lifecycle);
        notices.attachAccount(f.provider.get());
        // Three poll intervals, 120 ms, pass without a request, so attaching a signed-out account
        // starts no polling.
        f.idle(3 * SideFixture::pollMs);
        QCOMPARE(f.count(listRoute), 0);

        f.signIn();
        notices.attachAccount(f.provider.get());
        QTRY_COMPARE(notices.items().size(), 1); // at once, then every poll
        // One fetch comes from attaching, so a count of three needs at least two further polls.
        QTRY_VERIFY(f.count(listRoute) >= 3);

        QSignalSpy changed(&notices, &AnnouncementProvider::changed);
        f.signOut();
        notices.attachAccount(f.provider.get());
        // Checked without waiting: attaching the signed-out account has to clear the list before
        // it returns.
        QVERIFY(notices.items().isEmpty());
        QCOMPARE(changed.size(), 1);
        // A request already under way at sign-out gets one interval to land before the log is
        // cleared, so it isn't counted below.
        f.idle(SideFixture::pollMs);
        f.backend.clearRequests();
        // Resuming the app must not restart fetching while signed out.
        f.lifecycle.notify(AppLifecycleState::resumed);
        notices.attachAccount(f.provider.get()); // still signed out: nothing
        f.idle(3 * SideFixture::pollMs);
        QCOMPARE(f.count(listRoute), 0);
        QVERIFY(notices.items().isEmpty());
    }

    void lateListAfterSignOutIsDropped()
    {
        SideFixture f;
        f.loadAndSignIn();
        AnnouncementProvider notices(&f.lifecycle);
        DevFault late = SideFixture::reply(R"({"announcements": [{"id": "late"}]})");
        late.headDelayMs = 150;
        f.backend.setFault(listRoute, late);
        notices.attachAccount(f.provider.get());
        // The request has to reach the back end before sign-out, otherwise there would be no late
        // reply to drop. The 300 ms idle below is twice the reply's delay, so the list has arrived
        // by the time it is checked.
        QTRY_COMPARE(f.count(listRoute), 1);
        f.signOut();
        notices.attachAccount(f.provider.get());
        f.idle(300);
        QVERIFY(notices.items().isEmpty());
    }
};

// Supplies a main() with a QCoreApplication, which gives the timers and network replies an event
// loop without needing a display.
QTEST_GUILESS_MAIN(TestAnnouncementProvider)
#include "test_announcement_provider.moc"
