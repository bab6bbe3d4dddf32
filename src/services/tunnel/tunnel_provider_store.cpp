// TunnelProvider: configurations, selection, settings and latency probes.
#include "tunnel_provider.h"

#include "client_log.h"
#include "dns_upstream.h"
#include "task_timeout.h"

#include "platform/preferences.h"
#include "platform/secure_store.h"
#include "platform/timings.h"
#include "platform/worker_pool.h"
#include "services/core/naveth_bridge.h"
#include "services/core/probe_lane.h"
#include "util/bounded_json.h"

#include <build_config.h>

#include <QHash>
#include <QSet>

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace {

const QString kTag = QStringLiteral("[tunnel_provider] ");
const QString kDesktopVpn = QStringLiteral("desktop_vpn");
const QString kKillSwitch = QStringLiteral("kill_switch");
const QString kFingerprintOverride = QStringLiteral("tls_fingerprint_override");
const QString kDisableIPv6 = QStringLiteral("disable_ipv6");
const QString kSystemKillSwitch = QStringLiteral("system_kill_switch");
const QString kDnsUpstream = QStringLiteral("dns_upstream");
const QString kAutostart = QStringLiteral("autostart");
const QString kSavedConfigs = QStringLiteral("saved_configs");
const QString kActiveIndex = QStringLiteral("active_config_index");
const QString kFavorites = QStringLiteral("favorite_configs");
const QString kManaged = QStringLiteral("managed_config_keys");
const QString kAutoConnect = QStringLiteral("auto_connect");
const QString kDefaultDns = QStringLiteral("1.1.1.1:53");
const QString kConfigsUnread = QStringLiteral("stored configurations could not be read: ");

void written(bool ok, const QString &key)
{
    if (!ok) throw SettingNotStored("could not store preference " + key.toStdString());
}

// A stored setting of the wrong kind counts as missing rather than ending the load.
template <typename Read> auto readOpt(const QString &key, Read read) -> decltype(read(key))
{
    try {
        return read(key);
    } catch (const PreferencesTypeError &) {
        clientLog(kTag + QStringLiteral("ignoring unreadable setting ") + key);
        return std::nullopt;
    }
}

template <typename Read, typename T> T readOr(const QString &key, Read read, T fallback)
{
    return readOpt(key, read).value_or(fallback);
}

QStringList uniqueInOrder(const QStringList &list)
{
    QStringList out;
    for (const auto &entry : list) {
        if (!out.contains(entry)) out << entry;
    }
    return out;
}

// Each element on its own: one unreadable entry must not cost the others.
QList<TunnelConfig> decodeConfigs(const QString &text)
{
    QList<TunnelConfig> out;
    const auto parsed = boundedjson::tryParseDroppingDeep(text.toStdString());
    if (!parsed.is_array()) {
        clientLog(kTag + QStringLiteral("ignoring unreadable stored configurations"));
        return out;
    }
    for (size_t i = 0; i < parsed.size(); ++i) {
        try {
            if (!parsed[i].is_object()) throw std::runtime_error("not an object");
            out << TunnelConfig::fromMap(parsed[i]);
        } catch (const std::exception &e) {
            clientLog(kTag + QStringLiteral("skipping unreadable stored configuration ") +
                      QString::number(i) + QStringLiteral(": ") + QString::fromUtf8(e.what()));
        }
    }
    return out;
}

} // namespace

std::optional<TunnelConfig> TunnelProvider::selectedConfig() const
{
    if (selectedIndex_ < 0 || selectedIndex_ >= configs_.size()) return std::nullopt;
    return configs_[selectedIndex_];
}

QString TunnelProvider::configLabel(const TunnelConfig &config)
{
    const auto colon = config.server.indexOf(QLatin1Char(':'));
    return colon < 0 ? config.server : config.server.left(colon);
}

QCoro::Task<> TunnelProvider::loadConfig()
{
    auto getBool = [this](const QString &k) { return preferences_.getBool(k); };
    auto getString = [this](const QString &k) { return preferences_.getString(k); };
    auto getList = [this](const QString &k) { return preferences_.getStringList(k); };
    auto getInt = [this](const QString &k) { return preferences_.getInt(k); };

    const auto readSettings = [](TunnelProvider &t) {
        auto bools = [&t](const QString &k) { return t.preferences_.getBool(k); };
        auto texts = [&t](const QString &k) { return t.preferences_.getString(k); };
        t.desktopVpnEnabled_ = readOr(kDesktopVpn, bools, true);
        t.killSwitch_ = readOr(kKillSwitch, bools, false);
        t.tlsFingerprintOverride_ = readOr(kFingerprintOverride, texts, QString());
        t.disableIPv6_ = readOr(kDisableIPv6, bools, true);
        t.systemKillSwitch_ = readOr(kSystemKillSwitch, bools, false);
        // Kept by an earlier version that took any text: read in the core's form, or the default.
        t.dnsUpstream_ = dnsUpstreamFromText(readOr(kDnsUpstream, texts, kDefaultDns)).value_or(kDefaultDns);
    };
    readSettings(*this);
    autostart_ = readOr(kAutostart, getBool, false);
    // A file held at start (a virus scan) gave the defaults: the switches show what it holds once read.
    preferences_.whenReadAgain([self = QPointer<TunnelProvider>(this), readSettings] {
        if (!self) return;
        readSettings(*self);
        emit self->changed();
    });

    try {
        autostart_ = NavethBridge::isAutostartInstalled();
        emit changed();
    } catch (const std::exception &) {
        // The stored value stays.
    }

    QPointer<TunnelProvider> self(this);
    std::optional<QString> saved;
    try {
        saved = co_await secureStore_.read(kSavedConfigs);
    } catch (const std::exception &e) {
        if (!self) co_return;
        // Not the same as no list: nothing may be written over it until it has been read.
        savedConfigsUnread_ = true;
        const QString error = kConfigsUnread + QString::fromUtf8(e.what());
        clientLog(kTag + error);
        lastError_ = error;
        readStoredConfigsOnAnswer();
    }
    // The secret store may answer after the provider went (a window closed while it was slow).
    if (!self) co_return;
    if (!saved && !savedConfigsUnread_) {
        // An older copy in the preferences store moves into secure storage.
        if (auto older = readOpt(kSavedConfigs, getString)) {
            saved = older;
            try {
                co_await secureStore_.write(kSavedConfigs, *older);
                if (!self) co_return;
                preferences_.remove(kSavedConfigs);
            } catch (const std::exception &e) {
                if (!self) co_return;
                clientLog(kTag + QStringLiteral("could not move stored configurations: ") +
                          QString::fromUtf8(e.what()));
            }
        }
    }
    if (saved) {
        configs_ = decodeConfigs(*saved);
        storedText_ = *saved;
        storedConfigs_.reset();
    }

    favoriteServers_ = uniqueInOrder(readOr(kFavorites, getList, QStringList()));
    setManaged(uniqueInOrder(readOr(kManaged, getList, QStringList())));
    managedAtLoad_ = managedServers_;

    const QString oldServer = readOr(QStringLiteral("server"), getString, QString());
    if (configs_.isEmpty() && !oldServer.isEmpty() && !savedConfigsUnread_) {
        TunnelConfig migrated;
        migrated.server = oldServer;
        migrated.transport = QStringLiteral("tls");
        migrated.sni = readOr(QStringLiteral("sni"), getString, QString::fromUtf8(build::defaultSni));
        migrated.fingerprint = readOr(QStringLiteral("fingerprint"), getString, QStringLiteral("chrome"));
        migrated.userId = readOr(QStringLiteral("user_id"), getString, QString());
        migrated.psk = readOr(QStringLiteral("psk"), getString, QString());
        migrated.listen = readOr(QStringLiteral("listen"), getString, QStringLiteral("127.0.0.1:1080"));
        migrated.rotationThresholdKb = readOr(QStringLiteral("rotation_threshold_kb"), getInt, qint64(64));
        migrated.trafficProfile =
            readOr(QStringLiteral("traffic_profile"), getString, QStringLiteral("browsing"));
        configs_ << migrated;
        selectedIndex_ = 0; // stored with it, or the migrated configuration would load unselected
        try {
            co_await persist();
            if (!self) co_return;
            // The credentials leave the plain store; the old server key goes too, so a sign-out that
            // empties the list does not bring the old configuration back at the next start.
            preferences_.remove(QStringLiteral("user_id"));
            preferences_.remove(QStringLiteral("psk"));
            preferences_.remove(QStringLiteral("server"));
        } catch (const std::exception &e) {
            clientLog(kTag + QStringLiteral("could not store the migrated configuration: ") +
                      QString::fromUtf8(e.what()));
        }
        if (!self) co_return;
    }

    const auto storedIndex = readOpt(kActiveIndex, getInt);
    if (!storedIndex || *storedIndex >= configs_.size())
        selectedIndex_ = configs_.isEmpty() ? -1 : 0;
    else
        selectedIndex_ = *storedIndex < 0 ? -1 : int(*storedIndex);

    autoConnect_ = readOr(kAutoConnect, getBool, false);

    if (!preferences_.contains(kDnsUpstream)) {
        QString fromConfig;
        if (const auto selected = selectedConfig())
            fromConfig = selected->dnsUpstream;
        else if (!configs_.isEmpty())
            fromConfig = configs_.first().dnsUpstream;
        fromConfig = dnsUpstreamFromText(fromConfig).value_or(QString());
        if (!fromConfig.isEmpty() && fromConfig != kDefaultDns) {
            dnsUpstream_ = fromConfig;
            if (!preferences_.setString(kDnsUpstream, fromConfig))
                clientLog(kTag + QStringLiteral("could not store the DNS upstream"));
        }
    }

    sortByFavorites();
    emit changed();

    if (!observingLifecycle_) {
        observingLifecycle_ = true;
        QObject::connect(&lifecycle_, &AppLifecycle::stateChanged, this, &TunnelProvider::onLifecycle);
    }
    vpnStatusSubscribed_ = true; // a desktop host has no status stream; handlePlatformVpnStatus is its feed
    co_await adoptRunningTunnel();
    QTimer::singleShot(Timings::current().latencyProbeDelay, this, [this] { pingDetached(); });
    autoConnectPending_ = autoConnect_;
}

QCoro::Task<TunnelProvider::Recovery> TunnelProvider::recoverStoredConfigs()
{
    QPointer<TunnelProvider> self(this);
    std::optional<QString> text;
    try {
        text = co_await secureStore_.read(kSavedConfigs);
    } catch (const std::exception &e) {
        if (self)
            clientLog(kTag + QStringLiteral("stored configurations still unreadable, not written: ") +
                      QString::fromUtf8(e.what()));
        co_return Recovery::unreadable;
    }
    if (!self) co_return Recovery::unreadable;
    if (!savedConfigsUnread_) co_return Recovery::voided;
    savedConfigsUnread_ = false;
    QList<TunnelConfig> merged = text ? decodeConfigs(*text) : QList<TunnelConfig>();
    // Servers the account stopped delivering since the load go, as a merge would have removed them.
    const QSet<QString> managedAtLoad(managedAtLoad_.cbegin(), managedAtLoad_.cend());
    merged.removeIf([&](const TunnelConfig &c) {
        return managedAtLoad.contains(c.server) && !managedSet_.contains(c.server);
    });
    const auto selected = selectedConfig();
    QHash<QString, int> latencyByServer;
    for (auto it = latencies_.cbegin(); it != latencies_.cend(); ++it) {
        if (it.key() >= 0 && it.key() < configs_.size())
            latencyByServer.insert(configs_.at(it.key()).server, it.value());
    }
    const int storedCount = int(merged.size());
    // What memory holds is newer: it replaces a stored one of the same server, or is added.
    for (const TunnelConfig &config : std::as_const(configs_)) {
        const auto it = std::find_if(merged.begin(), merged.end(),
                                     [&](const TunnelConfig &c) { return c.server == config.server; });
        if (it != merged.end())
            *it = config;
        else
            merged << config;
    }
    configs_ = std::move(merged);
    if (selected) {
        const auto it = std::find_if(configs_.cbegin(), configs_.cend(),
                                     [&](const TunnelConfig &c) { return c.server == selected->server; });
        selectedIndex_ = int(it - configs_.cbegin());
    } else {
        std::optional<qint64> stored;
        try {
            stored = preferences_.getInt(kActiveIndex);
        } catch (const PreferencesTypeError &) {
        }
        selectedIndex_ = stored && *stored >= 0 && *stored < storedCount ? int(*stored)
                         : configs_.isEmpty()                          ? -1
                                                                       : 0;
    }
    // Another server or account selected: a tunnel asked for follows it.
    followSelection();

    latencies_.clear();
    for (int i = 0; i < configs_.size(); ++i) {
        const auto it = latencyByServer.constFind(configs_.at(i).server);
        if (it != latencyByServer.cend()) latencies_.insert(i, *it);
    }
    sortByFavorites();
    clientLog(kTag + QStringLiteral("stored configurations read again and merged"));
    co_return Recovery::merged;
}

void TunnelProvider::readStoredConfigsOnAnswer()
{
    secureStore_.whenAnswersAgain(this, kSavedConfigs, [this] { readStoredConfigsAgain(); });
}

QCoro::Task<> TunnelProvider::readStoredConfigsAgain()
{
    if (!savedConfigsUnread_) co_return; // a write or a reset has read or voided it meanwhile
    QPointer<TunnelProvider> self(this);
    auto recovering = recoverStoredConfigs();
    const Recovery recovered = co_await std::move(recovering);
    if (!self) co_return;
    if (recovered == Recovery::unreadable) {
        if (savedConfigsUnread_) readStoredConfigsOnAnswer();
        co_return;
    }
    if (lastError_ && lastError_->startsWith(kConfigsUnread)) lastError_.reset();
    emit changed();
    // The sign-out removed the list and its keys: storing memory's empty list would bring them back.
    if (recovered == Recovery::voided) co_return;
    // What memory gained while the list was unread is stored with it now.
    try {
        auto storing = persist();
        co_await std::move(storing);
        if (!self) co_return;
        written(preferences_.setStringList(kManaged, managedServers_), kManaged);
    } catch (const std::exception &e) {
        if (self)
            clientLog(kTag + QStringLiteral("could not store the configurations read again: ") +
                      QString::fromUtf8(e.what()));
    }
}

void TunnelProvider::setManaged(QStringList servers)
{
    managedSet_ = QSet<QString>(servers.cbegin(), servers.cend());
    managedServers_ = std::move(servers);
}

QString TunnelProvider::storedTextOf(const QList<TunnelConfig> &configs) const
{
    return storedConfigs_ && *storedConfigs_ == configs ? storedText_ : TunnelConfig::storedList(configs, storedText_);
}

QCoro::Task<> TunnelProvider::persist(std::optional<QString> prepared)
{
    QPointer<TunnelProvider> self(this);
    if (savedConfigsUnread_) {
        auto recover = recoverStoredConfigs();
        const Recovery recovered = co_await std::move(recover);
        if (recovered == Recovery::unreadable) co_return; // what memory holds lives for this run; the stored list stays
    }
    QList<TunnelConfig> stored = configs_;
    QString text = prepared ? std::move(*prepared) : storedTextOf(stored);
    co_await secureStore_.write(kSavedConfigs, text);
    if (!self) co_return;
    storedText_ = std::move(text);
    storedConfigs_ = std::move(stored);
    written(preferences_.setInt(kActiveIndex, selectedIndex_), kActiveIndex);
}

void TunnelProvider::sortByFavorites()
{
    // Without favourites the order stays as it is; the copy below would cost a list's worth.
    if (configs_.isEmpty() || favoriteServers_.isEmpty()) return;
    QList<int> order;
    for (int i = 0; i < configs_.size(); ++i) {
        if (favoriteServers_.contains(configs_.at(i).server)) order << i;
    }
    for (int i = 0; i < configs_.size(); ++i) {
        if (!favoriteServers_.contains(configs_.at(i).server)) order << i;
    }
    QList<TunnelConfig> sorted;
    QMap<int, int> latencies;
    int selected = selectedIndex_;
    for (int pos = 0; pos < order.size(); ++pos) {
        const int from = order[pos];
        sorted << configs_.at(from);
        if (latencies_.contains(from)) latencies.insert(pos, latencies_.value(from));
        if (from == selectedIndex_) selected = pos;
    }
    configs_ = std::move(sorted);
    latencies_ = std::move(latencies);
    selectedIndex_ = selected;
}

QCoro::Task<> TunnelProvider::selectConfig(int index)
{
    if (index < 0 || index >= configs_.size()) co_return;
    selectedIndex_ = index;
    followSelection();
    // An index into a stored list that could not be read would point elsewhere in it.
    if (!savedConfigsUnread_) written(preferences_.setInt(kActiveIndex, index), kActiveIndex);
    emit changed();
}

QCoro::Task<> TunnelProvider::addConfig(TunnelConfig config)
{
    configs_ << std::move(config);
    if (selectedIndex_ < 0) selectedIndex_ = 0;
    QPointer<TunnelProvider> self(this);
    co_await persist();
    if (!self) co_return;
    emit changed();
}

QCoro::Task<> TunnelProvider::syncManagedConfigs(QList<TunnelConfig> delivered)
{
    // Sets and an index by server keep this linear: an account can deliver thousands of nodes.
    QStringList managed;
    QSet<QString> managedSet;
    for (const auto &config : std::as_const(delivered)) {
        if (!managedSet.contains(config.server)) {
            managedSet.insert(config.server);
            managed << config.server;
        }
    }
    QHash<QString, int> latencyByServer;
    for (auto it = latencies_.cbegin(); it != latencies_.cend(); ++it) {
        if (it.key() >= 0 && it.key() < configs_.size())
            latencyByServer.insert(configs_.at(it.key()).server, it.value());
    }
    const auto selected = selectedConfig();
    const std::optional<QString> selectedServer = selected ? std::optional(selected->server) : std::nullopt;

    configs_.removeIf([&](const TunnelConfig &c) {
        return managedSet_.contains(c.server) && !managedSet.contains(c.server);
    });
    // No server twice, and a list that is empty or holds just the delivered servers in their order:
    // every record would replace its own, so the delivery is the list, taken as it is.
    const auto sameServers = [&] {
        if (configs_.size() != delivered.size()) return false;
        for (qsizetype i = 0; i < configs_.size(); ++i) {
            if (configs_.at(i).server != delivered.at(i).server) return false;
        }
        return true;
    };
    if (managed.size() == delivered.size() && (configs_.isEmpty() || sameServers())) {
        configs_ = std::move(delivered);
    } else {
        QHash<QString, qsizetype> firstByServer; // a delivered record replaces the first entry of its server
        firstByServer.reserve(configs_.size() + delivered.size());
        for (qsizetype i = configs_.size() - 1; i >= 0; --i)
            firstByServer.insert(configs_.at(i).server, i);
        // Room for the new servers only: QList::reserve copies every element into its new block, so a
        // reservation the list does not need costs a copy of the whole list.
        qsizetype added = 0;
        for (const QString &server : std::as_const(managed))
            added += !firstByServer.contains(server);
        if (configs_.size() + added > configs_.capacity()) configs_.reserve(configs_.size() + added);
        auto place = [&](auto &&config) {
            const auto it = firstByServer.constFind(config.server);
            if (it != firstByServer.cend()) {
                configs_[*it] = std::forward<decltype(config)>(config);
            } else {
                firstByServer.insert(config.server, configs_.size());
                configs_.append(std::forward<decltype(config)>(config));
            }
        };
        // A list the caller still holds is read, not detached: that would copy every record once more.
        if (delivered.isDetached()) {
            for (auto &config : delivered)
                place(std::move(config));
        } else {
            for (const auto &config : std::as_const(delivered))
                place(config);
        }
    }
    managedServers_ = managed;
    managedSet_ = std::move(managedSet);

    if (configs_.isEmpty()) {
        selectedIndex_ = -1;
    } else if (selectedServer) {
        const auto it = std::find_if(configs_.cbegin(), configs_.cend(),
                                     [&](const TunnelConfig &c) { return c.server == *selectedServer; });
        selectedIndex_ = it == configs_.cend() ? 0 : int(it - configs_.cbegin());
    } else if (selectedIndex_ < 0) {
        selectedIndex_ = 0;
    }

    // Another server or account selected: a tunnel asked for follows it.
    followSelection();

    latencies_.clear();
    for (int i = 0; i < configs_.size(); ++i) {
        const auto it = latencyByServer.constFind(configs_.at(i).server);
        if (it != latencyByServer.cend()) latencies_.insert(i, *it);
    }
    sortByFavorites();

    // While the stored list is unread its managed set stays as stored too, so the two keep matching.
    const bool unread = savedConfigsUnread_;
    std::optional<QString> text;
    if (!unread) {
        // The list's text is made while the managed set goes to disk; it is stored only after that.
        auto managedWrite = preferences_.setStringListInBackground(kManaged, managed);
        text = storedTextOf(configs_);
        written(managedWrite.finish(), kManaged);
    }
    QPointer<TunnelProvider> self(this);
    auto store = persist(std::move(text));
    co_await std::move(store);
    if (!self) co_return;
    if (unread && !savedConfigsUnread_) written(preferences_.setStringList(kManaged, managed), kManaged);
    emit changed();
    pingDetached();
}

QCoro::Task<> TunnelProvider::resetAccountState()
{
    configs_.clear();
    favoriteServers_.clear();
    setManaged({});
    latencies_.clear();
    selectedIndex_ = -1;
    storedText_.clear();
    storedConfigs_.reset();
    // Whether or not it was ever read, the stored list belongs to the account that signed out.
    savedConfigsUnread_ = false;
    leavingAccount_ = false;
    followSelection(); // a tunnel still asked for has no server left: it stops
    show();            // the next account's window shows its own state
    // Every removal is attempted, so one failing store cannot leave the others' keys behind; the
    // listeners hear of the empty list either way, and the first failure reaches the caller.
    std::exception_ptr failure;
    QPointer<TunnelProvider> self(this);
    try {
        co_await secureStore_.remove(kSavedConfigs);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    for (const QString &key : {kSavedConfigs /* the older copy, if any */, kActiveIndex, kFavorites, kManaged}) {
        if (!preferences_.remove(key) && !failure)
            failure = std::make_exception_ptr(std::runtime_error("could not remove preference " + key.toStdString()));
    }
    emit changed();
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<> TunnelProvider::tryAutoConnect()
{
    if (!autoConnectPending_) co_return;
    autoConnectPending_ = false;
    if (autoConnect_ && selectedConfig() && state_ == TunnelState::disconnected) co_await connect();
}

QCoro::Task<> TunnelProvider::pingAllServers()
{
    QPointer<TunnelProvider> self(this);
    QDeadlineTimer stuck(QDeadlineTimer::Forever); // see probeWorkerFree
    for (int i = 0; i < configs_.size(); ++i) {
        const TunnelConfig probed = configs_.at(i);
        int latency = -1;
        bool refused = false;
        try {
            auto probe =
                awaitWithin(core_.testConnection(probed.server, probed.sni, probed.fingerprint, probed.psk,
                                                 probed.transport),
                            Timings::current().probeTimeout);
            const auto result = co_await probe;
            const ConnectionTestResult r =
                result.value_or(ConnectionTestResult{-1, QStringLiteral("timeout")});
            latency = !r.error || r.error->isEmpty() ? r.latencyMs : -1;
        } catch (const NoWorkerFree &) {
            refused = true;
        } catch (const std::exception &e) {
            if (!self) co_return;
            clientLog(kTag + QStringLiteral("ping server ") + QString::number(i) +
                      QStringLiteral(" failed: ") + clientLogExcerpt(QString::fromUtf8(e.what())));
        }
        if (refused) {
            // Not a measurement: the server keeps its last one and is probed again once a worker is
            // free; after the probe's own limit without one, it has failed.
            if (stuck.isForever()) stuck = QDeadlineTimer(Timings::current().probeTimeout);
            auto waiting = probeWorkerFree(stuck);
            const bool free = co_await waiting;
            if (!self) co_return;
            if (free) {
                stuck = QDeadlineTimer(QDeadlineTimer::Forever);
                --i;
                continue;
            }
            clientLog(kTag + QStringLiteral("ping server ") + QString::number(i) +
                      QStringLiteral(" failed: no probe worker free"));
        }
        if (!self) co_return;
        // The list may have changed during the probe: a result belongs to the server that was probed.
        if (i < configs_.size() && configs_.at(i).server == probed.server) latencies_.insert(i, latency);
        emit changed();
    }
}

QCoro::Task<> TunnelProvider::pingDetached()
{
    try {
        co_await pingAllServers();
    } catch (...) {
    }
}

QCoro::Task<std::optional<QString>> TunnelProvider::liveCall(const char *name,
                                                             QCoro::Task<std::optional<std::optional<QString>>> call)
{
    std::optional<QString> refused;
    try {
        const std::optional<std::optional<QString>> reply = co_await call;
        if (!reply)
            refused = QStringLiteral("TIMEOUT: %1 did not return in %2s")
                          .arg(QString::fromLatin1(name))
                          .arg(Timings{}.killSwitchTimeout.count() / 1000);
        else
            refused = *reply;
    } catch (const std::exception &e) {
        refused = QStringLiteral("EXCEPTION: ") + QString::fromUtf8(e.what());
    }
    if (refused) clientLog(kTag + QString::fromLatin1(name) + QStringLiteral(" failed: ") + clientLogExcerpt(*refused));
    co_return refused;
}

QCoro::Task<> TunnelProvider::setAutoConnect(bool enabled)
{
    autoConnect_ = enabled;
    emit changed();
    written(preferences_.setBool(kAutoConnect, enabled), kAutoConnect);
    co_return;
}

// The running tunnel gets the value even when it cannot be stored: what the core does now matters more
// than the next start, which the caller learns of afterwards.
QCoro::Task<> TunnelProvider::setDnsUpstream(QString text)
{
    // Only what the core accepts is kept or sent: anything else would be shown as applied and refused.
    const std::optional<QString> upstream = dnsUpstreamFromText(text);
    if (!upstream) throw std::invalid_argument("not a DNS upstream: " + text.toStdString());
    const QString before = dnsUpstream_;
    dnsUpstream_ = *upstream;
    dnsUpstreamError_.clear();
    emit changed();
    const bool stored = preferences_.setString(kDnsUpstream, *upstream);
    // Every change counts, so that a refusal coming back after a later one (made while stopped too)
    // takes nothing back.
    const quint64 change = ++dnsChanges_;
    if (state_ != TunnelState::connected) dnsRunning_.reset(); // the next start runs this one
    if (state_ == TunnelState::connected) {
        QPointer<TunnelProvider> self(this);
        if (!dnsRunning_) dnsRunning_ = before;
        auto call = liveCall("setDnsUpstream",
                             NavethBridge::setDnsUpstream(*upstream, Timings::current().killSwitchTimeout));
        const std::optional<QString> refused = co_await std::move(call);
        if (!self) co_return;
        const bool latest = change == dnsChanges_;
        if (!refused) {
            // Runs now; a later change still out falls back to it if refused.
            if (latest) dnsRunning_.reset();
            else if (dnsRunning_) dnsRunning_ = *upstream; // unless a change since was made while stopped
        } else if (latest) {
            // The core runs what it ran before: the setting, the screen and the next start keep that.
            dnsUpstream_ = *dnsRunning_;
            dnsRunning_.reset();
            dnsUpstreamError_ = *refused;
            emit changed();
            written(preferences_.setString(kDnsUpstream, dnsUpstream_), kDnsUpstream);
            co_return;
        }
    }
    written(stored, kDnsUpstream);
}

QCoro::Task<> TunnelProvider::setKillSwitch(bool enabled)
{
    killSwitch_ = enabled;
    emit changed();
    const bool stored = preferences_.setBool(kKillSwitch, enabled);
    if (state_ == TunnelState::connected)
        co_await liveCall("setKillSwitch", core_.setKillSwitch(enabled, Timings::current().killSwitchTimeout)); // not examined
    written(stored, kKillSwitch);
}

QCoro::Task<> TunnelProvider::setDisableIPv6(bool disabled)
{
    disableIPv6_ = disabled;
    emit changed();
    written(preferences_.setBool(kDisableIPv6, disabled), kDisableIPv6);
    co_return;
}

QCoro::Task<> TunnelProvider::setSystemKillSwitch(bool enabled)
{
    systemKillSwitch_ = enabled;
    emit changed();
    written(preferences_.setBool(kSystemKillSwitch, enabled), kSystemKillSwitch);
    co_return;
}

QCoro::Task<> TunnelProvider::setTlsFingerprintOverride(QString fingerprint)
{
    tlsFingerprintOverride_ = fingerprint;
    emit changed();
    if (fingerprint.isEmpty())
        written(preferences_.remove(kFingerprintOverride), kFingerprintOverride);
    else
        written(preferences_.setString(kFingerprintOverride, fingerprint), kFingerprintOverride);
    co_return;
}

void TunnelProvider::setDesktopVpnEnabled(bool enabled)
{
    desktopVpnEnabled_ = enabled;
    emit changed();
    if (!preferences_.setBool(kDesktopVpn, enabled))
        clientLog(kTag + QStringLiteral("could not store the tunnel mode"));
}

QCoro::Task<std::optional<QString>> TunnelProvider::autostartCall(QCoro::Task<std::optional<QString>> call,
                                                                  std::shared_ptr<bool> late,
                                                                  QPointer<TunnelProvider> self, int serial)
{
    std::exception_ptr failure;
    std::optional<QString> result;
    try {
        result = co_await call;
    } catch (...) {
        failure = std::current_exception();
    }
    if (*late && self) self->settleLateAutostart(serial);
    if (failure) std::rethrow_exception(failure);
    co_return result;
}

void TunnelProvider::settleLateAutostart(int serial)
{
    if (serial != autostartSerial_) return; // a newer change decides
    try {
        autostart_ = NavethBridge::isAutostartInstalled();
        autostartError_.reset(); // the switch shows what the core did: the timeout's cause is gone
    } catch (const std::exception &e) {
        clientLog(kTag + QStringLiteral("autostart query failed: ") + clientLogExcerpt(QString::fromUtf8(e.what())));
        return;
    }
    emit changed();
}

QCoro::Task<> TunnelProvider::setAutostart(bool enabled)
{
    QPointer<TunnelProvider> self(this);
    const bool old = autostart_;
    const int serial = ++autostartSerial_;
    autostart_ = enabled;
    autostartError_.reset();
    emit changed();
    const char *name = enabled ? "installAutostart" : "uninstallAutostart";
    const auto limit = Timings::current().killSwitchTimeout; // the limit of the settings calls
    auto late = std::make_shared<bool>(false);
    std::optional<QString> failure;
    try {
        // No co_await inside ?: (GCC 12 miscompiles it).
        QCoro::Task<std::optional<QString>> change =
            enabled ? NavethBridge::installAutostart() : NavethBridge::uninstallAutostart();
        auto bounded = awaitWithin(autostartCall(std::move(change), late, self, serial), limit);
        const auto reply = co_await bounded;
        if (reply) {
            failure = *reply;
        } else {
            // It may still happen: the core is asked again once it answers.
            *late = true;
            failure = QStringLiteral("TIMEOUT: %1 did not return in 20s").arg(QLatin1String(name));
        }
    } catch (const std::exception &e) {
        failure = QStringLiteral("EXCEPTION: ") + QString::fromUtf8(e.what());
    }
    if (!self) co_return;
    if (failure) {
        if (serial == autostartSerial_) {
            autostart_ = old;
            // Shown by the switch it belongs to, not as the tunnel's error.
            autostartError_ = failure;
        }
        emit changed();
        co_return;
    }
    written(preferences_.setBool(kAutostart, enabled), kAutostart);
}

void TunnelProvider::setBiometricConnectReason(const QString &reason)
{
    if (!reason.isEmpty()) biometricConnectReason_ = reason;
}
