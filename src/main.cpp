// The entry: the client's identity, the core library, a bounded network repair, then the root view.
#include "app/naveth_app.h"
#include "app/qml_modules.h"
#include "platform/preferences.h"
#include "platform/timings.h"
#include "screens/signin/passphrase_signup_screen_model.h"
#include "services/core/naveth_bridge.h"
#include "services/core/naveth_ffi.h"
#include "services/http/user_agent.h"
#include "services/tunnel/client_log.h"
#include "services/tunnel/task_timeout.h"
#include "widgets/look.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>

#include <memory>

namespace {

// Lives on main's stack and outlasts the event loop, because startUp keeps a reference to it
// across its suspensions. The engine is declared last, so implicit destruction would also take it
// first.
struct Root {
    std::unique_ptr<NavethApp> app;
    std::unique_ptr<QQmlApplicationEngine> engine;
};

QCoro::Task<> startUp(Root &root)
{
    co_await UserAgent::init();
    NavethFFI::init();
    // A core that never answers must not keep the window from appearing.
    const bool repaired =
        co_await awaitWithin(NavethBridge::recoverNetworking(), Timings::current().recoverNetworkingTimeout);
    if (!repaired) qDebug() << "[main] network repair still running; starting without waiting for it";

    root.app = std::make_unique<NavethApp>(NavethApp::Services{});
    // The frame is built before the engine exists, so the first QML bindings read finished values.
    root.app->buildFrame();
    root.engine = std::make_unique<QQmlApplicationEngine>();
    root.engine->addImportPath(QString::fromLatin1(navethQmlImportPath));
    // Connected before load(), which can report its result before returning. A null object means
    // the root QML failed to load, and the process ends with code 1. Queued delivery matters when
    // start-up finishes before exec(): exit() has no effect until the event loop runs.
    QObject::connect(
        root.engine.get(), &QQmlApplicationEngine::objectCreated, qApp,
        [](QObject *object, const QUrl &) {
            if (!object) QCoreApplication::exit(1);
        },
        Qt::QueuedConnection);
    root.engine->load(QUrl(QString::fromLatin1(navethMainQml)));
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication application(argc, argv);
    Preferences::setNoticeLog(clientLog);
    QGuiApplication::setApplicationName(QStringLiteral("Naveth"));
    QGuiApplication::setOrganizationName(QStringLiteral("Naveth"));
    PassphraseSignupScreenModel::removeAccountFileLeftovers(PassphraseSignupScreenModel::platformFolders());
    setUpLook();
    setUpRenderer();

    Root root;
    // Runs here up to its first suspension; the rest continues from the event loop started below.
    startUp(root);
    const int code = QGuiApplication::exec();
    // The view goes before the state objects it reads.
    root.engine.reset();
    root.app.reset();
    return code;
}
