#pragma once

#include "app/auth_gate.h"
#include "services/account/account_data.h"
#include "services/account/account_provider.h"
#include "services/account/policy_provider.h"
#include "services/backend/announcement_provider.h"
#include "services/backend/brand_provider.h"
#include "services/backend/support_provider.h"
#include "services/backend/update_provider.h"
#include "services/lock/lock_provider.h"
#include "services/preferences/locale_provider.h"
#include "services/preferences/theme_provider.h"
#include "services/tunnel/split_tunnel_provider.h"
#include "services/tunnel/tunnel_provider.h"

#include <QColor>
#include <QObject>
#include <QStringList>
#include <QtQml/qqml.h>

#include <functional>
#include <memory>

class AppLifecycle;
class Brightness;
class HostResolver;
class OverlayRegistry;
class Preferences;
class SecureStore;
class StringsObject;
class SystemEventService;
class ThemeObject;
class UserVerifier;
class WindowHost;

// The root of the application: owns the eleven state objects (and the account's data operations
// beside the account) for the life of the process and publishes them to QML as the singleton `App`,
// and keeps the frame (palette, language, direction) in step with the theme, locale and brand objects.
//
// Tunnel, split tunnel and lock exist from the start; the others are made on first read. Reading the
// frame creates theme, locale, brand and account, in that order.
class NavethApp : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(App)
    QML_SINGLETON
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(TunnelProvider *tunnel READ tunnel CONSTANT)
    Q_PROPERTY(SplitTunnelProvider *splitTunnel READ splitTunnel CONSTANT)
    Q_PROPERTY(AccountProvider *account READ account CONSTANT)
    Q_PROPERTY(AccountData *accountData READ accountData CONSTANT)
    // Made by their first read, so QML never sees them change.
    Q_PROPERTY(PolicyProvider *policy READ policy CONSTANT)
    Q_PROPERTY(SupportProvider *support READ support CONSTANT)
    Q_PROPERTY(AnnouncementProvider *announcements READ announcements CONSTANT)
    Q_PROPERTY(UpdateProvider *updates READ updates CONSTANT)
    Q_PROPERTY(BrandProvider *brand READ brand CONSTANT)
    Q_PROPERTY(ThemeProvider *theme READ theme CONSTANT)
    Q_PROPERTY(LocaleProvider *locale READ locale CONSTANT)
    Q_PROPERTY(LockProvider *lock READ lock CONSTANT)
    Q_PROPERTY(AuthGate *gate READ gate CONSTANT)
    Q_PROPERTY(QColor accent READ accent NOTIFY frameChanged)
    Q_PROPERTY(bool dark READ dark NOTIFY frameChanged)
    Q_PROPERTY(QString languageCode READ languageCode NOTIFY frameChanged)
    Q_PROPERTY(bool rightToLeft READ rightToLeft NOTIFY frameChanged)
public:
    // What the root is built on; the defaults are the process-wide services.
    struct Services {
        Preferences *preferences = nullptr;
        SecureStore *secureStore = nullptr;
        AppLifecycle *lifecycle = nullptr;
        HostResolver *resolver = nullptr;
        UserVerifier *verifier = nullptr;
        Brightness *brightness = nullptr;
        WindowHost *windowHost = nullptr;
        SystemEventService *systemEvents = nullptr;
        // The system's preferred languages; empty means QLocale::system().uiLanguages().
        QStringList systemLanguages;
        // Makes the account object on the root's preferences; the default talks to the built-in API
        // base address.
        std::function<AccountProvider *(Preferences &preferences, QObject *parent)> makeAccount;
        // The connect-error hook of one new reporter; the default reports to the back end with a new
        // HTTP client each time.
        AuthGate::ReporterFactory reporters;
        // The binder beside the main screen; the default puts the account's servers into the tunnel.
        AuthGate::BinderFactory binders;
    };

    // Not default-constructible, so that QML takes the instance from create().
    explicit NavethApp(Services services, QObject *parent = nullptr);
    ~NavethApp() override;

    static QString title() { return QStringLiteral("Naveth"); }

    // 1, 2 and 11: made up front.
    TunnelProvider *tunnel() const { return tunnel_; }
    SplitTunnelProvider *splitTunnel() const { return splitTunnel_; }
    LockProvider *lock() const { return lock_; }
    // 3, 9, 10: made on first read.
    AccountProvider *account();
    // The account's data operations: made with the account, on the same first read.
    AccountData *accountData();
    ThemeProvider *theme();
    LocaleProvider *locale();
    // 4 to 8 follow the account: made on first read, then handed the account at once and after every
    // notification of it.
    PolicyProvider *policy();
    SupportProvider *support();
    AnnouncementProvider *announcements();
    UpdateProvider *updates();
    BrandProvider *brand();

    AuthGate *gate();

    QColor accent() const { return accent_; }
    bool dark() const { return dark_; }
    QString languageCode() const;
    bool rightToLeft() const;
    l10n::Language language() const { return language_; }

    ThemeObject *themeObject() const { return themeObject_; }
    StringsObject *strings() const { return strings_; }
    OverlayRegistry *overlays() const { return overlays_; }

    // The text of a licence embedded with the assets ("inter", "material-icons", "flag-icons").
    Q_INVOKABLE QString bundledLicense(const QString &name) const;

    // Reads the frame's objects (theme, locale, brand, account), then builds the frame.
    void buildFrame();

    static NavethApp *create(QQmlEngine *, QJSEngine *);
    static NavethApp *current();

signals:
    void frameChanged();
    // The tunnel object has read its stored configurations.
    void tunnelLoaded();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QCoro::Task<> loadTunnel();
    void updateFrame();
    void attachAccountToFollowers();
    template <typename Follower> Follower *follow(Follower *follower);
    bool platformPrefersDark() const;

    Services services_;
    TunnelProvider *tunnel_ = nullptr;
    SplitTunnelProvider *splitTunnel_ = nullptr;
    LockProvider *lock_ = nullptr;
    AccountProvider *account_ = nullptr;
    AccountData *accountData_ = nullptr;
    PolicyProvider *policy_ = nullptr;
    SupportProvider *support_ = nullptr;
    AnnouncementProvider *announcements_ = nullptr;
    UpdateProvider *updates_ = nullptr;
    BrandProvider *brand_ = nullptr;
    ThemeProvider *theme_ = nullptr;
    LocaleProvider *locale_ = nullptr;
    AuthGate *gate_ = nullptr;
    // Each follower, once made, registers how it is handed the account.
    QList<std::function<void(AccountProvider &)>> accountFollowers_;
    // The account had a session at its last notification.
    bool accountSignedIn_ = false;
    bool tunnelLoaded_ = false;

    ThemeObject *themeObject_ = nullptr;
    StringsObject *strings_ = nullptr;
    OverlayRegistry *overlays_ = nullptr;

    QColor accent_;
    bool dark_ = false;
    l10n::Language language_ = l10n::Language::En;
};

// The provider classes as QML sees them: read-only objects reached through `App`, each under its own
// class name. They live in the service libraries, outside this QML module, so they are registered here
// as foreign types, all in this one list.
#define NAVETH_APP_OWNED_QML_TYPE(Type)                                                               \
    struct Type##Foreign {                                                                             \
        Q_GADGET                                                                                       \
        QML_FOREIGN(Type)                                                                              \
        QML_UNCREATABLE("Owned by the application")                                                    \
        QML_NAMED_ELEMENT(Type)                                                                        \
    };

NAVETH_APP_OWNED_QML_TYPE(TunnelProvider)
NAVETH_APP_OWNED_QML_TYPE(SplitTunnelProvider)
NAVETH_APP_OWNED_QML_TYPE(AccountProvider)
NAVETH_APP_OWNED_QML_TYPE(AccountData)
NAVETH_APP_OWNED_QML_TYPE(LockProvider)
NAVETH_APP_OWNED_QML_TYPE(ThemeProvider)
NAVETH_APP_OWNED_QML_TYPE(LocaleProvider)
NAVETH_APP_OWNED_QML_TYPE(PolicyProvider)
NAVETH_APP_OWNED_QML_TYPE(SupportProvider)
NAVETH_APP_OWNED_QML_TYPE(AnnouncementProvider)
NAVETH_APP_OWNED_QML_TYPE(UpdateProvider)
NAVETH_APP_OWNED_QML_TYPE(BrandProvider)

#undef NAVETH_APP_OWNED_QML_TYPE
