#pragma once

#include "l10n/app_localizations.h"
#include "services/account/account_provider.h"
#include "services/backend/update_provider.h"
#include "services/lock/lock_provider.h"
#include "services/preferences/locale_provider.h"
#include "services/preferences/theme_provider.h"
#include "services/tunnel/tunnel_provider.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqml.h>
#include <QVariantList>

#include <optional>

// The settings tab's logic. It keeps no setting of its own: each row reads one state object and
// hands every change to that object, which stores it. Each object has its own notification, so a
// change of one rebinds only its rows.
class AppSettingsScreenModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(TunnelProvider *tunnel READ tunnel WRITE setTunnel NOTIFY tunnelChanged)
    Q_PROPERTY(LockProvider *lock READ lock WRITE setLock NOTIFY lockChanged)
    Q_PROPERTY(ThemeProvider *theme READ theme WRITE setTheme NOTIFY themeChanged)
    Q_PROPERTY(LocaleProvider *locale READ locale WRITE setLocale NOTIFY localeChanged)
    Q_PROPERTY(UpdateProvider *updates READ updates WRITE setUpdates NOTIFY updatesChanged)
    Q_PROPERTY(AccountProvider *account READ account WRITE setAccount NOTIFY accountChanged)
    // The code of the language the interface shows (not the stored choice).
    Q_PROPERTY(QString languageCode READ languageCode WRITE setLanguageCode NOTIFY accountChanged)

    Q_PROPERTY(bool desktopVpnEnabled READ desktopVpnEnabled NOTIFY tunnelChanged)
    Q_PROPERTY(bool autoConnect READ autoConnect NOTIFY tunnelChanged)
    Q_PROPERTY(bool autostart READ autostart NOTIFY tunnelChanged)
    Q_PROPERTY(QString autostartError READ autostartError NOTIFY tunnelChanged)
    Q_PROPERTY(bool killSwitch READ killSwitch NOTIFY tunnelChanged)
    Q_PROPERTY(bool systemKillSwitch READ systemKillSwitch NOTIFY tunnelChanged)
    Q_PROPERTY(QString fingerprintOverride READ fingerprintOverride NOTIFY tunnelChanged)
    Q_PROPERTY(QString fingerprintSubtitle READ fingerprintSubtitle NOTIFY tunnelChanged)
    Q_PROPERTY(QVariantList fingerprintRows READ fingerprintRows NOTIFY textsChanged)
    Q_PROPERTY(bool fingerprintBusy READ fingerprintBusy NOTIFY tunnelChanged)
    Q_PROPERTY(QString appLockSubtitle READ appLockSubtitle NOTIFY lockChanged)
    Q_PROPERTY(int themeMode READ themeMode NOTIFY themeChanged)
    Q_PROPERTY(QString themeLabel READ themeLabel NOTIFY themeChanged)
    Q_PROPERTY(QString chosenLanguage READ chosenLanguage NOTIFY localeChanged)
    Q_PROPERTY(QString languageLabel READ languageLabel NOTIFY localeChanged)
    Q_PROPERTY(QVariantList languageRows READ languageRows CONSTANT)
    Q_PROPERTY(QString versionText READ versionText CONSTANT)
    Q_PROPERTY(QString updateSubtitle READ updateSubtitle NOTIFY updatesChanged)
    Q_PROPERTY(bool updateChecking READ updateChecking NOTIFY updatesChanged)
    Q_PROPERTY(bool updateDownloadable READ updateDownloadable NOTIFY updatesChanged)
    // A newer build is known but neither its address nor the download page may be opened: the row
    // takes no tap.
    Q_PROPERTY(bool updateRefused READ updateRefused NOTIFY updatesChanged)

public:
    explicit AppSettingsScreenModel(QObject *parent = nullptr);
    ~AppSettingsScreenModel() override;

    TunnelProvider *tunnel() const { return tunnel_; }
    void setTunnel(TunnelProvider *tunnel);
    LockProvider *lock() const { return lock_; }
    void setLock(LockProvider *lock);
    ThemeProvider *theme() const { return theme_; }
    void setTheme(ThemeProvider *theme);
    LocaleProvider *locale() const { return locale_; }
    void setLocale(LocaleProvider *locale);
    UpdateProvider *updates() const { return updates_; }
    void setUpdates(UpdateProvider *updates);
    AccountProvider *account() const { return account_; }
    void setAccount(AccountProvider *account);
    QString languageCode() const { return languageCode_; }
    void setLanguageCode(const QString &code);

    bool desktopVpnEnabled() const;
    bool autoConnect() const;
    bool autostart() const;
    QString autostartError() const;
    bool killSwitch() const;
    bool systemKillSwitch() const;
    QString fingerprintOverride() const;
    QString fingerprintSubtitle() const;
    // value and label of each fingerprint choice, in order.
    QVariantList fingerprintRows() const;
    bool fingerprintBusy() const { return fingerprintBusy_; }
    QString appLockSubtitle() const;
    int themeMode() const;
    QString themeLabel() const;
    QString chosenLanguage() const;
    QString languageLabel() const;
    // code and own name of each interface language, in picker order.
    QVariantList languageRows() const;
    QString versionText() const;
    QString updateSubtitle() const;
    bool updateChecking() const;
    bool updateDownloadable() const;
    bool updateRefused() const;

    Q_INVOKABLE void setDesktopVpnEnabled(bool enabled);
    Q_INVOKABLE void setAutoConnect(bool enabled);
    Q_INVOKABLE void setAutostart(bool enabled);
    Q_INVOKABLE void setKillSwitch(bool enabled);
    Q_INVOKABLE void setSystemKillSwitch(bool enabled);
    // Stores the override, then says fingerprintStored so that the picker closes.
    Q_INVOKABLE void chooseFingerprint(const QString &value);
    Q_INVOKABLE void chooseTheme(int mode);
    // "" follows the system.
    Q_INVOKABLE void chooseLanguage(const QString &code);
    // Checks for an update while none is known, else opens the download of the known one.
    Q_INVOKABLE void tapUpdate();

    // "" (no override) first, then the browsers' fingerprints.
    static const QStringList &fingerprintChoices();
    static QString fingerprintLabel(const QString &value, const AppLocalizations &texts);
    // The application version: what follows the last "/" of the user agent.
    static QString versionFrom(const QString &userAgent);
    static QString updateSubtitleFor(UpdateProvider::UpdateCheckState state,
                                     const std::optional<UpdateInfo> &latest, const AppLocalizations &texts);
    static QString themeLabelFor(ThemeProvider::Mode mode, const AppLocalizations &texts);

signals:
    void tunnelChanged();
    void lockChanged();
    void themeChanged();
    void localeChanged();
    void updatesChanged();
    void accountChanged();
    void textsChanged();
    void fingerprintStored();

private:
    QCoro::Task<> storeFingerprint(QString value);

    QPointer<TunnelProvider> tunnel_;
    QPointer<LockProvider> lock_;
    QPointer<ThemeProvider> theme_;
    QPointer<LocaleProvider> locale_;
    QPointer<UpdateProvider> updates_;
    QPointer<AccountProvider> account_;
    QString languageCode_;
    QMetaObject::Connection tunnelWatch_, lockWatch_, themeWatch_, localeWatch_, updatesWatch_;
    bool fingerprintBusy_ = false;
};
