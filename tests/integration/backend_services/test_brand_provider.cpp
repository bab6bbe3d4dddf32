// The brand in force: fetched while signed in, cached for the next start, back to the default at
// sign-out; failures keep the last brand; a late brand for a session that is gone is dropped.
#include "side_fixture.h"

#include "brand_provider.h"

#include "debug_capture.h"

#include <QTimer>

#include <qcoro/qcorosignal.h>

using nlohmann::ordered_json;

namespace {

const QString brandRoute = QStringLiteral("GET /v1/me/branding");
const QString cacheKey = QString::fromLatin1(BrandProvider::kCacheKey);

ordered_json reseller()
{
    return {{"brand", {{"app_name", "Acme VPN"}, {"primary_color", "#112233"}, {"logo_url", nullptr}}},
            {"tenant", {{"reseller_code", "acme"}}}};
}

// A secret service that answers every read a while later, as the Linux one does over D-Bus.
class SlowSecureStore : public MemorySecureStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(50);
        co_await qCoro(&timer, &QTimer::timeout);
        co_return value(key);
    }
};

} // namespace

class TestBrandProvider : public QObject {
    Q_OBJECT
private slots:
    void fetchCacheAndSignOut()
    {
        SideFixture f;
        f.backend.state().branding = reseller();
        f.loadAndSignIn();
        BrandProvider brand(f.prefs);
        QSignalSpy changed(&brand, &BrandProvider::changed);
        f.await(brand.hydrate()); // nothing cached yet
        QCOMPARE(changed.size(), 0);

        brand.attachAccount(f.provider.get());
        QTRY_COMPARE(brand.name(), QStringLiteral("Acme VPN"));
        QCOMPARE(brand.accent(), QColor::fromRgba(0xFF112233));
        QCOMPARE(changed.size(), 1);
        QVERIFY(f.prefs.contains(cacheKey));

        // An equal brand: no notification and no cache write.
        f.prefs.remove(cacheKey);
        brand.attachAccount(f.provider.get());
        QTRY_COMPARE(f.count(brandRoute), 2);
        f.idle(20);
        QCOMPARE(changed.size(), 1);
        QVERIFY(!f.prefs.contains(cacheKey));
        f.prefs.setString(cacheKey, QString::fromStdString(brand.brand().toJson().dump()));

        // The next start shows the cached brand at once.
        BrandProvider next(f.prefs);
        QSignalSpy nextChanged(&next, &BrandProvider::changed);
        f.await(next.hydrate());
        QCOMPARE(next.brand(), brand.brand());
        QCOMPARE(nextChanged.size(), 1);
        f.await(next.hydrate()); // only once
        QCOMPARE(nextChanged.size(), 1);

        f.signOut();
        brand.attachAccount(f.provider.get());
        QCOMPARE(brand.brand(), RuntimeBrand::defaultBrand());
        QCOMPARE(changed.size(), 2);
        QVERIFY(!f.prefs.contains(cacheKey));
        brand.attachAccount(f.provider.get()); // the default already: nothing
        QCOMPARE(changed.size(), 2);
    }

    // The account is still reading its stored session: that is not a sign-out.
    void theCachedBrandSurvivesASlowStart()
    {
        SideFixture f;
        f.backend.state().branding = reseller();
        f.loadAndSignIn();
        SlowSecureStore slow;
        for (const char *key : {"naveth.account.access_token", "naveth.account.refresh_token",
                                "naveth.account.access_expires_at"}) {
            const QString name = QString::fromLatin1(key);
            slow.setValue(name, *AccountFixture::secureStore().value(name));
        }
        {
            BrandProvider first(f.prefs);
            first.attachAccount(f.provider.get());
            QTRY_COMPARE(first.name(), QStringLiteral("Acme VPN"));
        }
        QVERIFY(f.prefs.contains(cacheKey));

        // The next start.
        SecureStore::setInstance(&slow);
        f.makeProvider();
        BrandProvider brand(f.prefs);
        QSignalSpy changed(&brand, &BrandProvider::changed);
        f.await(brand.hydrate());
        QCOMPARE(brand.name(), QStringLiteral("Acme VPN"));
        brand.attachAccount(f.provider.get()); // created, not loaded yet
        QObject::connect(f.provider.get(), &AccountProvider::changed, &brand,
                         [&] { brand.attachAccount(f.provider.get()); });
        auto loading = f.provider->load();
        QVERIFY(!f.provider->loaded());
        QCOMPARE(brand.name(), QStringLiteral("Acme VPN"));
        QVERIFY(f.prefs.contains(cacheKey));

        QTRY_VERIFY(f.provider->loaded());
        QVERIFY(f.provider->signedIn());
        QTRY_VERIFY(f.count(brandRoute) >= 2);
        f.idle(50);
        QCOMPARE(brand.name(), QStringLiteral("Acme VPN"));
        QCOMPARE(changed.size(), 1); // the cached brand only; the fetched one is equal
        QVERIFY(f.prefs.contains(cacheKey));
        SecureStore::setInstance(&AccountFixture::secureStore());
    }

    // A reseller's brand cached by an earlier account goes when the next start ends without a session.
    void aStartThatEndsSignedOutClearsTheCachedBrand()
    {
        SideFixture f;
        const RuntimeBrand earlier = RuntimeBrand::fromJson(nlohmann::json::parse(reseller().dump()));
        f.prefs.setString(cacheKey, QString::fromStdString(earlier.toJson().dump()));
        BrandProvider brand(f.prefs);
        QSignalSpy changed(&brand, &BrandProvider::changed);
        f.await(brand.hydrate());
        QCOMPARE(brand.name(), QStringLiteral("Acme VPN"));
        brand.attachAccount(f.provider.get()); // created, not loaded yet: the cached brand stays
        QCOMPARE(brand.name(), QStringLiteral("Acme VPN"));
        QObject::connect(f.provider.get(), &AccountProvider::changed, &brand,
                         [&] { brand.attachAccount(f.provider.get()); });

        f.await(f.provider->load());
        QVERIFY(f.provider->loaded());
        QVERIFY(!f.provider->signedIn());
        QCOMPARE(brand.brand(), RuntimeBrand::defaultBrand());
        QCOMPARE(changed.size(), 2);
        QVERIFY(!f.prefs.contains(cacheKey));
        QCOMPARE(f.count(brandRoute), 0);
    }

    void failuresKeepTheBrand()
    {
        SideFixture f;
        f.backend.state().branding = reseller();
        f.loadAndSignIn();
        BrandProvider brand(f.prefs);
        brand.attachAccount(f.provider.get());
        QTRY_COMPARE(brand.name(), QStringLiteral("Acme VPN"));

        DebugCapture debug;
        f.backend.setFault(brandRoute, SideFixture::fault(503));
        brand.attachAccount(f.provider.get());
        QTRY_COMPARE(debug.matching(QStringLiteral("brand: refresh failed, keeping last known: ")).size(), 1);
        QVERIFY(debug.matching(QStringLiteral("brand: refresh failed"))
                    .first()
                    .contains(QStringLiteral("http_503")));
        f.backend.setFault(brandRoute, SideFixture::reply(R"({"brand": {"app_name": 7}})"));
        brand.attachAccount(f.provider.get());
        QTRY_COMPARE(debug.matching(QStringLiteral("brand: refresh failed, keeping last known: ")).size(), 2);
        QCOMPARE(brand.name(), QStringLiteral("Acme VPN"));
        QVERIFY(f.prefs.contains(cacheKey));
    }

    void unreadableCache_data()
    {
        QTest::addColumn<QString>("cache");
        QTest::newRow("not JSON") << "{name";
        QTest::newRow("not an object") << "[1]";
        QTest::newRow("a text key of another kind") << R"({"name": 1})";
    }
    void unreadableCache()
    {
        QFETCH(QString, cache);
        SideFixture f;
        f.prefs.setString(cacheKey, cache);
        BrandProvider brand(f.prefs);
        QSignalSpy changed(&brand, &BrandProvider::changed);
        DebugCapture debug;
        f.await(brand.hydrate());
        QCOMPARE(debug.matching(QStringLiteral("brand: dropping unreadable cache: ")).size(), 1);
        QVERIFY(!f.prefs.contains(cacheKey));
        QCOMPARE(brand.brand(), RuntimeBrand::defaultBrand());
        QCOMPARE(changed.size(), 0);
    }

    void lateBrandAfterSignOutIsDropped()
    {
        SideFixture f;
        f.backend.state().branding = reseller();
        f.loadAndSignIn();
        BrandProvider brand(f.prefs);
        // Answered whatever became of the session meanwhile.
        DevFault late = SideFixture::reply(QByteArray::fromStdString(reseller().dump()));
        late.headDelayMs = 150;
        f.backend.setFault(brandRoute, late);
        brand.attachAccount(f.provider.get());
        QTRY_COMPARE(f.count(brandRoute), 1);
        f.signOut();
        brand.attachAccount(f.provider.get());
        f.idle(300);
        QCOMPARE(brand.brand(), RuntimeBrand::defaultBrand());
        QVERIFY(!f.prefs.contains(cacheKey));
    }
};

QTEST_GUILESS_MAIN(TestBrandProvider)
#include "test_brand_provider.moc"
