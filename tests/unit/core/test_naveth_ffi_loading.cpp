// Each test function runs in its own process (see CMakeLists): the library handle, once loaded, stays.
#include "services/core/core_call_error.h"
#include "services/core/naveth_bridge.h"
#include "services/core/naveth_ffi.h"

#include "await_task.h"
#include "core_control.h"
#include "debug_capture.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

// The cases need two different environments. The first skips itself when LD_LIBRARY_PATH names the
// missing-export variant, the other two skip themselves when it does not, so a single run cannot
// cover all three.
class TestNavethFfiLoading : public QObject {
    Q_OBJECT
private slots:
    void retryAfterFailedLoad();
    void missingExportByPlainName();
    void executableFolderComesFirst();

private:
    static bool searchPathHasVariant()
    {
        return qEnvironmentVariable("LD_LIBRARY_PATH").contains("missing-export");
    }
    // The variant's full path lets a CoreControl open the same file that the loader finds by plain
    // name.
    static QString variantPath()
    {
        return QCoreApplication::applicationDirPath() + "/variants/missing-export/libnaveth.so";
    }
};

void TestNavethFfiLoading::retryAfterFailedLoad()
{
    if (searchPathHasVariant()) QSKIP("needs a search path without the core");
    QTemporaryDir folder;
    // The folder starts empty and the search path has no core, so neither place can supply the
    // library yet.
    NavethFFI::setLibraryDirForTesting(folder.path());

    DebugCapture capture;
    NavethFFI::init();
    // init() only logs a failed load. The calls below throw CoreCallError for the same failure.
    QCOMPARE(capture.matching("[naveth-ffi] dylib load FAILED: ").size(), 1);
    QVERIFY(capture.matching("[naveth-ffi] dylib loaded").isEmpty());

    // Every use tries again and fails again.
    QVERIFY_THROWS_EXCEPTION(CoreCallError, NavethFFI::isRunning());
    QVERIFY_THROWS_EXCEPTION(CoreCallError, NavethFFI::getStats());
    // The bridge turns the exception into an empty result, or for startTunnel into an error text.
    QVERIFY(!NavethBridge::getStats().has_value());
    QCOMPARE(NavethBridge::getListenAddr(), QString());
    const auto start = awaitTask(NavethBridge::startTunnel([] {
        TunnelConfig c;
        c.server = "h:443";
        return c;
    }()));
    QVERIFY(start.has_value());
    QVERIFY2(start->contains("libnaveth.so"), qPrintable(*start));
    QCOMPARE(capture.matching("[naveth-ffi] startTunnel EXCEPTION: " + *start).size(), 1);

    // The library appears beside the executable: the next use loads it by its full path.
    QVERIFY(QFile::copy(CoreControl::defaultLibraryPath(), folder.filePath("libnaveth.so")));
    QVERIFY(!NavethFFI::isRunning());
    NavethFFI::init();
    QCOMPARE(capture.matching("[naveth-ffi] dylib loaded: ").size(), 1);
    // Opening the copy by its path reads the record of the library that the calls above used. It
    // holds one call, the successful isRunning(): the failed attempts never reached a core and
    // init() adds no entry.
    CoreControl core(folder.filePath("libnaveth.so"));
    QCOMPARE(core.calls().size(), 1u);
}

void TestNavethFfiLoading::missingExportByPlainName()
{
    if (!searchPathHasVariant()) QSKIP("needs the variant core on the search path");
    // Nothing beside the executable: the plain name finds the variant that lacks NavethGetListenAddr.
    QTemporaryDir empty;
    NavethFFI::setLibraryDirForTesting(empty.path());
    DebugCapture capture;
    NavethFFI::init();
    QCOMPARE(capture.matching("[naveth-ffi] dylib loaded: ").size(), 1);

    CoreControl core(variantPath());
    // The second attempt shows that a failed symbol lookup is reported again on the next call and
    // does not leave a state that passes for success.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            NavethFFI::getListenAddr();
            QFAIL("a missing export must fail");
        } catch (const CoreCallError &e) {
            QVERIFY2(e.message().contains("NavethGetListenAddr"), e.what());
        }
    }
    QCOMPARE(NavethBridge::getListenAddr(), QString());

    // Every other export still works.
    QVERIFY(!NavethFFI::isRunning());
    QCOMPARE(NavethFFI::getStats(), "{}");
    QCOMPARE(NavethFFI::getConnectionState(), "disconnected");
    QCOMPARE(NavethFFI::installAutostart(), "");
    QVERIFY(NavethFFI::isAutostartInstalled());
    QVERIFY(!awaitTask(NavethBridge::stopTunnel()).has_value());
    QCOMPARE(core.inspect().at("unfreed").get<int>(), 0);
}

// getListenAddr() is the probe because the variant lacks that export: had the variant been loaded,
// the call would throw instead of returning an empty string. No init() comes first, so the call
// itself loads the library.
void TestNavethFfiLoading::executableFolderComesFirst()
{
    if (!searchPathHasVariant()) QSKIP("needs the variant core on the search path");
    // The variant on the search path must not win over the library beside the executable.
    QCOMPARE(NavethFFI::getListenAddr(), QString());
    CoreControl core;
    // The call recorded in the default library shows that this copy answered.
    QCOMPARE(core.calls().size(), 1u);
    QCOMPARE(jsonText(core.calls()[0].at("export")), "\"NavethGetListenAddr\"");
}

QTEST_GUILESS_MAIN(TestNavethFfiLoading)
#include "test_naveth_ffi_loading.moc"
