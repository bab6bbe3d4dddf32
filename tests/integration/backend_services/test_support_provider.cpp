// The unread count: polled from a sign-in to the next sign-out, refreshed on resume, 0 after sign-out,
// and a late answer for a session that is gone is dropped.
#include "side_fixture.h"

#include "support_provider.h"

namespace {

const QString unreadRoute = QStringLiteral("GET /v1/support/unread-count");

} // namespace

class TestSupportProvider : public QObject {
    Q_OBJECT
private slots:
    void pollsFromSignInToSignOut()
    {
        SideFixture f;
        f.fastPolls();
        SupportProvider support(&f.lifecycle);
        QSignalSpy changed(&support, &SupportProvider::changed);
        f.await(f.provider->load());
        support.attachAccount(f.provider.get());
        f.idle(3 * SideFixture::pollMs);
        QCOMPARE(f.count(unreadRoute), 0); // nobody signed in: no poll

        f.setUnread(2);
        f.signIn();
        support.attachAccount(f.provider.get());
        QTRY_COMPARE(support.unreadCount(), 2);
        QCOMPARE(changed.size(), 1);
        QTRY_VERIFY(f.count(unreadRoute) >= 3); // the 60 s poll, shrunk
        f.addUnread(1);
        QTRY_COMPARE(support.unreadCount(), 3);
        QCOMPARE(changed.size(), 2); // equal counts do not notify

        f.signOut();
        support.attachAccount(f.provider.get());
        QCOMPARE(support.unreadCount(), 0);
        QCOMPARE(changed.size(), 3);
        f.idle(SideFixture::pollMs); // let a request under way at the sign-out finish
        f.backend.clearRequests();
        f.lifecycle.notify(AppLifecycleState::resumed);
        f.idle(3 * SideFixture::pollMs);
        QCOMPARE(f.count(unreadRoute), 0);
        QCOMPARE(support.unreadCount(), 0);
    }

    void resumeRefreshesWhileSignedIn()
    {
        SideFixture f;
        f.loadAndSignIn();
        SupportProvider support(&f.lifecycle);
        support.attachAccount(f.provider.get());
        QTRY_COMPARE(f.count(unreadRoute), 1);
        support.attachAccount(f.provider.get()); // unchanged session state: no extra refresh
        f.lifecycle.notify(AppLifecycleState::paused);
        f.idle(20);
        QCOMPARE(f.count(unreadRoute), 1);
        f.lifecycle.notify(AppLifecycleState::resumed);
        QTRY_COMPARE(f.count(unreadRoute), 2);
    }

    void lateCountAfterSignOutIsDropped()
    {
        SideFixture f;
        f.setUnread(4);
        f.loadAndSignIn();
        SupportProvider support(&f.lifecycle);
        // Answered whatever became of the session meanwhile.
        DevFault late = SideFixture::reply(R"({"count": 4})");
        late.headDelayMs = 150;
        f.backend.setFault(unreadRoute, late);
        support.attachAccount(f.provider.get());
        QTRY_COMPARE(f.count(unreadRoute), 1);
        f.signOut();
        support.attachAccount(f.provider.get());
        f.idle(300);
        QCOMPARE(support.unreadCount(), 0);
    }

    void failureKeepsTheCount()
    {
        SideFixture f;
        f.fastPolls();
        f.setUnread(1);
        f.loadAndSignIn();
        SupportProvider support(&f.lifecycle);
        support.attachAccount(f.provider.get());
        QTRY_COMPARE(support.unreadCount(), 1);
        f.backend.setFault(unreadRoute, SideFixture::fault(500, -1));
        const int before = f.count(unreadRoute);
        QTRY_VERIFY(f.count(unreadRoute) > before + 1);
        QCOMPARE(support.unreadCount(), 1);
    }
};

QTEST_GUILESS_MAIN(TestSupportProvider)
#include "test_support_provider.moc"
