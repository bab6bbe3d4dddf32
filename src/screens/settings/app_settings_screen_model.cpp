/*
 * Backs the app settings screen: each group of rows reads one provider object (tunnel, lock,
 * theme, locale, updates) and is refreshed by a signal of its own. The getters fall back to a
 * default while their provider is not set. Setters hand the new value to the provider and emit
 * nothing themselves, apart from the fingerprint choice, which also shows a busy state. The update
 * row combines the update provider with the account's web origin and the language code to find the
 * address it opens.
 */
#include "screens/settings/app_settings_screen_model.h"

#include "platform/url_opener.h"
#include "screens/common/screen_texts.h"
#include "screens/common/setting_store.h"
#include "screens/common/update_target.h"
#include "services/http/user_agent.h"

#include <QUrl>

namespace {

// The row goes on showing the object's value.
QCoro::Task<> storeDetached(QCoro::Task<> task)
{
    return storeSettingDetached(std::move(task), "settings");
}

// Points one row group at its object and follows that object's notifications.
template <typename Provider>
void follow(AppSettingsScreenModel *model, QPointer<Provider> &slot, Provider *provider,
            QMetaObject::Connection &watch, void (AppSettingsScreenModel::*notify)())
{
    if (slot == provider) return;
    // The old object must stop notifying before the slot is changed. The notification at the end
    // is sent for a null provider too, so that the rows fall back to their defaults.
    QObject::disconnect(watch);
    slot = provider;
    if (provider) watch = QObject::connect(provider, &Provider::changed, model, notify);
    (model->*notify)();
}

} // namespace

AppSettingsScreenModel::AppSettingsScreenModel(QObject *parent) : QObject(parent)
{
    // Labels and subtitles are translated on each read, so the groups that show them are announced
    // again. The language names come from LocaleProvider, not from the catalogue, and
    // localeChanged is not emitted here.
    followCatalogue(this, [this] {
        emit textsChanged();
        emit tunnelChanged();
        emit lockChanged();
        emit themeChanged();
        emit updatesChanged();
    });
}

AppSettingsScreenModel::~AppSettingsScreenModel() = default;

void AppSettingsScreenModel::setTunnel(TunnelProvider *tunnel)
{
    follow(this, tunnel_, tunnel, tunnelWatch_, &AppSettingsScreenModel::tunnelChanged);
}

void AppSettingsScreenModel::setLock(LockProvider *lock)
{
    follow(this, lock_, lock, lockWatch_, &AppSettingsScreenModel::lockChanged);
}

void AppSettingsScreenModel::setTheme(ThemeProvider *theme)
{
    follow(this, theme_, theme, themeWatch_, &AppSettingsScreenModel::themeChanged);
}

void AppSettingsScreenModel::setLocale(LocaleProvider *locale)
{
    follow(this, locale_, locale, localeWatch_, &AppSettingsScreenModel::localeChanged);
}

void AppSettingsScreenModel::setUpdates(UpdateProvider *updates)
{
    follow(this, updates_, updates, updatesWatch_, &AppSettingsScreenModel::updatesChanged);
}

void AppSettingsScreenModel::setAccount(AccountProvider *account)
{
    // Only the pointer is kept and the account's own signals are not followed; its web origin is
    // read at the moment the update address is built.
    if (account_ == account) return;
    account_ = account;
    emit accountChanged();
}

void AppSettingsScreenModel::setLanguageCode(const QString &code)
{
    if (languageCode_ == code) return;
    languageCode_ = code;
    // Shares the account's signal because the code, like the web origin, goes into the update
    // address.
    emit accountChanged();
}

// This getter and the tunnel getters after it report "off" or an empty text while no tunnel is
// set.
bool AppSettingsScreenModel::desktopVpnEnabled() const
{
    return tunnel_ && tunnel_->desktopVpnEnabled();
}
bool AppSettingsScreenModel::autoConnect() const
{
    return tunnel_ && tunnel_->autoConnect();
}
bool AppSettingsScreenModel::autostart() const
{
    return tunnel_ && tunnel_->autostart();
}
QString AppSettingsScreenModel::autostartError() const
{
    return tunnel_ ? tunnel_->autostartError() : QString();
}
bool AppSettingsScreenModel::killSwitch() const
{
    return tunnel_ && tunnel_->killSwitch();
}
bool AppSettingsScreenModel::systemKillSwitch() const
{
    return tunnel_ && tunnel_->systemKillSwitch();
}

QString AppSettingsScreenModel::fingerprintOverride() const
{
    return tunnel_ ? tunnel_->tlsFingerprintOverride() : QString();
}

QString AppSettingsScreenModel::fingerprintSubtitle() const
{
    return fingerprintLabel(fingerprintOverride(), screenCatalogue());
}

QVariantList AppSettingsScreenModel::fingerprintRows() const
{
    const AppLocalizations texts = screenCatalogue();
    QVariantList rows;
    for (const QString &value : fingerprintChoices())
        rows.append(QVariantMap{{QStringLiteral("value"), value},
                                {QStringLiteral("label"), fingerprintLabel(value, texts)}});
    return rows;
}

QString AppSettingsScreenModel::appLockSubtitle() const
{
    const AppLocalizations texts = screenCatalogue();
    // The && binds tighter than the ?:, so a missing lock object and a lock without a PIN both
    // give the description.
    return lock_ && lock_->hasPin() ? texts.lockAppLockOn() : texts.lockAppLockDesc();
}

int AppSettingsScreenModel::themeMode() const
{
    // No theme object counts as the System mode, and themeLabel() builds on the same fallback.
    return static_cast<int>(theme_ ? theme_->mode() : ThemeProvider::Mode::System);
}

QString AppSettingsScreenModel::themeLabel() const
{
    return themeLabelFor(static_cast<ThemeProvider::Mode>(themeMode()), screenCatalogue());
}

QString AppSettingsScreenModel::chosenLanguage() const
{
    return locale_ ? locale_->localeCode() : QString();
}

QString AppSettingsScreenModel::languageLabel() const
{
    // Without a locale object this shows the name LocaleProvider gives to "no language chosen".
    return locale_ ? locale_->currentDisplayName() : LocaleProvider::displayName(std::nullopt);
}

QVariantList AppSettingsScreenModel::languageRows() const
{
    QVariantList rows;
    for (const QString &code : LocaleProvider::languages())
        rows.append(QVariantMap{{QStringLiteral("code"), code},
                                {QStringLiteral("label"), LocaleProvider::displayName(code)}});
    return rows;
}

QString AppSettingsScreenModel::versionText() const
{
    return versionFrom(UserAgent::value());
}

QString AppSettingsScreenModel::updateSubtitle() const
{
    if (!updates_) return QString();
    return updateSubtitleFor(updates_->state(), updates_->latest(), screenCatalogue());
}

bool AppSettingsScreenModel::updateChecking() const
{
    return updates_ && updates_->state() == UpdateProvider::UpdateCheckState::checking;
}

bool AppSettingsScreenModel::updateDownloadable() const
{
    // The three conditions are a known update, an address that may be opened, and a state of idle
    // or available. While a check runs, or after it ended in upToDate or error, the download is
    // not offered even if an update is known.
    if (!updates_ || !updates_->latest() || updateRefused()) return false;
    const auto state = updates_->state();
    return state == UpdateProvider::UpdateCheckState::idle ||
           state == UpdateProvider::UpdateCheckState::available;
}

bool AppSettingsScreenModel::updateRefused() const
{
    if (!updates_) return false;
    const std::optional<UpdateInfo> latest = updates_->latest();
    // Builds the address from the same inputs as tapUpdate(), so the one judged here is the one
    // that would be opened. Keep both calls alike. No known update means nothing is refused.
    return latest && !UrlOpener::mayOpen(updateTarget(*latest, account_ ? account_->webOrigin() : QString(),
                                                       languageCode_));
}

void AppSettingsScreenModel::setDesktopVpnEnabled(bool enabled)
{
    if (tunnel_) tunnel_->setDesktopVpnEnabled(enabled);
}

void AppSettingsScreenModel::setAutoConnect(bool enabled)
{
    if (tunnel_) storeDetached(tunnel_->setAutoConnect(enabled));
}

void AppSettingsScreenModel::setAutostart(bool enabled)
{
    // A refusal by the core puts the old value back inside the tunnel object.
    if (tunnel_) storeDetached(tunnel_->setAutostart(enabled));
}

void AppSettingsScreenModel::setKillSwitch(bool enabled)
{
    if (tunnel_) storeDetached(tunnel_->setKillSwitch(enabled));
}

void AppSettingsScreenModel::setSystemKillSwitch(bool enabled)
{
    if (tunnel_) storeDetached(tunnel_->setSystemKillSwitch(enabled));
}

void AppSettingsScreenModel::chooseFingerprint(const QString &value)
{
    // One store at a time: a choice made while another is being stored is dropped, not queued.
    if (!tunnel_ || fingerprintBusy_) return;
    storeFingerprint(value);
}

QCoro::Task<> AppSettingsScreenModel::storeFingerprint(QString value)
{
    // The object may be destroyed while the store is awaited, and a coroutine does not keep its
    // object alive. After the wait, self has to be checked before a member is touched.
    QPointer<AppSettingsScreenModel> self(this);
    // Set before the wait, since this flag is what makes chooseFingerprint() turn away a second
    // call.
    fingerprintBusy_ = true;
    emit tunnelChanged();
    // Relies on chooseFingerprint() having checked that tunnel_ is set.
    auto store = storeDetached(tunnel_->setTlsFingerprintOverride(value));
    co_await store;
    if (!self) co_return;
    fingerprintBusy_ = false;
    emit tunnelChanged();
    // Comes after the busy flag is down, so a handler may choose again at once.
    emit fingerprintStored();
}

void AppSettingsScreenModel::chooseTheme(int mode)
{
    // The number comes from outside and is checked before the cast. The upper bound relies on Dark
    // being the last mode; one added after it would be refused until the bound is moved.
    if (!theme_ || mode < 0 || mode > static_cast<int>(ThemeProvider::Mode::Dark)) return;
    theme_->setMode(static_cast<ThemeProvider::Mode>(mode));
}

void AppSettingsScreenModel::chooseLanguage(const QString &code)
{
    if (!locale_) return;
    // An empty code stands for "no language of its own" and is passed on as an absent value, not
    // as an empty string.
    locale_->setLocale(code.isEmpty() ? std::nullopt : std::optional<QString>(code));
}

void AppSettingsScreenModel::tapUpdate()
{
    if (!updates_) return;
    const std::optional<UpdateInfo> latest = updates_->latest();
    // The row has two uses: with no known update a tap starts a check, and with one it opens the
    // update's address.
    if (!latest) {
        updates_->checkNow(); // never fails; the row follows the state it reports
        return;
    }
    // Checked again at the tap, so a refused address is not opened even if the row was still
    // tappable.
    if (updateRefused()) return;
    // StrictMode makes a malformed address an invalid QUrl, where the default mode would try to
    // correct it.
    UrlOpener::instance().open(
        QUrl(updateTarget(*latest, account_ ? account_->webOrigin() : QString(), languageCode_), QUrl::StrictMode));
}

const QStringList &AppSettingsScreenModel::fingerprintChoices()
{
    // The picker lists the values in this order. The first, empty one means no override and is
    // labelled as automatic; the others are shown exactly as they are stored.
    static const QStringList choices{
        QString(),
        QStringLiteral("chrome_auto"),
        QStringLiteral("chrome_120"),
        QStringLiteral("chrome_115"),
        QStringLiteral("chrome_102"),
        QStringLiteral("firefox_auto"),
        QStringLiteral("firefox_120"),
        QStringLiteral("firefox_105"),
        QStringLiteral("safari_auto"),
        QStringLiteral("safari_16"),
        QStringLiteral("ios_auto"),
        QStringLiteral("ios_14"),
        QStringLiteral("edge_auto"),
        QStringLiteral("edge_106"),
    };
    return choices;
}

QString AppSettingsScreenModel::fingerprintLabel(const QString &value, const AppLocalizations &texts)
{
    return value.isEmpty() ? texts.fingerprintOverrideAuto() : value;
}

QString AppSettingsScreenModel::versionFrom(const QString &userAgent)
{
    // Takes what follows the last slash: in "App/1.4.2" the slash is at index 3, so the text from
    // index 4 is "1.4.2". Without a slash lastIndexOf gives -1 and the whole text is returned.
    return userAgent.mid(userAgent.lastIndexOf(u'/') + 1);
}

QString AppSettingsScreenModel::updateSubtitleFor(UpdateProvider::UpdateCheckState state,
                                                  const std::optional<UpdateInfo> &latest,
                                                  const AppLocalizations &texts)
{
    using State = UpdateProvider::UpdateCheckState;
    switch (state) {
    case State::checking:
        // Empty during a check, even when an update is already known.
        return QString();
    case State::upToDate:
        return texts.updateUpToDate();
    case State::error:
        return texts.updateCheckFailed();
    // Both states depend on whether an update is known: idle with one still shows its title, and
    // available without one shows nothing.
    case State::idle:
    case State::available:
        break;
    }
    return latest ? updateTitle(latest->version, texts) : QString();
}

QString AppSettingsScreenModel::themeLabelFor(ThemeProvider::Mode mode, const AppLocalizations &texts)
{
    switch (mode) {
    case ThemeProvider::Mode::Light:
        return texts.themeLight();
    case ThemeProvider::Mode::Dark:
        return texts.themeDark();
    // Leaves the switch so that System shares the final return with a value that matches no case.
    case ThemeProvider::Mode::System:
        break;
    }
    return texts.themeAuto();
}
