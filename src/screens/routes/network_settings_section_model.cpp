/*
 * Puts the tunnel's DNS server and IPv6 switch on screen and sends the user's changes back to the
 * tunnel. The getters read the tunnel object at every call and keep no copy, so a row changes when
 * settingsChanged is emitted, not when a setter here is called. Custom DNS text is parsed before
 * it goes to the tunnel, and a refusal is remembered in customRefused_ until the field is cleared
 * or accepted. Stores are started without being awaited.
 */
#include "screens/routes/network_settings_section_model.h"

#include "screens/common/notify_on_change.h"
#include "screens/common/setting_store.h"
#include "screens/common/screen_texts.h"
#include "services/tunnel/dns_upstream.h"

#include <QHostAddress>

#include <tuple>

const QList<DnsPreset> &dnsPresets()
{
    // Labels are kept as member pointers, not as strings: the list is built once, and a stored
    // string would stay in the language of the first call.
    static const QList<DnsPreset> presets{
        {"cloudflare", "1.1.1.1:53", "Cloudflare", &AppLocalizations::dnsCloudflare, "speed"},
        {"google", "8.8.8.8:53", "Google", &AppLocalizations::dnsGoogle, "public"},
        {"quad9", "9.9.9.9:53", "Quad9", &AppLocalizations::dnsQuad9, "security"},
        {"adguard", "94.140.14.14:53", "AdGuard", &AppLocalizations::dnsAdguard, "block"},
    };
    return presets;
}

NetworkSettingsSectionModel::NetworkSettingsSectionModel(QObject *parent) : QObject(parent)
{
    // The preset labels and the DNS error are translated when they are read, so a new catalogue
    // has to announce both groups.
    followCatalogue(this, [this] {
        emit changed();
        emit settingsChanged();
    });
}

namespace {

// What the settings group shows; the tunnel also notifies with every statistics snapshot.
std::tuple<QString, QString, bool, bool> settingsShown(const NetworkSettingsSectionModel &model)
{
    // A property that notifies through settingsChanged and reads another tunnel value needs that
    // value here, or its change goes unnoticed. The short DNS label is derived from dnsUpstream
    // and needs no entry.
    return {model.dnsUpstream(), model.dnsError(), model.disableIPv6(), model.ipv6Locked()};
}

} // namespace

void NetworkSettingsSectionModel::setTunnel(TunnelProvider *tunnel)
{
    if (tunnel_ == tunnel) return;
    // Without this the previous tunnel would go on notifying this model.
    disconnect(watch_);
    tunnel_ = tunnel;
    if (tunnel_)
        watch_ = notifyOnChange(tunnel_.data(), &TunnelProvider::changed, this,
                                &NetworkSettingsSectionModel::settingsChanged,
                                [this] { return settingsShown(*this); });
    emit changed();
    emit settingsChanged();
}

QString NetworkSettingsSectionModel::dnsUpstream() const
{
    return tunnel_ ? tunnel_->dnsUpstream() : QString();
}

QString NetworkSettingsSectionModel::dnsError() const
{
    // Empty means that there is nothing to report, either because no tunnel is set or because the
    // tunnel holds no error.
    if (!tunnel_ || tunnel_->dnsUpstreamError().isEmpty()) return {};
    return screenCatalogue().dnsNotApplied(tunnel_->dnsUpstreamError());
}

QVariantList NetworkSettingsSectionModel::presets() const
{
    const AppLocalizations texts = screenCatalogue();
    QVariantList list;
    for (const DnsPreset &preset : dnsPresets()) {
        list.append(QVariantMap{{QStringLiteral("key"), QString::fromLatin1(preset.key)},
                                {QStringLiteral("address"), QString::fromLatin1(preset.address)},
                                {QStringLiteral("label"), (texts.*preset.pickerLabel)()},
                                {QStringLiteral("icon"), QString::fromLatin1(preset.icon)}});
    }
    return list;
}

bool NetworkSettingsSectionModel::disableIPv6() const
{
    return tunnel_ && tunnel_->disableIPv6();
}

// The IPv6 switch is locked while connecting as well as when connected; every other state leaves
// it free.
bool NetworkSettingsSectionModel::lockedIn(TunnelState state)
{
    return state == TunnelState::connected || state == TunnelState::connecting;
}

bool NetworkSettingsSectionModel::ipv6Locked() const
{
    return tunnel_ && lockedIn(tunnel_->state());
}

QString NetworkSettingsSectionModel::shortLabel(const QString &upstream)
{
    for (const DnsPreset &preset : dnsPresets()) {
        if (upstream == QLatin1String(preset.address)) return QString::fromLatin1(preset.shortName);
    }
    if (!upstream.endsWith(QLatin1String(":53"))) return upstream;
    // Only a port comes off: "fd00::53" is one IPv6 address, and "fd00:" would name none.
    const QString host = upstream.chopped(3);
    if (!host.contains(u':')) return host;
    // Brackets alone are not enough, what they hold must parse as IPv6: "[fd00::1]:53" becomes
    // "[fd00::1]". The size check makes sure that something stands between them.
    const bool bracketed = host.size() > 2 && host.startsWith(u'[') && host.endsWith(u']') &&
                           QHostAddress(host.mid(1, host.size() - 2)).protocol() == QAbstractSocket::IPv6Protocol;
    return bracketed ? host : upstream;
}

QString NetworkSettingsSectionModel::dnsLabel(const AppLocalizations &texts, const QString &address)
{
    for (const DnsPreset &preset : dnsPresets()) {
        if (address == QLatin1String(preset.address)) return (texts.*preset.pickerLabel)();
    }
    return address;
}

std::optional<QString> NetworkSettingsSectionModel::normaliseCustom(const QString &text)
{
    return dnsUpstreamFromText(text);
}

namespace {
QCoro::Task<> storeDetached(QCoro::Task<> task)
{
    return storeSettingDetached(std::move(task), "network");
}
} // namespace

void NetworkSettingsSectionModel::choosePreset(const QString &address)
{
    if (tunnel_) storeDetached(tunnel_->setDnsUpstream(address));
}

bool NetworkSettingsSectionModel::applyCustom(const QString &text)
{
    if (text.trimmed().isEmpty()) {
        clearCustomRefused();
        return true;
    }
    const std::optional<QString> upstream = normaliseCustom(text);
    if (!upstream) {
        // Refused here, before it is stored or shown: the core would refuse it too.
        if (!customRefused_) {
            // The signal marks a change of the flag, so a second refusal in a row emits nothing.
            customRefused_ = true;
            emit customRefusedChanged();
        }
        return false;
    }
    // An accepted text also ends an earlier refusal.
    clearCustomRefused();
    if (tunnel_) storeDetached(tunnel_->setDnsUpstream(*upstream));
    return true;
}

void NetworkSettingsSectionModel::clearCustomRefused()
{
    if (!customRefused_) return;
    customRefused_ = false;
    emit customRefusedChanged();
}

void NetworkSettingsSectionModel::setDisableIPv6(bool disabled)
{
    // The lock is checked here too, so a call that arrives while the tunnel is connecting changes
    // nothing.
    if (!tunnel_ || ipv6Locked()) return;
    storeDetached(tunnel_->setDisableIPv6(disabled));
}
