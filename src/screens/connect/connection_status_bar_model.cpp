/*
 * Puts the tunnel's state and last error into words for the status bar and the screen reader. The
 * free functions choose the texts, and the connect screen uses them too, so that all places agree.
 * ConnectionStatusBarModel keeps no copy and reads the tunnel in each getter, while
 * ConnectionAnnouncer remembers the last texts in heard_ and speaks only what differs from them.
 */
#include "screens/connect/connection_status_bar_model.h"

#include "screens/common/screen_texts.h"
#include "screens/common/notify_on_change.h"
#include "widgets/announcer.h"

QString tunnelErrorText(const QString &lastError, const AppLocalizations &texts)
{
    if (lastError == QLatin1String("no_network_permission")) return texts.noNetworkPermission();
    if (lastError == QLatin1String("biometric_required_canceled")) return texts.biometricRequiredCanceled();
    if (lastError == QLatin1String("biometric_required_unavailable")) return texts.biometricRequiredUnavailable();
    if (lastError.isEmpty()) return texts.error();
    return lastError;
}

QString tunnelStateText(TunnelState state, const AppLocalizations &texts)
{
    switch (state) {
    case TunnelState::disconnected:
        return texts.notConnected();
    case TunnelState::connecting:
        return texts.connecting();
    case TunnelState::connected:
        return texts.connected();
    case TunnelState::disconnecting:
        return texts.disconnecting();
    case TunnelState::error:
        return texts.error();
    }
    return {};
}

QString tunnelErrorLine(const TunnelProvider &tunnel, const AppLocalizations &texts)
{
    // Without this, a failure that has no text would read texts.error() twice: in the state line
    // and again below it.
    if (tunnel.lastErrorText().isEmpty()) return {};
    // A failed disconnect stays shown while the still-running tunnel reports itself connected.
    if (tunnel.state() != TunnelState::error && !tunnel.disconnectFailed()) return {};
    return tunnelErrorText(tunnel.lastErrorText(), texts);
}

ConnectionStatusBarModel::ConnectionStatusBarModel(QObject *parent) : QObject(parent)
{
    followCatalogue(this, [this] { emit changed(); });
}

void ConnectionStatusBarModel::setTunnel(TunnelProvider *tunnel)
{
    if (tunnel_ == tunnel) return;
    disconnect(watch_);
    tunnel_ = tunnel;
    // The list is built from the same getters that QML reads, so a new property of the bar belongs
    // in it as well.
    if (tunnel_)
        watch_ = notifyOnChange(tunnel_.data(), &TunnelProvider::changed, this,
                                [this] { return QStringList{kind(), text(), actionLabel()}; });
    emit changed();
}

QString ConnectionStatusBarModel::kind() const
{
    if (!tunnel_) return {};
    switch (tunnel_->state()) {
    case TunnelState::connecting:
        return QStringLiteral("connecting");
    case TunnelState::disconnecting:
        return QStringLiteral("disconnecting");
    case TunnelState::error:
        return QStringLiteral("error");
    default:
        return {};
    }
}

QString ConnectionStatusBarModel::text() const
{
    if (!tunnel_) return {};
    const AppLocalizations texts = screenCatalogue();
    switch (tunnel_->state()) {
    case TunnelState::connecting: {
        const auto selected = tunnel_->selectedConfig();
        // The label can be empty even with a configuration selected; the separator is then left
        // out with it.
        const QString label = selected ? TunnelProvider::configLabel(*selected) : QString();
        return label.isEmpty() ? texts.connecting() : texts.connecting() + QStringLiteral(" · ") + label;
    }
    case TunnelState::disconnecting:
        return texts.disconnecting();
    case TunnelState::error:
        return tunnelErrorText(tunnel_->lastErrorText(), texts);
    default:
        return {};
    }
}

QString ConnectionStatusBarModel::actionLabel() const
{
    if (!tunnel_) return {};
    const AppLocalizations texts = screenCatalogue();
    // These two states must stay the ones runAction() handles, or a label would show with no
    // action behind it.
    if (tunnel_->state() == TunnelState::connecting) return texts.cancel();
    if (tunnel_->state() == TunnelState::error) return texts.retry();
    return {};
}

namespace {
// Taken by value, so that the coroutine's frame owns the task until it ends. Nobody awaits the
// result, so an exception has to stop here.
QCoro::Task<> runDetached(QCoro::Task<> task)
{
    try {
        co_await task;
    } catch (...) {
        // The tunnel reports its own failures through its state.
    }
}
} // namespace

void ConnectionStatusBarModel::runAction()
{
    if (!tunnel_) return;
    // The state is read at the tap, not taken from the label last shown. disconnect() and
    // connect() are the tunnel's own operations here, not the QObject functions of the same name.
    if (tunnel_->state() == TunnelState::connecting) {
        runDetached(tunnel_->disconnect());
    } else if (tunnel_->state() == TunnelState::error) {
        runDetached(tunnel_->connect());
    }
}

// heard_ holds translated texts, so without a refresh the first report after a language change
// would be spoken as news.
ConnectionAnnouncer::ConnectionAnnouncer(QObject *parent) : QObject(parent)
{
    // The same state in another language is no change.
    followCatalogue(this, [this] { heard_ = current(); });
}

void ConnectionAnnouncer::setTunnel(TunnelProvider *tunnel)
{
    if (tunnel_ == tunnel) return;
    disconnect(watch_);
    tunnel_ = tunnel;
    heard_ = current();
    if (tunnel_) watch_ = connect(tunnel_.data(), &TunnelProvider::changed, this, &ConnectionAnnouncer::follow);
    emit tunnelChanged();
}

ConnectionAnnouncer::Heard ConnectionAnnouncer::current() const
{
    if (!tunnel_) return {};
    const AppLocalizations texts = screenCatalogue();
    return {tunnelStateText(tunnel_->state(), texts), tunnelErrorLine(*tunnel_, texts)};
}

void ConnectionAnnouncer::follow()
{
    const Heard next = current();
    if (next == heard_) return;
    Announcer *announcer = Announcer::current();
    // State first, then the reason: a connection that fails is heard as the error state followed
    // by its error text. A change in only one of the two speaks only that one.
    if (announcer && next.state != heard_.state) announcer->say(next.state);
    // The status bar over the other destinations shows the same error.
    if (announcer && next.error != heard_.error && !next.error.isEmpty()) announcer->say(next.error);
    // Stored even when there was no announcer, so a missed change is not spoken late. A cleared
    // error is stored as "" without a word, and the same error is therefore spoken again when it
    // returns.
    heard_ = next;
}
