/*
 * Works out the warning from the tunnel each time it is read and caches nothing; changed() tells
 * the view to read again, after a swap of the tunnel or a change the watch reports.
 */
#include "screens/connect/kill_switch_warning_banner_model.h"

#include "screens/common/notify_on_change.h"
#include "screens/common/screen_texts.h"
#include "screens/common/setting_store.h"

KillSwitchWarningBannerModel::KillSwitchWarningBannerModel(QObject *parent) : QObject(parent) {}

void KillSwitchWarningBannerModel::setTunnel(TunnelProvider *tunnel)
{
    if (tunnel_ == tunnel) return;
    // The old tunnel's watch goes before the pointer is replaced, or its changes would still reach
    // this object.
    disconnect(watch_);
    tunnel_ = tunnel;
    if (tunnel_)
        watch_ = notifyOnChange(tunnel_.data(), &TunnelProvider::changed, this,
                                [this] { return QStringList{kind(), errorText()}; });
    emit changed();
}

QString KillSwitchWarningBannerModel::kind() const
{
    if (!tunnel_) return {};
    // Tested first so that it wins in each tunnel state: unarmed with the tunnel down gives
    // "unarmed", not "blocking".
    if (tunnel_->killSwitchUnarmed()) return QStringLiteral("unarmed");
    const TunnelState state = tunnel_->state();
    if (tunnel_->killSwitch() && state != TunnelState::connected && state != TunnelState::connecting)
        return QStringLiteral("blocking");
    return {};
}

QString KillSwitchWarningBannerModel::errorText() const
{
    if (!tunnel_ || !tunnel_->stats()) return {};
    return tunnel_->stats()->killSwitchError;
}

void KillSwitchWarningBannerModel::disableKillSwitch()
{
    if (tunnel_) storeSettingDetached(tunnel_->setKillSwitch(false), "killswitch");
}
