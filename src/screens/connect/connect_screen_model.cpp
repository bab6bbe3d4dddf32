/*
 * Turns what the tunnel, the account and the text catalogue report into the strings and tones of
 * the connect screen. A change in one of them runs rebuild(), which renews the cached card and
 * location label, takes a snapshot with current() and compares it with shown_ to decide which
 * signals go out. The one-shot ticker is a second path: while connected, tick() announces only
 * uptime and traffic and arms itself again. In the other direction, powerTapped() and
 * importScanned() start coroutines on the tunnel that nobody awaits.
 */
#include "screens/connect/connect_screen_model.h"

#include "platform/clock.h"
#include "screens/connect/config_uri.h"
#include "screens/common/screen_texts.h"
#include "screens/connect/connection_status_bar_model.h"

#include <QClipboard>
#include <QGuiApplication>

namespace {

const QString dash = QStringLiteral("—");
const QString dot = QStringLiteral(" · ");

QString hostOf(const QString &server)
{
    const qsizetype colon = server.indexOf(u':');
    return colon < 0 ? server : server.left(colon);
}

} // namespace

TrustCard TrustCard::make(const TunnelConfig &config,
                          const std::optional<AccountProvider::LocationPath> &location,
                          std::optional<int> latencyMs, const QString &coreTransport,
                          const AppLocalizations &texts)
{
    TrustCard card;
    const QString code = location ? location->country.code : QString();
    card.exit = code.isEmpty() ? hostOf(config.server) : code + dot + hostOf(config.server);
    card.city = location ? location->city.name : QString();
    // The transport the core reports wins; the configured one stands in until there is a report.
    card.protocol = (coreTransport.isEmpty() ? config.transport : coreTransport) + dot + texts.adaptive();
    // No value yet shows "…", zero or below shows "---", and a positive one shows its number: 199
    // is still "good", 200 already "warning".
    if (!latencyMs) {
        card.ping = QStringLiteral("…");
        card.pingTone = QStringLiteral("muted");
    } else if (*latencyMs > 0) {
        card.ping = QString::number(*latencyMs) + u' ' + texts.unitMs();
        card.pingTone = *latencyMs < 200 ? QStringLiteral("good") : QStringLiteral("warning");
    } else {
        card.ping = QStringLiteral("---");
        card.pingTone = QStringLiteral("error");
    }
    const bool kept = location && location->server.trafficLogEnabled;
    card.logs = kept ? texts.cnLogsOn() : texts.cnLogsOff();
    card.logsTone = kept ? QStringLiteral("error") : QStringLiteral("good");
    return card;
}

ConnectScreenModel::ConnectScreenModel(QObject *parent) : QObject(parent)
{
    // One-shot, because scheduleTick() works out each delay afresh, so a late tick does not shift
    // the ones after it.
    ticker_.setSingleShot(true);
    // A coarse timer may fire early by a few percent, more than the 5 ms margin in scheduleTick(),
    // and the tick would then show the old second again.
    ticker_.setTimerType(Qt::PreciseTimer);
    connect(&ticker_, &QTimer::timeout, this, &ConnectScreenModel::tick);
    // Shown keeps the state as a number, which a new language does not change. Comparing alone
    // would leave stateText in the old language, so the card and state groups are forced.
    followCatalogue(this, [this] { rebuild(true); });
}

ConnectScreenModel::~ConnectScreenModel() = default;

void ConnectScreenModel::setTunnel(TunnelProvider *tunnel)
{
    if (tunnel_ == tunnel) return;
    // Otherwise the former tunnel would go on triggering rebuild(). On the first call the handle
    // is empty and this does nothing.
    disconnect(tunnelWatch_);
    tunnel_ = tunnel;
    if (tunnel_)
        tunnelWatch_ = connect(tunnel_, &TunnelProvider::changed, this, [this] { rebuild(); });
    emit changed();
    rebuild();
}

void ConnectScreenModel::setAccount(AccountProvider *account)
{
    if (account_ == account) return;
    disconnect(accountWatch_);
    account_ = account;
    if (account_)
        accountWatch_ = connect(account_, &AccountProvider::changed, this, [this] { rebuild(); });
    emit changed();
    rebuild();
}

// The card and the label come from the fields, the rest live from the providers, so rebuild() has
// to renew both fields before it calls this. Uptime, up and down are joined into one string so
// that one comparison covers their group.
ConnectScreenModel::Shown ConnectScreenModel::current() const
{
    return {card_,       locationLabel_, state(),
            errorLine(), storeLine(),    uptimeText() + u'\n' + upText() + u'\n' + downText(),
            signedIn()};
}

void ConnectScreenModel::rebuild(bool all)
{
    const AppLocalizations texts = screenCatalogue();
    const std::optional<TunnelConfig> selected = tunnel_ ? tunnel_->selectedConfig() : std::nullopt;
    if (selected) {
        std::optional<AccountProvider::LocationPath> location;
        if (account_) location = account_->lookupLocationPathByHost(selected->server);
        const QMap<int, int> latencies = tunnel_->latencies();
        // A missing entry must stay distinct from a stored 0: the first shows "…", the second
        // "---".
        const auto found = latencies.constFind(tunnel_->selectedIndex());
        const std::optional<int> latency =
            found == latencies.constEnd() ? std::nullopt : std::optional<int>(*found);
        const QString transport = tunnel_->stats() ? tunnel_->stats()->transport : QString();
        card_ = TrustCard::make(*selected, location, latency, transport, texts);
        locationLabel_ = locationChipLabel(true, location ? location->country.code : QString(),
                                           location ? location->city.name : QString(), selected->sni, texts);
    } else {
        card_.reset();
        locationLabel_ = locationChipLabel(false, {}, {}, {}, texts);
    }

    // The ticker runs exactly while connected.
    const bool connected = tunnel_ && tunnel_->state() == TunnelState::connected;
    // A running ticker is left alone: a restart at each report from the tunnel would push the next
    // tick back every time.
    if (connected && !ticker_.isActive()) scheduleTick();
    if (!connected && ticker_.isActive()) ticker_.stop();

    const Shown next = current();
    // Stored before any signal goes out, so that a slot which leads back into rebuild() compares
    // with the new values.
    const Shown before = std::exchange(shown_, next);
    if (all || next.card != before.card || next.locationLabel != before.locationLabel) emit cardChanged();
    const bool stateMoved = all || next.state != before.state || next.errorLine != before.errorLine ||
                            next.storeLine != before.storeLine;
    if (stateMoved) emit stateChanged();
    if (next.signedIn != before.signedIn) emit changed();
    // New statistics alone wait for the next tick; a change of state shows its figures (or the dashes) at once.
    if (stateMoved && next.traffic != before.traffic)
        emit trafficChanged();
    else
        shown_.traffic = before.traffic;
}

void ConnectScreenModel::tick()
{
    // Read afresh, since the uptime moves with the clock alone and no provider signal reports it.
    const QString traffic = current().traffic;
    if (traffic != shown_.traffic) {
        shown_.traffic = traffic;
        emit trafficChanged();
    }
    if (tunnel_ && tunnel_->state() == TunnelState::connected) scheduleTick();
}

// Just after the uptime's next whole second, so that each tick shows a new second.
void ConnectScreenModel::scheduleTick()
{
    qint64 delay = 1000;
    if (tunnel_ && tunnel_->connectedSince()) {
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 Clock::instance().now() - *tunnel_->connectedSince())
                                 .count();
        // At 3400 ms elapsed the delay is 1000 - 400 + 5 = 605, so the tick falls at 4005 ms,
        // inside the new second. A start time ahead of the clock counts as 0 and gives 1005.
        delay = 1000 - (std::max<qint64>(0, elapsed) % 1000) + 5;
    }
    ticker_.start(int(delay));
}

int ConnectScreenModel::state() const
{
    return int(tunnel_ ? tunnel_->state() : TunnelState::disconnected);
}

QString ConnectScreenModel::stateText() const
{
    return tunnelStateText(TunnelState(state()), screenCatalogue());
}

QString ConnectScreenModel::stateTone() const
{
    switch (TunnelState(state())) {
    case TunnelState::connecting:
    case TunnelState::disconnecting:
        return QStringLiteral("warning");
    case TunnelState::connected:
        return QStringLiteral("good");
    case TunnelState::error:
        return QStringLiteral("error");
    default:
        return QStringLiteral("muted");
    }
}

QString ConnectScreenModel::errorLine() const
{
    return tunnel_ ? tunnelErrorLine(*tunnel_, screenCatalogue()) : QString();
}

QString ConnectScreenModel::storeLine() const
{
    return tunnel_ && tunnel_->savedConfigsUnread() ? screenCatalogue().cnSavedServersUnread() : QString();
}

QString ConnectScreenModel::formatUptime(std::optional<std::chrono::seconds> elapsed)
{
    if (!elapsed) return QStringLiteral("--:--:--");
    const qint64 total = std::max<qint64>(0, elapsed->count());
    const auto two = [](qint64 n) { return QString::number(n).rightJustified(2, u'0'); };
    // 90061 seconds give "25:01:01": 90061 / 3600 = 25, 1501 % 60 = 1 and 90061 % 60 = 1. Padding
    // only widens, so 100 hours show three digits.
    return two(total / 3600) + u':' + two(total / 60 % 60) + u':' + two(total % 60);
}

QString ConnectScreenModel::uptimeText() const
{
    // A start time alone is not enough: outside the connected state the dashes show even if the
    // tunnel still has one.
    if (!tunnel_ || tunnel_->state() != TunnelState::connected || !tunnel_->connectedSince())
        return formatUptime(std::nullopt);
    return formatUptime(std::chrono::duration_cast<std::chrono::seconds>(Clock::instance().now() -
                                                                         *tunnel_->connectedSince()));
}

QString ConnectScreenModel::upText() const
{
    if (!tunnel_ || tunnel_->state() != TunnelState::connected || !tunnel_->stats()) return dash;
    return tunnel_->stats()->formattedUp();
}

QString ConnectScreenModel::downText() const
{
    if (!tunnel_ || tunnel_->state() != TunnelState::connected || !tunnel_->stats()) return dash;
    return tunnel_->stats()->formattedDown();
}

bool ConnectScreenModel::signedIn() const
{
    return account_ && account_->signedIn();
}

// "de" with "Berlin" gives the automatic text, "DE" and "Berlin", joined by dots. Without a
// country the city is ignored and the sni stands in.
QString ConnectScreenModel::locationChipLabel(bool selected, const QString &countryCode, const QString &city,
                                              const QString &sni, const AppLocalizations &texts)
{
    if (!selected) return texts.cnChooseLocation();
    if (countryCode.isEmpty()) return texts.rtAuto() + dot + sni;
    if (!city.isEmpty()) return texts.rtAuto() + dot + countryCode.toUpper() + dot + city;
    return texts.rtAuto() + dot + countryCode.toUpper();
}

namespace {
// The pointer is copied into the coroutine's frame, so it does not depend on the model while
// suspended. Exceptions stop here because no caller awaits the task.
QCoro::Task<> toggleDetached(QPointer<TunnelProvider> tunnel)
{
    try {
        co_await tunnel->toggle();
    } catch (...) {
        // Failures end in the tunnel's error state, which the screen shows.
    }
}
} // namespace

void ConnectScreenModel::powerTapped()
{
    // A tunnel up or coming up is stopped whatever is selected; only a tap that would connect needs a server.
    const TunnelState state = tunnel_ ? tunnel_->state() : TunnelState::disconnected;
    if (tunnel_ && (state == TunnelState::connected || state == TunnelState::connecting || tunnel_->selectedConfig())) {
        toggleDetached(tunnel_);
    } else {
        emit openRoutes();
    }
}

void ConnectScreenModel::copyError()
{
    if (!tunnel_) return;
    // The text is copied as the tunnel holds it, not as errorLine() words it: a code such as
    // "no_network_permission" stays a code.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        app->clipboard()->setText(tunnel_->lastErrorText());
    emit message(screenCatalogue().referralCopied());
}

void ConnectScreenModel::importScanned(const QString &text)
{
    runImport(text);
}

QCoro::Task<> ConnectScreenModel::runImport(QString text)
{
    // The model can be deleted while addConfig() is pending, so after the await this pointer is
    // checked before any member is touched.
    QPointer<ConnectScreenModel> self(this);
    const ConfigUriResult parsed = parseConfigUri(text);
    const AppLocalizations texts = screenCatalogue();
    if (parsed.outcome == ConfigUriResult::Outcome::WrongScheme) {
        emit message(texts.scanQrInvalid());
        co_return;
    }
    if (parsed.outcome == ConfigUriResult::Outcome::Malformed) {
        emit message(texts.scanQrInvalid() + QStringLiteral(": ") + parsed.problem);
        co_return;
    }
    if (!tunnel_) co_return;
    QPointer<TunnelProvider> tunnel = tunnel_;
    importing_ = true;
    emit changed();
    QString failure;
    try {
        QCoro::Task<> adding = tunnel->addConfig(*parsed.config);
        co_await adding;
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
        // An empty failure means success further down, so an exception without a text needs words
        // of its own.
        if (failure.isEmpty()) failure = QStringLiteral("storage failed");
    } catch (...) {
        failure = QStringLiteral("storage failed");
    }
    if (!self) co_return;
    importing_ = false;
    emit changed();
    // Fetched again, since the language may have changed during the await.
    const AppLocalizations now = screenCatalogue();
    emit message(failure.isEmpty() ? now.scanQrSuccess()
                                   : now.scanQrInvalid() + QStringLiteral(": ") + failure);
}
