#include "ui_harness.h"

#include <algorithm>
#include <atomic>
#include <memory>

#include "task_wait.h"

#include "app/naveth_app.h"
#include "app/qml_modules.h"
#include "platform/paths.h"
#include "platform/timings.h"
#include "services/account/account_keys.h"
#include "services/account/session_file_store.h"
#include "services/http/user_agent.h"
#include "widgets/bundled_fonts.h"
#include "widgets/look.h"

#include <QDir>
#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QTest>
#include <QtQuickTest/quicktest.h>

namespace {

QQuickItem *findIn(QQuickItem *root, const QString &name)
{
    if (!root) return nullptr;
    if (root->objectName() == name && root->isVisible()) return root;
    for (QQuickItem *child : root->childItems()) {
        if (QQuickItem *found = findIn(child, name)) return found;
    }
    return nullptr;
}

} // namespace

QCoro::Task<std::optional<QString>> HarnessSecureStore::read(QString key)
{
    if (unreadable.contains(key)) throw SecureStoreError("the stored item cannot be decrypted");
    co_return co_await MemorySecureStore::read(std::move(key));
}

UiHarness::UiHarness()
{
    // Every file the client writes (preferences, session, logs) goes to a folder of this test's own.
    savedLocalAppData_ = qgetenv("LOCALAPPDATA");
    savedDataHome_ = qgetenv("XDG_DATA_HOME");
    qputenv("LOCALAPPDATA", dataDir_.path().toLocal8Bit());
    qputenv("XDG_DATA_HOME", dataDir_.path().toLocal8Bit());
    Preferences::setInstance(&preferences_);
    SecureStore::setInstance(&secureStore_);
    Brightness::setInstance(&brightness_);
    WindowHost::setInstance(&windowHost_);
    UrlOpener::setInstance(&browser_); // no test ever starts the desktop's browser
    UserAgent::initFrom(QStringLiteral("0.1.30+ui"));
    registerBundledFonts();
}

UiHarness::~UiHarness()
{
    for (QObject *object : std::as_const(created_))
        delete object;
    engine_.reset();
    app_.reset();
    diskPreferences_.reset();
    if (savedTimings_) Timings::set(*savedTimings_);
    Preferences::setInstance(nullptr);
    SecureStore::setInstance(nullptr);
    Brightness::setInstance(nullptr);
    WindowHost::setInstance(nullptr);
    UrlOpener::setInstance(nullptr);
    qputenv("LOCALAPPDATA", savedLocalAppData_);
    qputenv("XDG_DATA_HOME", savedDataHome_);
}

bool UiHarness::start(const Options &options)
{
    if (options.platformStores) {
        // The session's secret service answers late on a busy machine: these tests are about what the
        // client keeps there, not about how long it waits for it.
        if (!savedTimings_) savedTimings_ = Timings::current();
        Timings patient = *savedTimings_;
        patient.secretServiceTimeout = options.secretServiceLimit.value_or(std::chrono::milliseconds(uiPatienceMs));
        Timings::set(patient);
        diskPreferences_ =
            std::make_unique<Preferences>(QDir(Paths::appDataDir()).filePath(QStringLiteral("preferences.json")));
        Preferences::setInstance(diskPreferences_.get());
        SecureStore::setInstance(nullptr);
    }
    Preferences &prefs = preferences();
    if (!options.locale.isEmpty()) prefs.setString(QStringLiteral("locale"), options.locale);
    if (!options.themeMode.isEmpty()) prefs.setString(QStringLiteral("theme_mode"), options.themeMode);
    brightness_.value = options.appsUseLightTheme;
    if (options.storedSession && !storeSession()) return false;

    NavethApp::Services services;
    services.preferences = &prefs;
    services.secureStore = &SecureStore::instance();
    services.lifecycle = &lifecycle_;
    services.resolver = &resolver_;
    services.verifier = options.userVerifier ? static_cast<UserVerifier *>(&scriptedVerifier_) : &verifier_;
    services.brightness = &brightness_;
    services.windowHost = &windowHost_;
    services.systemLanguages = {QStringLiteral("en-US")};
    const QString base = backend_.baseUrl();
    services.makeAccount = [base](Preferences &preferences, QObject *owner) {
        return new AccountProvider(preferences, {}, owner, base);
    };
    app_ = std::make_unique<NavethApp>(services);
    app_->buildFrame();

    setUpRenderer();
    engine_ = std::make_unique<QQmlApplicationEngine>();
    engine_->addImportPath(QString::fromLatin1(navethQmlImportPath));
    engine_->load(QUrl(QString::fromLatin1(navethMainQml)));
    if (engine_->rootObjects().isEmpty()) return false;
    AuthGate *gate = app_->gate();
    gateViews_ = {gate->view()};
    QObject::connect(gate, &AuthGate::viewChanged, gate, [this, gate] { gateViews_.append(gate->view()); });
    window_ = qobject_cast<QQuickWindow *>(engine_->rootObjects().first());
    if (!window_) return false;
    window_->resize(options.windowSize);
    window_->show();
    return QTest::qWaitForWindowExposed(window_, uiPatienceMs);
}

bool UiHarness::restart(Options options)
{
    for (QObject *object : std::as_const(created_))
        delete object;
    created_.clear();
    engine_.reset();
    window_ = nullptr;
    app_.reset();
    options.storedSession = false; // what the last run left is what there is
    return start(options);
}

bool UiHarness::storeSession()
{
    DevState &state = backend_.state();
    DevAccount *account = state.accountByEmail(QStringLiteral("demo@naveth.test"));
    if (!account) return false;
    const DevSession &session = state.issueSession(*account, QStringLiteral("Linux"), QStringLiteral("ui-device"),
                                                   QStringLiteral("127.0.0.1"), QStringLiteral("ui"));
    const QString access = session.accessToken;
    const QString refresh = session.refreshToken;
    const QString expiry = SessionFileStore::formatExpiry(session.accessExpiresAt);
    SecureStore &secure = SecureStore::instance();
    try {
        waitTask(secure.write(account_keys::accessToken, access));
        waitTask(secure.write(account_keys::refreshToken, refresh));
        waitTask(secure.write(account_keys::accessExpiresAt, expiry));
    } catch (const std::exception &e) {
        qWarning() << "cannot store the session:" << e.what();
        return false;
    }
    return true;
}

QQuickItem *UiHarness::findNow(const QString &objectName) const
{
    if (!window_) return nullptr;
    return findIn(window_->contentItem()->parentItem() ? window_->contentItem()->parentItem()
                                                       : window_->contentItem(),
                  objectName);
}

QQuickItem *UiHarness::find(const QString &objectName, int timeoutMs) const
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        if (QQuickItem *item = findNow(objectName)) return item;
        if (timer.elapsed() > timeoutMs) return nullptr;
        QTest::qWait(10);
    }
}

QObject *UiHarness::findOpenPopup(const QString &objectName, int timeoutMs) const
{
    const auto openNow = [&]() -> QObject * {
        if (!window_) return nullptr;
        // An open popup's item lies in the window's overlay, the popup being its QObject parent.
        QList<QQuickItem *> items{window_->contentItem()->parentItem() ? window_->contentItem()->parentItem()
                                                                      : window_->contentItem()};
        while (!items.isEmpty()) {
            QQuickItem *item = items.takeLast();
            QObject *popup = item->parent();
            if (popup && item->inherits("QQuickPopupItem") && popup->objectName() == objectName &&
                popup->property("opened").toBool())
                return popup;
            items.append(item->childItems());
        }
        return nullptr;
    };
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        if (QObject *popup = openNow()) return popup;
        if (timer.elapsed() > timeoutMs) return nullptr;
        QTest::qWait(10);
    }
}

QList<QObject *> UiHarness::windowObjects() const
{
    if (!window_) return {};
    // Items made by loaders and views need not be QObject children of the window: walk the item
    // tree as well, with the objects each item holds (animations, popups, models).
    QList<QObject *> objects = window_->findChildren<QObject *>();
    QList<QQuickItem *> items{window_->contentItem()};
    while (!items.isEmpty()) {
        QQuickItem *item = items.takeLast();
        objects.append(item);
        objects += item->children();
        if (item->inherits("QQuickPopupItem")) objects.append(item->parent()); // its popup
        items += item->childItems();
    }
    return objects;
}

bool UiHarness::transitionRunning() const
{
    const QList<QObject *> objects = windowObjects();
    for (QObject *object : objects) {
        // A stack view swallows presses while it pushes or pops.
        if (object->inherits("QQuickStackView") && object->property("busy").toBool()) return true;
        // A popup between shown and fully open (or closing) still moves or fades.
        if (object->inherits("QQuickPopup") && object->property("visible").toBool() &&
            !object->property("opened").toBool())
            return true;
        // A list still flicking or snapping takes the press to stop itself.
        if (object->inherits("QQuickFlickable") && object->property("moving").toBool()) return true;
        // A page view sliding to a page, a knob moving; a spinner's endless turn does not count.
        if (object->inherits("QQuickAbstractAnimation") && object->property("running").toBool() &&
            object->property("loops").toInt() != -1)
            return true;
    }
    return false;
}

bool UiHarness::waitForTransitions(int timeoutMs) const
{
    QElapsedTimer timer;
    timer.start();
    while (transitionRunning()) {
        if (timer.elapsed() > timeoutMs) return false;
        QTest::qWait(10);
    }
    return true;
}

bool UiHarness::waitForLayout(int timeoutMs) const
{
    if (!window_) return false;
    QElapsedTimer timer;
    timer.start();
    if (!QQuickTest::qWaitForPolish(window_, timeoutMs)) return false;
    if (!window_->isExposed()) return true; // nothing is drawn while it is hidden
    // Counted on the render thread, into a counter the connection owns: a swap noted after this
    // returns touches nothing of this call.
    const auto frames = std::make_shared<std::atomic<int>>(0);
    const QMetaObject::Connection counting = QObject::connect(
        window_, &QQuickWindow::frameSwapped, window_, [frames] { ++*frames; }, Qt::DirectConnection);
    window_->update();
    const bool drawn =
        QTest::qWaitFor([&] { return *frames > 0; }, int(std::max<qint64>(1, timeoutMs - timer.elapsed())));
    QObject::disconnect(counting);
    return drawn;
}

bool UiHarness::waitForLoaded(int timeoutMs) const
{
    const auto loading = [this] {
        const QList<QObject *> objects = windowObjects();
        return std::any_of(objects.begin(), objects.end(), [](QObject *object) {
            const QVariant value = object->property("loading");
            return value.typeId() == QMetaType::Bool && value.toBool();
        });
    };
    return QTest::qWaitFor([&] { return !loading(); }, timeoutMs);
}

void UiHarness::scrollIntoView(QQuickItem *item)
{
    for (QQuickItem *view = item->parentItem(); view; view = view->parentItem()) {
        if (!view->inherits("QQuickFlickable")) continue;
        const qreal viewHeight = view->height();
        const qreal contentHeight = view->property("contentHeight").toReal();
        const qreal contentY = view->property("contentY").toReal();
        const qreal centreY = item->mapToItem(view, QPointF(0, item->height() / 2)).y();
        if (centreY >= 0 && centreY <= viewHeight) continue;
        const qreal wanted =
            std::clamp(contentY + centreY - viewHeight / 2, 0.0, std::max(0.0, contentHeight - viewHeight));
        view->setProperty("contentY", wanted);
    }
}

void UiHarness::click(QQuickItem *item)
{
    if (!item) return;
    // As a user would: scroll every list the item lies in until it is in view.
    scrollIntoView(item);
    // Aim once the item stays where it is from one drawn frame to the next.
    const auto centreNow = [&] { return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)); };
    QElapsedTimer timer;
    timer.start();
    QPointF centre;
    do {
        if (!waitForTransitions() || !waitForLayout())
            qWarning() << "click on" << item->objectName() << "while something still moves";
        centre = centreNow();
        waitForLayout();
    } while (centreNow() != centre && timer.elapsed() < uiPatienceMs);
    // A message lying over the aim takes the press to dismiss itself: wait for it to go, as a user would.
    if (QQuickItem *message = findNow(QStringLiteral("snackBar")); message && message != item && !message->isAncestorOf(item)) {
        const bool clear = QTest::qWaitFor(
            [&] { return !message->isVisible() || !message->mapRectToScene(message->boundingRect()).contains(centre); },
            uiPatienceMs);
        if (!clear) qWarning() << "click on" << item->objectName() << "under a message that stays";
    }
    QTest::mouseClick(window_, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

bool UiHarness::click(const QString &objectName)
{
    QQuickItem *item = find(objectName);
    click(item);
    return item != nullptr;
}

void UiHarness::type(QQuickItem *item, const QString &text)
{
    if (!item) return;
    item->forceActiveFocus();
    for (const QChar c : text)
        QTest::keyClick(window_, c.toLatin1());
}

bool UiHarness::tabTo(const QString &objectName, int most, bool backward)
{
    // A window without a window manager is never activated: hand the keyboard to its content.
    window_->requestActivate();
    if (!QTest::qWaitForWindowActive(window_, 1000) || !window_->activeFocusItem())
        window_->contentItem()->forceActiveFocus(Qt::TabFocusReason);
    for (int i = 0; i < most && !hasFocus(objectName); ++i)
        key(backward ? Qt::Key_Backtab : Qt::Key_Tab, backward ? Qt::ShiftModifier : Qt::NoModifier);
    return hasFocus(objectName);
}

void UiHarness::key(Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    QTest::keyClick(window_, key, modifiers);
}

bool UiHarness::hasFocus(const QString &objectName) const
{
    QQuickItem *item = findNow(objectName);
    return item && item->hasActiveFocus();
}

QVariant UiHarness::read(const QString &objectName, const char *property) const
{
    QQuickItem *item = findNow(objectName);
    return item ? item->property(property) : QVariant();
}

void UiHarness::resize(QSize size)
{
    window_->resize(size);
    if (!QTest::qWaitFor([&] { return window_->contentItem()->size() == QSizeF(size); }, uiPatienceMs))
        qWarning() << "the window did not take the size" << size;
    waitForLayout();
}

QString UiHarness::outputDir()
{
    QString dir = qEnvironmentVariable("NAVETH_UI_OUTPUT");
    if (dir.isEmpty()) dir = QDir::currentPath() + QStringLiteral("/ui-output");
    QDir().mkpath(dir);
    return dir;
}

QString UiHarness::screenshot(const QString &name)
{
    // Transitions and the theme's colour animation settle, and the window draws the result.
    waitForTransitions();
    waitForLayout();
    const QImage image = window_->grabWindow();
    const QString path = outputDir() + QLatin1Char('/') + name + QStringLiteral(".png");
    return !image.isNull() && image.save(path) ? path : QString();
}

bool UiHarness::signInAndConnect(const QString &email, const QString &password)
{
    if (!find(QStringLiteral("loginScreen"))) return false;
    type(find(QStringLiteral("login-email")), email);
    type(find(QStringLiteral("login-password")), password);
    if (!click(QStringLiteral("login-submit"))) return false;
    AccountProvider &account = *app_->account();
    TunnelProvider &tunnel = *app_->tunnel();
    if (!QTest::qWaitFor([&] { return account.signedIn() && account.configCache().has_value() && !tunnel.configs().isEmpty(); },
                         uiPatienceMs))
        return false;
    if (!find(QStringLiteral("connectScreen")) || !click(QStringLiteral("powerButton"))) return false;
    return QTest::qWaitFor([&] { return tunnel.state() == TunnelState::connected; }, uiPatienceMs);
}

bool UiHarness::signIn(const QString &email, const QString &password)
{
    AccountProvider *account = app_->account();
    if (!QTest::qWaitFor([account] { return account->loaded(); }, uiPatienceMs)) return false;
    return waitTask(account->login(email, QStringLiteral("en"), password));
}

QObject *UiHarness::createQml(const QByteArray &source)
{
    QQmlComponent component(engine_.get());
    component.setData(source, QUrl(QStringLiteral("qrc:/test/Inline.qml")));
    // Items and popups alike take the window's content item as their parent.
    QObject *object = component.createWithInitialProperties(
        {{QStringLiteral("parent"), QVariant::fromValue(window_->contentItem())}}, engine_->rootContext());
    if (!object) {
        qWarning() << component.errors();
        return nullptr;
    }
    created_.append(object);
    return object;
}
