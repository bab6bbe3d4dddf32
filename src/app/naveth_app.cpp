#include "app/naveth_app.h"

#include "platform/app_lifecycle.h"
#include "platform/brightness.h"
#include "platform/host_resolver.h"
#include "platform/preferences.h"
#include "platform/secure_store.h"
#include "platform/user_verifier.h"
#include "platform/window_host.h"
#include "services/account/account_keys.h"
#include "services/account/account_service.h"
#include "services/account/config_binder.h"
#include "services/account/sign_out.h"
#include "services/backend/client_error_reporter.h"
#include "services/http/user_agent_client.h"
#include "services/tunnel/system_events.h"
#include "theme/naveth_theme.h"
#include "widgets/hidden_text_accessibility.h"
#include "widgets/announcer.h"
#include "widgets/overlay_registry.h"
#include "widgets/strings_object.h"
#include "widgets/theme_object.h"

#include <QEvent>
#include <QPointer>

#include <qcoro/qcorosignal.h>
#include <QFile>
#include <QGuiApplication>
#include <QJSEngine>
#include <QLocale>
#include <QPalette>


namespace {

NavethApp *current_ = nullptr;

QCoro::Task<> runDetached(QCoro::Task<> task)
{
    try {
        co_await task;
    } catch (const std::exception &e) {
        qDebug().noquote() << "[app] background load failed:" << e.what();
    } catch (...) {
        qDebug().noquote() << "[app] background load failed";
    }
}

// Starts a task without waiting for it; its failures are its object's own business.
void detach(QCoro::Task<> task)
{
    runDetached(std::move(task));
}

// One reporter with its own HTTP client; the hook keeps it alive until the next one replaces it.
TunnelProvider::ConnectErrorHook newReporter(AccountProvider &account)
{
    auto reporter = std::make_shared<ClientErrorReporter>(account, std::make_shared<UserAgentClient>());
    return [reporter](const QString &error, const std::optional<QString> &serverAddr,
                      const std::optional<QString> &sni) { reporter->report(error, serverAddr, sni); };
}

} // namespace

NavethApp::NavethApp(Services services, QObject *parent) : QObject(parent), services_(std::move(services))
{
    auto &s = services_;
    if (!s.preferences) s.preferences = &Preferences::instance();
    if (!s.secureStore) s.secureStore = &SecureStore::instance();
    if (!s.lifecycle) s.lifecycle = &AppLifecycle::instance();
    if (!s.resolver) s.resolver = &HostResolver::instance();
    if (!s.verifier) s.verifier = &UserVerifier::instance();
    if (!s.brightness) s.brightness = &Brightness::instance();
    if (!s.windowHost) s.windowHost = &WindowHost::instance();
    if (!s.systemEvents) s.systemEvents = &SystemEventService::instance();
    if (s.systemLanguages.isEmpty()) s.systemLanguages = QLocale::system().uiLanguages();
    if (!s.makeAccount)
        s.makeAccount = [](Preferences &preferences, QObject *owner) {
            return new AccountProvider(preferences, AccountService::builtFronts(), owner);
        };
    if (!s.reporters) s.reporters = newReporter;
    if (!s.binders) {
        s.binders = [this] {
            return std::make_unique<AccountConfigBinder>(*account(), *tunnel_, *services_.lifecycle);
        };
    }

    if (!current_) current_ = this;
    // Before the window's fields get their accessible interfaces.
    installHiddenTextAccessibility();
    Announcer::sayShownAlerts();
    themeObject_ = new ThemeObject(this);
    strings_ = new StringsObject(this);
    overlays_ = new OverlayRegistry(this);

    // Up front, in this order; their loads run in the background.
    tunnel_ = new TunnelProvider(*s.preferences, *s.secureStore, *s.lifecycle, *s.resolver, this);
    detach(loadTunnel());
    splitTunnel_ = new SplitTunnelProvider(*s.preferences, this);
    detach(splitTunnel_->loadRules());
    lock_ = new LockProvider(*s.preferences, *s.secureStore, *s.verifier, *s.lifecycle, this);
    detach(lock_->load());
    tunnel_->setSplitTunnelProvider(splitTunnel_);
    tunnel_->setLockProvider(lock_);
    tunnel_->bindSystemEvents(*s.systemEvents);

    if (qApp) qApp->installEventFilter(this);
}

NavethApp::~NavethApp()
{
    if (qApp) qApp->removeEventFilter(this);
    // Torn down objects must not hear from the account any more.
    if (account_) disconnect(account_, nullptr, this, nullptr);
    delete gate_; // its binder goes with it
    gate_ = nullptr;
    if (theme_) theme_->dispose();
    if (policy_) policy_->dispose();
    if (support_) support_->dispose();
    if (announcements_) announcements_->dispose();
    if (updates_) updates_->dispose();
    // The objects made on first read go with the root; the tunnel object stops its timers first.
    tunnel_->dispose();
    if (current_ == this) current_ = nullptr;
}

QCoro::Task<> NavethApp::loadTunnel()
{
    QPointer<NavethApp> self(this);
    std::exception_ptr failure;
    bool signOutPending = false;
    try {
        signOutPending = services_.preferences->getBool(account_keys::signOutPending).value_or(false);
    } catch (...) {
        signOutPending = true;
    }
    if (signOutPending) {
        // Not when a later sign-in's session is stored: its servers are its own.
        auto checking = AccountProvider::signOutEndsStoredSession(*services_.preferences, *services_.secureStore);
        signOutPending = co_await std::move(checking);
        if (!self) co_return;
    }
    if (signOutPending) {
        // An earlier run's sign-out did not finish: its servers go before they are read, so that
        // nothing probes or connects them; the account's start-up finishes the rest.
        try {
            auto reset = tunnel_->resetAccountState();
            co_await std::move(reset);
        } catch (const std::exception &e) {
            qDebug().noquote() << "[app] could not drop the signed-out account's servers yet:" << e.what();
        }
        if (!self) co_return;
    }
    try {
        auto loading = tunnel_->loadConfig();
        co_await std::move(loading);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    tunnelLoaded_ = true;
    emit tunnelLoaded();
    if (failure) std::rethrow_exception(failure);
}

AccountProvider *NavethApp::account()
{
    if (!account_) {
        account_ = services_.makeAccount(*services_.preferences, this);
        accountData_ = new AccountData(*account_, this);
        signOutWholeOnRejection(*account_, *tunnel_);
        // A start without a session drops what a signed-out run left of its servers, once the
        // tunnel has read them, so that memory and stores go together.
        account_->setSignedOutCleanup([this]() -> QCoro::Task<> {
            QPointer<NavethApp> self(this);
            if (!tunnelLoaded_) {
                auto loaded = qCoro(this, &NavethApp::tunnelLoaded);
                co_await std::move(loaded);
            }
            if (!self) co_return;
            auto reset = tunnel_->resetAccountState();
            co_await std::move(reset);
        });
        // A forgotten-PIN sign-out that an earlier run did not finish takes the PIN with it.
        account_->setSignedOutLockReset([this]() -> QCoro::Task<> {
            QPointer<LockProvider> lock(lock_);
            if (!lock) co_return;
            auto reset = lock->reset();
            co_await std::move(reset);
        });
        connect(account_, &AccountProvider::changed, this, &NavethApp::attachAccountToFollowers);
        detach(account_->load());
    }
    return account_;
}

AccountData *NavethApp::accountData()
{
    account();
    return accountData_;
}

ThemeProvider *NavethApp::theme()
{
    if (!theme_) {
        theme_ =
            new ThemeProvider(*services_.preferences, *services_.brightness, *services_.windowHost, this);
        connect(theme_, &ThemeProvider::changed, this, &NavethApp::updateFrame);
    }
    return theme_;
}

LocaleProvider *NavethApp::locale()
{
    if (!locale_) {
        locale_ = new LocaleProvider(*services_.preferences, this);
        connect(locale_, &LocaleProvider::changed, this, &NavethApp::updateFrame);
    }
    return locale_;
}

template <typename Follower> Follower *NavethApp::follow(Follower *follower)
{
    accountFollowers_.append([follower](AccountProvider &current) { follower->attachAccount(&current); });
    follower->attachAccount(account());
    return follower;
}

PolicyProvider *NavethApp::policy()
{
    // Made when the traffic-policy view first opens.
    if (!policy_) {
        policy_ = new PolicyProvider(*services_.preferences, this);
        policy_->attachSplitTunnel(splitTunnel_);
        policy_->setAccountData(accountData());
        detach(policy_->loadPersonal());
        policy_->startPolling();
        follow(policy_);
    }
    return policy_;
}

SupportProvider *NavethApp::support()
{
    // Made when the main screen is first built (its unread badge).
    if (!support_) support_ = follow(new SupportProvider(services_.lifecycle, this));
    return support_;
}

AnnouncementProvider *NavethApp::announcements()
{
    // Made when the connect screen's banner is first built.
    if (!announcements_) announcements_ = follow(new AnnouncementProvider(services_.lifecycle, this));
    return announcements_;
}

UpdateProvider *NavethApp::updates()
{
    // Made when an update banner or the settings' update row is first built.
    if (!updates_) updates_ = follow(new UpdateProvider(*services_.preferences, services_.lifecycle, this));
    return updates_;
}

BrandProvider *NavethApp::brand()
{
    // Made with the frame. Handing it the account is what makes the account object.
    if (!brand_) {
        brand_ = new BrandProvider(*services_.preferences, this);
        connect(brand_, &BrandProvider::changed, this, &NavethApp::updateFrame);
        detach(brand_->hydrate());
        follow(brand_);
    }
    return brand_;
}

AuthGate *NavethApp::gate()
{
    if (!gate_) {
        gate_ = new AuthGate(*account(), *lock_, *tunnel_, services_.reporters, services_.binders, this);
        // Locked or signed out: nothing of the main screen may stay open above the gate.
        connect(gate_, &AuthGate::leftMain, overlays_, &OverlayRegistry::closeAll);
    }
    return gate_;
}

void NavethApp::attachAccountToFollowers()
{
    for (const auto &attach : std::as_const(accountFollowers_))
        attach(*account_);
    const bool signedIn = account_->signedIn();
    const bool ended = accountSignedIn_ && !signedIn;
    accountSignedIn_ = signedIn;
    // The traffic-policy object wipes the split-tunnel rules at sign-out; without it (its view was
    // never opened) the rules held in memory would go into the next account's connects.
    if (ended && !policy_) detach(splitTunnel_->resetForAccountChange());
}

void NavethApp::buildFrame()
{
    theme();
    locale();
    brand();
    updateFrame();
}

QString NavethApp::languageCode() const
{
    return l10n::languageCode(language_);
}

bool NavethApp::rightToLeft() const
{
    return l10n::textDirection(language_) == Qt::RightToLeft;
}

bool NavethApp::platformPrefersDark() const
{
    const QColor window = QGuiApplication::palette().color(QPalette::Window);
    return window.lightness() < 128;
}

void NavethApp::updateFrame()
{
    const QColor accent = brand_ ? brand_->accent() : defaultAccent;
    bool dark = false;
    switch (theme()->effectiveMode()) {
    case ThemeProvider::Mode::Dark:
        dark = true;
        break;
    case ThemeProvider::Mode::Light:
        dark = false;
        break;
    case ThemeProvider::Mode::System:
        dark = platformPrefersDark();
        break;
    }
    const l10n::Language language = locale()->resolvedLanguage(services_.systemLanguages);

    themeObject_->setPalette(dark ? navethDarkTheme(accent) : navethLightTheme(accent));
    strings_->setLanguage(language);
    if (accent == accent_ && dark == dark_ && language == language_) return;
    accent_ = accent;
    dark_ = dark;
    language_ = language;
    emit frameChanged();
}

bool NavethApp::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange && theme_) updateFrame();
    return QObject::eventFilter(watched, event);
}

QString NavethApp::bundledLicense(const QString &name) const
{
    // Only the licence texts embedded with the assets; a name is a plain file name.
    if (name.isEmpty() || name.contains(u'/') || name.contains(u'\\') || name.startsWith(u'.')) return {};
    QFile file(QStringLiteral(":/naveth/licenses/") + name + QStringLiteral(".txt"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

NavethApp *NavethApp::current()
{
    return current_;
}

NavethApp *NavethApp::create(QQmlEngine *, QJSEngine *)
{
    Q_ASSERT_X(current_, "NavethApp", "the application root must exist before QML reads it");
    QJSEngine::setObjectOwnership(current_, QJSEngine::CppOwnership);
    return current_;
}
