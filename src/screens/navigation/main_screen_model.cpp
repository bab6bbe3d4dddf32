/*
 * Keeps the selected destination and runs what follows from selecting or reaching one. A selection
 * changes the tab at once, but with a page view the arrival waits until that view reports the page
 * through pageBecameCurrent(). Separately, it hands the tunnel its translated texts when a tunnel
 * is set and again when the strings change.
 */
#include "screens/navigation/main_screen_model.h"

#include "services/tunnel/tunnel_provider.h"
#include "widgets/strings_object.h"

#include <QMetaObject>

MainScreenModel::MainScreenModel(QObject *parent) : QObject(parent)
{
    // The tunnel's texts follow the interface language.
    if (StringsObject *strings = StringsObject::current())
        connect(strings, &StringsObject::changed, this, &MainScreenModel::handTunnelTexts);
}

void MainScreenModel::setSupport(QObject *support)
{
    if (support == support_) return;
    support_ = support;
    emit supportChanged();
}

void MainScreenModel::setTunnel(TunnelProvider *tunnel)
{
    if (tunnel == tunnel_) return;
    tunnel_ = tunnel;
    emit tunnelChanged();
    // A tunnel set after the last language change would otherwise get no texts from here until the
    // next one.
    handTunnelTexts();
}

void MainScreenModel::selectTab(int index, bool pageViewShown)
{
    if (index < 0 || index >= destinationCount) return;
    // Selecting the current tab again emits no tabChanged but still animates or arrives, so
    // reselecting the account tab in the wide layout queues another refresh.
    if (index != tab_) {
        tab_ = index;
        emit tabChanged();
    }
    if (pageViewShown)
        emit animateToPage(index);
    else
        arrive(index);
}

void MainScreenModel::pageBecameCurrent(int page)
{
    if (page < 0 || page >= destinationCount) return;
    if (page != tab_) {
        tab_ = page;
        emit tabChanged();
    }
    arrive(page);
}

void MainScreenModel::arrive(int index)
{
    // Arriving at the account refreshes the unread count, without waiting for it.
    if (index == accountTab && support_)
        QMetaObject::invokeMethod(support_, "startRefresh", Qt::QueuedConnection);
    emit arrived(index);
}

void MainScreenModel::handTunnelTexts()
{
    StringsObject *strings = StringsObject::current();
    // Either side may still be absent; a later setTunnel() or language change tries again.
    if (!tunnel_ || !strings) return;
    tunnel_->setVpnNotificationTexts({
        {QStringLiteral("text_connecting"), strings->connecting()},
        {QStringLiteral("text_connected"), strings->connected()},
        {QStringLiteral("text_killswitch_off"), strings->killSwitchNotificationOff()},
        {QStringLiteral("text_killswitch_on"), strings->killSwitchNotificationOn()},
        {QStringLiteral("text_disconnect"), strings->disconnectLabel()},
    });
    tunnel_->setBiometricConnectReason(strings->biometricConnectReason());
}
