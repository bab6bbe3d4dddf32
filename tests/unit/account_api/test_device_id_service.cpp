/*
 * Checks how a device gets its identity: the machine id when there is one, otherwise a random UUID
 * kept in a secure store so that later runs send the same one. The store and the device info are
 * test objects whose flags make reads or writes fail and whose counters record use. The tests set
 * these up, run the service's coroutine to its end through waitTask, then compare the identity
 * returned with what the store holds afterwards.
 */
#include "device_id_service.h"
#include "device_info.h"

#include "platform/secure_store.h"

#include "task_wait.h"
#include <QRegularExpression>

#include <QTest>

namespace {

const QString kKey = QString::fromLatin1(DeviceIdService::kStoredIdKey);

// One call stands for one run of the program: the service is built anew, so an id can pass from
// one call to the next only through store or info.
DeviceIdentity identityOf(MemorySecureStore &store, FixedDeviceInfo &info)
{
    DeviceIdService service(store, info);
    return waitTask(service.get());
}

// Lowercase hex only; the third group must start with 4 (the version) and the fourth with 8, 9, a
// or b (the variant).
bool isUuidV4(const QString &id)
{
    static const QRegularExpression form(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    return form.match(id).hasMatch();
}

} // namespace

class TestDeviceIdService : public QObject {
    Q_OBJECT
private slots:
    void machineIdWins();
    void fallbackId_data();
    void fallbackId();
    void laterRunsReuseTheStoredId();
    void anUnreadIdIsTakenUpOnceTheStoreAnswers();
    void deviceTextsAreTrimmedOrLeftOut();
    void concurrentCallersShareOneLoad();
    void uuidForm();
};

void TestDeviceIdService::machineIdWins()
{
    MemorySecureStore store;
    store.failReads = true; // must not even be asked
    FixedDeviceInfo info;
    info.machine = QStringLiteral("{5E1B...-machine}");
    const DeviceIdentity id = identityOf(store, info);
    QCOMPARE(id.deviceId, info.machine);
    QCOMPARE(id.hwIdKind, QStringLiteral("machine_guid"));
    QCOMPARE(store.writeCount, 0);
    QVERIFY(!store.contains(kKey));
}

void TestDeviceIdService::fallbackId_data()
{
    QTest::addColumn<bool>("machineIdFails");
    QTest::addColumn<QString>("stored"); // "-" for none
    QTest::addColumn<bool>("readFails");
    QTest::addColumn<bool>("writeFails");
    QTest::addColumn<QString>("expectedId");  // "new" for a fresh UUID
    QTest::addColumn<QString>("storedAfter"); // "id" for the id sent, "-" for none

    QTest::newRow("empty machine id, nothing stored") << false << "-" << false << false << "new"
                                                      << "id";
    QTest::newRow("machine id read fails") << true << "-" << false << false << "new"
                                           << "id";
    QTest::newRow("stored id of any text is sent unchanged")
        << false << " not a uuid " << false << false << " not a uuid "
        << " not a uuid ";
    QTest::newRow("stored empty id is replaced") << false << "" << false << false << "new"
                                                 << "id";
    QTest::newRow("failed write: the new id is used anyway") << false << "-" << false << true << "new"
                                                             << "-";
    QTest::newRow("failed read keeps the stored id for later runs")
        << false << "kept-id" << true << false << "new"
        << "kept-id";
}

void TestDeviceIdService::fallbackId()
{
    QFETCH(bool, machineIdFails);
    QFETCH(QString, stored);
    QFETCH(bool, readFails);
    QFETCH(bool, writeFails);
    QFETCH(QString, expectedId);
    QFETCH(QString, storedAfter);

    MemorySecureStore store;
    // An empty text is seeded as a real entry, so the row with a stored empty id differs from the
    // rows with nothing stored.
    if (stored != QLatin1String("-")) store.setValue(kKey, stored);
    store.failReads = readFails;
    store.failWrites = writeFails;
    FixedDeviceInfo info;
    info.failMachineId = machineIdFails;

    const DeviceIdentity id = identityOf(store, info);
    QCOMPARE(id.hwIdKind, QStringLiteral("cookie"));
    QCOMPARE(id.platform, QStringLiteral("windows"));
    if (expectedId == QLatin1String("new")) {
        QVERIFY2(isUuidV4(id.deviceId), qPrintable(id.deviceId));
        QVERIFY(id.deviceId != stored);
    } else {
        QCOMPARE(id.deviceId, expectedId);
    }
    // The value is looked up while failReads may still be on: in the failed-read row it still
    // finds kept-id, which shows that the new id did not overwrite it.
    const auto after = store.value(kKey);
    if (storedAfter == QLatin1String("-"))
        QVERIFY(!after);
    else
        QCOMPARE(*after, storedAfter == QLatin1String("id") ? id.deviceId : storedAfter);
}

void TestDeviceIdService::laterRunsReuseTheStoredId()
{
    MemorySecureStore store;
    FixedDeviceInfo info;
    const DeviceIdentity first = identityOf(store, info);
    // A second service has no memory of the first, so an equal id must have come from the store,
    // and the single write below shows it was not saved again.
    const DeviceIdentity second = identityOf(store, info);
    QCOMPARE(second.deviceId, first.deviceId);
    QCOMPARE(store.writeCount, 1);
}

void TestDeviceIdService::anUnreadIdIsTakenUpOnceTheStoreAnswers()
{
    MemorySecureStore store;
    store.setValue(kKey, QStringLiteral("kept-id"));
    store.failReads = true;
    FixedDeviceInfo info;
    DeviceIdService service(store, info);
    QVERIFY(waitTask(service.get()).deviceId != QStringLiteral("kept-id"));
    store.failReads = false;
    QVERIFY(!waitTask(store.read(QStringLiteral("other")))); // someone else's read: the store answers
    // get() is called again on each try, because the service may notice the answering store only
    // after the read above has returned.
    QTRY_COMPARE(waitTask(service.get()).deviceId, QStringLiteral("kept-id"));
    QCOMPARE(store.writeCount, 0);
}

void TestDeviceIdService::deviceTextsAreTrimmedOrLeftOut()
{
    MemorySecureStore store;
    FixedDeviceInfo info;
    info.machine = QStringLiteral("m");
    info.version = QStringLiteral(" 0.1.30 \n");
    info.computer = QStringLiteral("   ");
    info.product = QStringLiteral("\tWindows 11 Pro ");
    const DeviceIdentity id = identityOf(store, info);
    // The text is compared, so the order of the keys counts too; a computer name of blanks only
    // leaves no key behind.
    QCOMPARE(QString::fromStdString(id.toJson().dump()),
             QStringLiteral(R"({"device_id":"m","platform":"windows","hw_id_kind":"machine_guid",)"
                            R"("os_version":"Windows 11 Pro","app_version":"0.1.30"})"));

    info.failComputer = info.failProduct = info.failVersion = true;
    const DeviceIdentity bare = identityOf(store, info);
    QCOMPARE(bare.osVersion, QString());
    QCOMPARE(bare.deviceId, QStringLiteral("m"));
}

void TestDeviceIdService::concurrentCallersShareOneLoad()
{
    MemorySecureStore store;
    FixedDeviceInfo info;
    DeviceIdService service(store, info);
    std::optional<DeviceIdentity> a, b;
    // The lambdas are named because a suspended coroutine still uses the captures in its closure,
    // which must outlive it; a temporary would be gone.
    auto first = [&]() -> QCoro::Task<> { a = co_await service.get(); };
    auto second = [&]() -> QCoro::Task<> { b = co_await service.get(); };
    first();
    second();
    QTRY_VERIFY(a && b);
    QCOMPARE(a->deviceId, b->deviceId);
    QCOMPARE(info.machineIdReads, 1);
    QCOMPARE(store.writeCount, 1);
    // A call after the load has finished is answered from the kept result: the count of machine id
    // reads stays at 1.
    QCOMPARE(waitTask(service.get()).deviceId, a->deviceId);
    QCOMPARE(info.machineIdReads, 1);
}

void TestDeviceIdService::uuidForm()
{
    QSet<QString> seen;
    // With a random digit in the version or variant place, 200 draws would almost surely include
    // one that the pattern refuses.
    for (int i = 0; i < 200; ++i) {
        const QString id = DeviceIdService::newUuidV4();
        QVERIFY2(isUuidV4(id), qPrintable(id));
        seen.insert(id);
    }
    QCOMPARE(seen.size(), 200);
}

QTEST_GUILESS_MAIN(TestDeviceIdService)
#include "test_device_id_service.moc"
