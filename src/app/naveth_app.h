#pragma once

#include "app/auth_gate.h"
#include "services/account/account_provider.h"
#include "services/preferences/locale_provider.h"
#include "services/preferences/theme_provider.h"
#include "services/tunnel/lock_provider.h"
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
class PolicyProvider;
class Preferences;
class SecureStore;
class StringsObject;
class SystemEventService;
class ThemeObject;
class UserVerifier;
class WindowHost;

// The root of the application: owns the eleven state objects for the life of the process and
// publishes them to QML as the singleton `App`, and keeps the frame (palette, language, direction)
// in step with the theme, locale and brand objects.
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
    Q_PROPERTY(QObject *policy READ policy NOTIFY providersChanged)
    Q_PROPERTY(QObject *support READ support NOTIFY providersChanged)
    Q_PROPERTY(QObject *announcements READ announcements NOTIFY providersChanged)
    Q_PROPERTY(QObject *updates READ updates NOTIFY providersChanged)
    Q_PROPERTY(QObject *brand READ brand NOTIFY providersChanged)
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
        // Makes the account object; the default talks to the built-in API base address.
        std::function<AccountProvider *(QObject *parent)> makeAccount;
        // The connect-error hook of one new reporter; empty until the error reporter exists.
        AuthGate::ReporterFactory reporters;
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
    ThemeProvider *theme();
    LocaleProvider *locale();
    // 4 to 8 follow the account. Their classes are not part of the client yet: each accessor is the
    // place where its object will be made, handed the split tunnel (policy) and attached to the account.
    QObject *policy();
    QObject *support();
    QObject *announcements();
    QObject *updates();
    QObject *brand();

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
    void providersChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updateFrame();
    void attachAccountToFollowers();
    bool platformPrefersDark() const;

    Services services_;
    TunnelProvider *tunnel_ = nullptr;
    SplitTunnelProvider *splitTunnel_ = nullptr;
    LockProvider *lock_ = nullptr;
    AccountProvider *account_ = nullptr;
    PolicyProvider *policy_ = nullptr;
    ThemeProvider *theme_ = nullptr;
    LocaleProvider *locale_ = nullptr;
    bool brandRead_ = false;
    AuthGate *gate_ = nullptr;
    // Each follower, once made, registers how it is handed the account.
    QList<std::function<void(AccountProvider &)>> accountFollowers_;

    ThemeObject *themeObject_ = nullptr;
    StringsObject *strings_ = nullptr;
    OverlayRegistry *overlays_ = nullptr;

    QColor accent_;
    bool dark_ = false;
    l10n::Language language_ = l10n::Language::En;
};

// The provider classes as QML sees them: read-only objects reached through `App`.
struct TunnelProviderForeign {
    Q_GADGET
    QML_FOREIGN(TunnelProvider)
    QML_UNCREATABLE("Owned by the application")
    QML_NAMED_ELEMENT(TunnelProvider)
};
struct SplitTunnelProviderForeign {
    Q_GADGET
    QML_FOREIGN(SplitTunnelProvider)
    QML_UNCREATABLE("Owned by the application")
    QML_NAMED_ELEMENT(SplitTunnelProvider)
};
struct AccountProviderForeign {
    Q_GADGET
    QML_FOREIGN(AccountProvider)
    QML_UNCREATABLE("Owned by the application")
    QML_NAMED_ELEMENT(AccountProvider)
};
struct LockProviderForeign {
    Q_GADGET
    QML_FOREIGN(LockProvider)
    QML_UNCREATABLE("Owned by the application")
    QML_NAMED_ELEMENT(LockProvider)
};
struct ThemeProviderForeign {
    Q_GADGET
    QML_FOREIGN(ThemeProvider)
    QML_UNCREATABLE("Owned by the application")
    QML_NAMED_ELEMENT(ThemeProvider)
};
struct LocaleProviderForeign {
    Q_GADGET
    QML_FOREIGN(LocaleProvider)
    QML_UNCREATABLE("Owned by the application")
    QML_NAMED_ELEMENT(LocaleProvider)
};
