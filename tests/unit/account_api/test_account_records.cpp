/*
 * Feeds small JSON texts to the fromJson readers of the account records and checks three things:
 * which texts are accepted, which kind of error the others raise, and which values come out. The
 * large table goes by record name through outcomeOf(), which runs the matching reader and reduces
 * the result to a word. The remaining tests call fromJson directly, because they look at fields,
 * at error texts or at the JSON written back. The session expiry test also swaps the global clock
 * for a manual one while it reads a record.
 */
#include "account_records.h"
#include "device_identity.h"
#include "location_records.h"
#include "services/http/backend_error.h"
#include "services/http/json_reader.h"
#include "session_records.h"

#include "platform/clock.h"

#include <QTest>

#include <functional>

using nlohmann::json;

namespace {

// The readers return different record types, so each lambda drops its result to fit one signature;
// here it only matters whether the call throws. The table is built on the first call and shared by
// the rows after it.
const QHash<QString, std::function<void(const json &)>> &readers()
{
    static const QHash<QString, std::function<void(const json &)>> all{
        {"me", [](const json &j) { MeResponse::fromJson(j); }},
        {"session", [](const json &j) { Session::fromJson(j); }},
        {"signup", [](const json &j) { PassphraseSignupResult::fromJson(j); }},
        {"qrStart", [](const json &j) { QrLoginStart::fromJson(j); }},
        {"handoff", [](const json &j) { WebHandoff::fromJson(j); }},
        {"subscription", [](const json &j) { SubscriptionInfo::fromJson(j); }},
        {"payment", [](const json &j) { PaymentRecord::fromJson(j); }},
        {"device", [](const json &j) { TunnelDevice::fromJson(j); }},
        {"deviceSession", [](const json &j) { DeviceSession::fromJson(j); }},
        {"usage", [](const json &j) { UsageReport::fromJson(j); }},
        {"usageByNode", [](const json &j) { UsageByNode::fromJson(j); }},
        {"referrals", [](const json &j) { ReferralsInfo::fromJson(j); }},
        {"preview", [](const json &j) { ReferralPreview::fromJson(j); }},
        {"promo", [](const json &j) { PromoRedemption::fromJson(j); }},
        {"country", [](const json &j) { LocationCountry::fromJson(j); }},
    };
    return all;
}

// Only the two error types of the readers become words. The text itself must be well-formed JSON,
// because a syntax error from json::parse is neither of them and would leave this function as an
// exception.
QString outcomeOf(const QString &record, const QByteArray &text)
{
    try {
        readers().value(record)(json::parse(text.toStdString()));
        return QStringLiteral("ok");
    } catch (const TypeError &) {
        return QStringLiteral("type");
    } catch (const FormatError &) {
        return QStringLiteral("format");
    }
}

// The quotes are part of the value, so templates write DATE bare, where a JSON string would stand.
const char *kDate = "\"2026-01-02T03:04:05Z\"";

// Replaces each DATE in the template: {"id":"d","last_seen":DATE} becomes
// {"id":"d","last_seen":"2026-01-02T03:04:05Z"}. A row that is to fail for one reason can thus
// keep its other dates valid.
QByteArray withDate(const char *text)
{
    return QByteArray(text).replace("DATE", kDate);
}

} // namespace

class TestAccountRecords : public QObject {
    Q_OBJECT
private slots:
    void readingRule_data();
    void readingRule();
    void accountRecordValues();
    void accessLapsed_data();
    void accessLapsed();
    void sessionExpiry_data();
    void sessionExpiry();
    void numbersAndLists();
    void errorTextsNameTheKeyNotTheValue();
    void deviceIdentityJson();
};

// Each row names a key of readers(), a JSON text and the expected word from outcomeOf(). The JSON
// has to be a QByteArray: Qt Test stores a bare literal as a QString, which does not match the
// column type.
void TestAccountRecords::readingRule_data()
{
    QTest::addColumn<QString>("record");
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("outcome");

    QTest::newRow("me: only the id") << "me" << QByteArray(R"({"account_id":"a"})") << "ok";
    QTest::newRow("me: id missing") << "me" << QByteArray(R"({"email":"x@y"})") << "type";
    QTest::newRow("me: null id counts as absent") << "me" << QByteArray(R"({"account_id":null})") << "type";
    QTest::newRow("me: nulls elsewhere are defaults")
        << "me" << QByteArray(R"({"account_id":"a","plan":null,"device_count":null})") << "ok";
    // The JSON parser keeps 2.0 as a real number, and this field takes integers only. Other
    // numbers are looser: trial_days_left accepts 2.5 and cuts it to 2.
    QTest::newRow("me: device_count 2.0 is not an integer")
        << "me" << QByteArray(R"({"account_id":"a","device_count":2.0})") << "type";
    QTest::newRow("me: device_count as text")
        << "me" << QByteArray(R"({"account_id":"a","device_count":"2"})") << "type";
    QTest::newRow("me: boolean as number")
        << "me" << QByteArray(R"({"account_id":"a","is_trial":1})") << "type";
    // The leniency covers text that is no date, not a value of the wrong JSON type, as the next
    // row shows.
    QTest::newRow("me: unparsable trial end is lenient")
        << "me" << QByteArray(R"({"account_id":"a","trial_ends_at":"soon"})") << "ok";
    QTest::newRow("me: trial end of another type")
        << "me" << QByteArray(R"({"account_id":"a","trial_ends_at":5})") << "type";
    QTest::newRow("me: other keys ignored")
        << "me" << QByteArray(R"({"account_id":"a","x":{"y":[1]}})") << "ok";
    // The object inside the list would be accepted on its own, so the failure comes from the outer
    // list.
    QTest::newRow("me: top level a list") << "me" << QByteArray(R"([{"account_id":"a"}])") << "type";

    QTest::newRow("session: access token missing")
        << "session" << QByteArray(R"({"refresh_token":"r"})") << "type";
    // A wrong type does no harm for this key, unlike device_count above; the session gets the
    // default lifetime, which sessionExpiry() pins at 900 seconds.
    QTest::newRow("session: expires_in of another type is the default")
        << "session" << QByteArray(R"({"access_token":"a","refresh_token":"r","expires_in":"60"})") << "ok";
    QTest::newRow("signup: passphrase missing")
        << "signup" << QByteArray(R"({"access_token":"a","refresh_token":"r","account_number":"1-2"})")
        << "type";

    // The key may be left out, as the next row shows, but when it is there its type is checked.
    QTest::newRow("qr start: ttl_seconds as text")
        << "qrStart" << QByteArray(R"({"nonce":"n","expires_at":1,"ttl_seconds":"60"})") << "type";
    QTest::newRow("qr start: without ttl_seconds")
        << "qrStart" << QByteArray(R"({"nonce":"n","expires_at":1.9})") << "ok";
    QTest::newRow("qr start: expires_at missing") << "qrStart" << QByteArray(R"({"nonce":"n"})") << "type";
    // The number still fits a signed 64-bit integer, whose limit is about 9.22e18, so the refusal
    // has to come from the range of dates and not from reading the integer.
    QTest::newRow("qr start: expires_at past any date")
        << "qrStart" << QByteArray(R"({"nonce":"n","expires_at":9000000000000000000})") << "format";
    // A real this large fits no 64-bit integer, so the range must be checked before the
    // conversion, which C++ leaves undefined for such values.
    QTest::newRow("qr start: expires_at before any date")
        << "qrStart" << QByteArray(R"({"nonce":"n","expires_at":-1e300})") << "format";
    // This is 9999-12-31T23:59:59 UTC, a far date that must still pass the range check.
    QTest::newRow("qr start: expires_at in the year 9999")
        << "qrStart" << QByteArray(R"({"nonce":"n","expires_at":253402300799})") << "ok";
    // Here the lifetime is required, whereas the QR start above may omit it.
    QTest::newRow("handoff: ttl_seconds missing although not kept")
        << "handoff" << QByteArray(R"({"handoff_url":"https://x.test/a"})") << "type";
    // The bracket of the IPv6 host is never closed. The value is text, as it should be, so the
    // error is about format and not type.
    QTest::newRow("handoff: not a URL")
        << "handoff" << QByteArray(R"({"handoff_url":"http://[::1","ttl_seconds":60})") << "format";

    QTest::newRow("subscription: id missing")
        << "subscription" << withDate(R"({"start_at":DATE,"end_at":DATE})") << "type";
    // Subscription dates are strict: text that is no date fails, where the trial end of the
    // account record lets it pass.
    QTest::newRow("subscription: start that does not parse")
        << "subscription" << withDate(R"({"id":"s","start_at":"yesterday","end_at":DATE})") << "format";
    QTest::newRow("subscription: provider of another type")
        << "subscription" << withDate(R"({"id":"s","start_at":DATE,"end_at":DATE,"provider":3})") << "type";
    QTest::newRow("payment: created_at missing") << "payment" << QByteArray(R"({"id":"p"})") << "type";
    QTest::newRow("device: created_at missing although not kept")
        << "device" << withDate(R"({"id":"d","last_seen":DATE})") << "type";
    QTest::newRow("device session: expires_at missing")
        << "deviceSession" << withDate(R"({"id":"s","created_at":DATE})") << "type";
    QTest::newRow("device session: with offset and without")
        << "deviceSession"
        << QByteArray(
               R"({"id":"s","created_at":"2026-01-02T03:04:05+03:30","expires_at":"2026-01-02T03:04:05"})")
        << "ok";

    QTest::newRow("usage: series item not an object") << "usage" << QByteArray(R"({"series":[1]})") << "type";
    QTest::newRow("usage: series point without ts")
        << "usage" << QByteArray(R"({"series":[{"bytes":1}]})") << "type";
    // Empty text counts as no date and passes; any other text has to parse, as the next row shows.
    // The promo expiry below follows the same rule.
    QTest::newRow("usage by node: empty last_seen")
        << "usageByNode" << QByteArray(R"({"last_seen":""})") << "ok";
    QTest::newRow("usage by node: last_seen that does not parse")
        << "usageByNode" << QByteArray(R"({"last_seen":"never"})") << "format";
    QTest::newRow("usage by node: connections as text")
        << "usageByNode" << QByteArray(R"({"connections":"3"})") << "type";
    // The text and the number are passed over, and the object is accepted although its created_at
    // is no date. The next row marks the limit: a wrong type inside an object fails the whole
    // record.
    QTest::newRow("referrals: items that are not objects are skipped")
        << "referrals" << QByteArray(R"({"invited":["x",1,{"email":"a@b","created_at":"bad"}]})") << "ok";
    QTest::newRow("referrals: malformed object still fails")
        << "referrals" << QByteArray(R"({"invited":[{"email":5}]})") << "type";
    QTest::newRow("preview: percentage as text")
        << "preview" << QByteArray(R"({"discount_pct":"10"})") << "type";
    QTest::newRow("promo: empty expiry") << "promo" << QByteArray(R"({"benefit_expires_at":""})") << "ok";
    QTest::newRow("promo: expiry that does not parse")
        << "promo" << QByteArray(R"({"benefit_expires_at":"later"})") << "format";
    // Cities and servers are strict about their items, unlike the invited list above, which skips
    // what is not an object.
    QTest::newRow("country: city not an object")
        << "country" << QByteArray(R"({"cities":["Berlin"]})") << "type";
    QTest::newRow("country: server not an object")
        << "country" << QByteArray(R"({"cities":[{"name":"B","servers":[[]]}]})") << "type";
    QTest::newRow("country: cities not a list") << "country" << QByteArray(R"({"cities":{}})") << "type";
}

void TestAccountRecords::readingRule()
{
    QFETCH(QString, record);
    QFETCH(QByteArray, json);
    QFETCH(QString, outcome);
    // For an unknown name QHash::value() returns an empty std::function, and calling that throws
    // an exception outcomeOf() does not catch. Checking first turns a mistyped record name into a
    // plain test failure.
    QVERIFY(readers().contains(record));
    QCOMPARE(outcomeOf(record, json), outcome);
}

// Tells an absent key from an empty one: without a plan the record says "free", while an empty
// plan stays empty.
void TestAccountRecords::accountRecordValues()
{
    const MeResponse bare = MeResponse::fromJson(json::parse(R"({"account_id":"a"})"));
    QCOMPARE(bare.plan, QStringLiteral("free"));
    QCOMPARE(bare.deviceCount, 0);
    QVERIFY(!bare.trialEndsAt);

    const MeResponse full = MeResponse::fromJson(json::parse(
        R"({"account_id":"a","plan":"","trial_days_left":2.5,"trial_ends_at":"2026-03-01T10:00:00Z","device_count":3})"));
    QCOMPARE(full.plan, QString()); // an empty plan stays empty
    QCOMPARE(full.trialDaysLeft, 2);
    QCOMPARE(full.deviceCount, 3);
    QCOMPARE(full.trialEndsAt->toUTC(), QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC));

    // The cached copy reads back the same.
    const json cached = json::parse(full.toJson().dump());
    // The record holds an empty plan on purpose: if toJson() left it out, it would read back as
    // "free" and the comparison would fail.
    QCOMPARE(MeResponse::fromJson(cached), full);
}

// Access counts as lapsed on an empty or free plan without a trial. A missing plan reads as "free"
// and so lapses too, while a running trial keeps access on the free plan.
void TestAccountRecords::accessLapsed_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("lapsed");
    QTest::newRow("empty plan") << QByteArray(R"({"account_id":"a","plan":"","is_trial":false})") << true;
    QTest::newRow("no plan means free") << QByteArray(R"({"account_id":"a"})") << true;
    QTest::newRow("free") << QByteArray(R"({"account_id":"a","plan":"free"})") << true;
    QTest::newRow("paid plan") << QByteArray(R"({"account_id":"a","plan":"premium"})") << false;
    QTest::newRow("trial on free plan")
        << QByteArray(R"({"account_id":"a","plan":"free","is_trial":true})") << false;
}

void TestAccountRecords::accessLapsed()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, lapsed);
    // The fetched variable is also called json, but a name before :: is looked up among types and
    // namespaces only, so json::parse still means the library's type.
    QCOMPARE(MeResponse::fromJson(json::parse(json.toStdString())).accessLapsed(), lapsed);
}

// The first column is the raw JSON of the expires_in value, so the text row carries its own
// quotes, and an empty column means that the key is left out.
void TestAccountRecords::sessionExpiry_data()
{
    QTest::addColumn<QByteArray>("expiresIn");
    QTest::addColumn<qint64>("seconds");
    QTest::newRow("absent") << QByteArray() << qint64(900);
    QTest::newRow("whole") << QByteArray("3600") << qint64(3600);
    QTest::newRow("real is cut toward zero") << QByteArray("3600.9") << qint64(3600);
    QTest::newRow("text is the default") << QByteArray("\"3600\"") << qint64(900);
    QTest::newRow("null is the default") << QByteArray("null") << qint64(900);
    QTest::newRow("negative is now") << QByteArray("-5") << qint64(0);
    // The cap is 10 * 366 * 24 * 3600 = 316224000 seconds.
    QTest::newRow("huge real is ten years at most") << QByteArray("1e300") << qint64(10) * 366 * 24 * 3600;
    // This is the largest unsigned 64-bit number. Forced into a signed one it would turn into -1
    // and expire at once, so the cap must apply before any such conversion.
    QTest::newRow("huge integer is ten years at most")
        << QByteArray("18446744073709551615") << qint64(10) * 366 * 24 * 3600;
}

void TestAccountRecords::sessionExpiry()
{
    QFETCH(QByteArray, expiresIn);
    QFETCH(qint64, seconds);
    ManualClock clock;
    // The reader takes "now" from the global clock. With the same manual clock on both sides, the
    // difference below is exact and does not depend on how long the test runs.
    Clock::setInstance(&clock);
    QByteArray text = R"({"access_token":"a","refresh_token":"r")";
    // The object is still open here and the closing brace follows on the next line: "3600" gives
    // {"access_token":"a","refresh_token":"r","expires_in":3600}.
    if (!expiresIn.isEmpty()) text += R"(,"expires_in":)" + expiresIn;
    const Session s = Session::fromJson(json::parse((text + "}").toStdString()));
    // Must come before the comparisons: a failed QCOMPARE returns from the function, and the
    // global pointer would be left on a local clock that no longer exists.
    Clock::setInstance(nullptr);
    QCOMPARE(clock.nowUtc().secsTo(s.expiresAt), seconds);
    QCOMPARE(s.accessToken, QStringLiteral("a"));
}

// Real numbers in whole-number fields are cut, not rounded: 12.7 bytes become 12, and 1000.6 basis
// points become 1000 where rounding would give 1001. The percentage stays a real number.
void TestAccountRecords::numbersAndLists()
{
    const UsageReport usage = UsageReport::fromJson(
        json::parse(R"({"total_bytes":12.7,"series":[{"ts":"2026-01-01T00:00:00Z","bytes":5}]})"));
    QCOMPARE(usage.totalBytes, 12);
    // The JSON has no quota, and -1 keeps that apart from a quota with 0 bytes left.
    QCOMPARE(usage.quotaRemaining, -1);
    QCOMPARE(usage.period, QStringLiteral("7d"));
    QCOMPARE(usage.series.size(), 1);

    const ReferralsInfo referrals =
        ReferralsInfo::fromJson(json::parse(R"({"invited":["x",{"email":"a@b"}]})"));
    QCOMPARE(referrals.invited.size(), 1);
    QCOMPARE(referrals.invited.first().email, QStringLiteral("a@b"));

    const QrLoginStart start =
        QrLoginStart::fromJson(json::parse(R"({"nonce":"n","expires_at":1700000000.9})"));
    QCOMPARE(start.expiresAt, QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));

    const ReferralPreview preview =
        ReferralPreview::fromJson(json::parse(R"({"discount_bps":1000.6,"discount_pct":12})"));
    QCOMPARE(preview.discountBps, 1000);
    QCOMPARE(preview.discountPct, 12.0);
}

// Error texts have to name the offending key, so that the field can be found, without repeating
// what the account's data said. Both error types are checked, each with a recognisable value
// planted in the field.
void TestAccountRecords::errorTextsNameTheKeyNotTheValue()
{
    try {
        MeResponse::fromJson(json::parse(R"({"account_id":"a","plan":["secret-value"]})"));
        QFAIL("expected a type error");
    } catch (const TypeError &e) {
        QVERIFY(e.text().contains(QLatin1String("plan")));
        QVERIFY(!e.text().contains(QLatin1String("secret-value")));
    }
    try {
        // Neither date parses, so this also fixes that start_at is the one reported.
        SubscriptionInfo::fromJson(json::parse(R"({"id":"s","start_at":"secret-value","end_at":"x"})"));
        QFAIL("expected a format error");
    } catch (const FormatError &e) {
        QVERIFY(e.text().contains(QLatin1String("start_at")));
        QVERIFY(!e.text().contains(QLatin1String("secret-value")));
    }
}

// Compares the exact text, so the order of the keys counts too. The plain json type of the library
// sorts keys and would put app_version first; toJson() has to return a type that keeps the order
// of insertion.
void TestAccountRecords::deviceIdentityJson()
{
    DeviceIdentity id;
    id.deviceId = QStringLiteral("m");
    id.hwIdKind = QStringLiteral("machine_guid");
    id.appVersion = QStringLiteral("0.1.30");
    QCOMPARE(
        QString::fromStdString(id.toJson().dump()),
        QStringLiteral(
            R"({"device_id":"m","platform":"windows","hw_id_kind":"machine_guid","app_version":"0.1.30"})"));
    // An empty app version is left out, while the empty device id and kind are still written as
    // empty text. The platform is there without having been set.
    QCOMPARE(QString::fromStdString(DeviceIdentity{}.toJson().dump()),
             QStringLiteral(R"({"device_id":"","platform":"windows","hw_id_kind":""})"));
}

QTEST_GUILESS_MAIN(TestAccountRecords)
#include "test_account_records.moc"
