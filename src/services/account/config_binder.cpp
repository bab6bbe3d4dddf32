#include "config_binder.h"

#include "account_provider.h"

#include "platform/clock.h"
#include "platform/timings.h"
#include "services/tunnel/tunnel_provider.h"

#include <QDebug>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <exception>

namespace {

using nlohmann::json;

// The member, or nullptr when it is absent or null.
const json *member(const json &object, const char *key)
{
    const auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

[[noreturn]] void wrongKind(const char *key, const char *kind)
{
    throw ConfigDocumentError(std::string("\"") + key + "\" is not " + kind);
}

// The member when it is a text, nullptr when it is absent or null; any other kind throws.
const std::string *textOf(const json &object, const char *key)
{
    const json *value = member(object, key);
    if (!value) return nullptr;
    if (!value->is_string()) wrongKind(key, "a text");
    return &value->get_ref<const std::string &>();
}

std::optional<QString> textMember(const json &object, const char *key)
{
    const std::string *value = textOf(object, key);
    if (!value) return std::nullopt;
    return QString::fromStdString(*value);
}

const json *objectMember(const json &object, const char *key)
{
    const json *value = member(object, key);
    if (value && !value->is_object()) wrongKind(key, "an object");
    return value;
}

const json *arrayMember(const json &object, const char *key)
{
    const json *value = member(object, key);
    if (value && !value->is_array()) wrongKind(key, "an array");
    return value;
}

// Every value the binder reads must be of the kind it expects, or the document is not applied at all.
void checkShape(const json &document)
{
    if (!document.is_object()) throw ConfigDocumentError("the document is not an object");
    if (const json *tunnel = objectMember(document, "tunnel")) {
        textOf(*tunnel, "user_id");
        textOf(*tunnel, "psk");
    }
    if (const json *nodes = arrayMember(document, "nodes")) {
        for (const json &node : *nodes) {
            if (!node.is_object()) throw ConfigDocumentError("a node is not an object");
            for (const char *key : {"host", "address", "listen_addr", "hostname", "id"})
                textOf(node, key);
        }
    }
    if (const json *strategies = arrayMember(document, "strategies")) {
        for (const json &entry : *strategies) {
            if (entry.is_object()) textOf(entry, "node_id");
        }
    }
}

// The value as text: a text as it is, anything else as JSON, absent as "null".
QString textForm(const json *value)
{
    if (!value) return QStringLiteral("null");
    if (value->is_string()) return QString::fromStdString(value->get<std::string>());
    return QString::fromStdString(value->dump());
}

const json &emptyArray()
{
    static const json empty = json::array();
    return empty;
}

// Runs a task nobody waits for; its failures end it quietly.
QCoro::Task<> runDetached(QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (const std::exception &e) {
        qDebug().noquote() << "[binder] background step failed:" << e.what();
    } catch (...) {
    }
}

} // namespace

QList<TunnelConfig> AccountConfigBinder::toTunnelConfigs(const json &document)
{
    checkShape(document);
    const json *tunnel = objectMember(document, "tunnel");
    if (!tunnel) return {};
    const auto userId = textMember(*tunnel, "user_id");
    const auto psk = textMember(*tunnel, "psk");
    if (!userId || !psk) return {}; // "" is a valid credential, absence is not

    QHash<QString, QList<TunnelConfig::Strategy>> strategiesByNode;
    const json *strategies = arrayMember(document, "strategies");
    for (const json &entry : strategies ? *strategies : emptyArray()) {
        if (!entry.is_object()) continue;
        const auto nodeId = textMember(entry, "node_id");
        if (!nodeId || nodeId->isEmpty()) continue;
        strategiesByNode[*nodeId].append(TunnelConfig::Strategy(entry));
    }

    QList<TunnelConfig> records;
    const json *nodes = arrayMember(document, "nodes");
    if (nodes) records.reserve(qsizetype(nodes->size()));
    for (const json &node : nodes ? *nodes : emptyArray()) {
        // An empty "host" does not fall back to "address": the node is unusable as sent.
        std::optional<QString> server = textMember(node, "host");
        if (!server) server = textMember(node, "address");
        if (!server) server = textMember(node, "listen_addr");
        if (!server || server->isEmpty()) continue;

        TunnelConfig config; // the defaults are the managed record's starting values
        config.server = *server;
        if (const auto hostname = textMember(node, "hostname")) config.sni = *hostname;
        config.userId = *userId;
        config.psk = *psk;
        if (const auto id = textMember(node, "id")) config.strategies = strategiesByNode.value(*id);
        records.append(std::move(config));
    }
    return records;
}

QString AccountConfigBinder::tagFor(const json &document)
{
    checkShape(document);
    QStringList hosts;
    const json *nodes = arrayMember(document, "nodes");
    for (const json &node : nodes ? *nodes : emptyArray()) {
        auto host = textMember(node, "host");
        if (!host) host = textMember(node, "address");
        hosts.append(host.value_or(QString()));
    }
    std::sort(hosts.begin(), hosts.end()); // by UTF-16 code units
    return textForm(member(document, "issued_at")) + QLatin1Char('|') +
           textForm(member(document, "expires_at")) + QLatin1Char('|') + hosts.join(QLatin1Char(','));
}

AccountConfigBinder::AccountConfigBinder(AccountProvider &account, TunnelProvider &tunnel,
                                         AppLifecycle &lifecycle, QObject *parent)
    : QObject(parent), account_(&account), tunnel_(&tunnel)
{
    syncRetry_.setSingleShot(true);
    connect(&syncRetry_, &QTimer::timeout, this, &AccountConfigBinder::applyDetached);
    connect(&refreshTimer_, &QTimer::timeout, this, [this] { startFetch(false); });
    connect(&lifecycle, &AppLifecycle::stateChanged, this, &AccountConfigBinder::onLifecycle);
    connect(&account, &AccountProvider::changed, this, &AccountConfigBinder::applyDetached);
    connect(&tunnel, &TunnelProvider::changed, this, &AccountConfigBinder::applyDetached);
    restartTimer();
    // The next turn of the event loop: the main screen has been put up by then.
    QTimer::singleShot(0, this, &AccountConfigBinder::afterFirstFrame);
}

AccountConfigBinder::~AccountConfigBinder()
{
    if (account_) account_->stopConfigStream();
}

void AccountConfigBinder::restartTimer()
{
    refreshTimer_.start(Timings::current().configRefresh);
}

void AccountConfigBinder::afterFirstFrame()
{
    applyDetached();
    startFetch(false);
    if (account_) account_->startConfigStream();
}

void AccountConfigBinder::onLifecycle(AppLifecycleState state)
{
    if (!account_) return;
    switch (state) {
    case AppLifecycleState::resumed:
        startFetch(false);
        runDetached(account_->refreshMe());
        runDetached(account_->refreshSubscription());
        account_->startConfigStream();
        break;
    case AppLifecycleState::paused:
    case AppLifecycleState::detached:
        account_->stopConfigStream();
        break;
    case AppLifecycleState::inactive:
    case AppLifecycleState::hidden:
        break;
    }
}

void AccountConfigBinder::startFetch(bool throttled)
{
    if (!account_ || fetchInFlight_) return;
    const auto now = Clock::instance().monotonic();
    if (throttled && lastFetchAt_ && now - *lastFetchAt_ < Timings::current().binderMinFetchInterval) return;
    fetchInFlight_ = true;
    lastFetchAt_ = now;
    [](QPointer<AccountConfigBinder> self, QPointer<AccountProvider> account) -> QCoro::Task<> {
        try {
            if (account) {
                auto refresh = account->refreshConfig(); // never throws; guarded all the same
                co_await std::move(refresh);
            }
        } catch (...) {
        }
        if (self) self->fetchInFlight_ = false;
    }(QPointer(this), account_);
}

bool AccountConfigBinder::sessionCurrent()
{
    if (!account_ || !account_->signedIn() || account_->signingOut()) return false;
    if (!sessionEpoch_) sessionEpoch_ = account_->sessionEpoch();
    return *sessionEpoch_ == account_->sessionEpoch();
}

void AccountConfigBinder::applyDetached()
{
    runDetached(applyIfReady());
}

QCoro::Task<> AccountConfigBinder::applyIfReady()
{
    if (applying_ || !tunnel_ || !sessionCurrent()) co_return;
    const std::optional<json> &document = account_->configCache();
    if (!document) {
        startFetch(true);
        co_return;
    }

    QList<TunnelConfig> records;
    QString tag;
    try {
        records = toTunnelConfigs(*document);
        tag = tagFor(*document);
    } catch (const ConfigDocumentError &) {
        co_return; // not applied; every later notification looks at it again until a new one arrives
    }

    const QList<TunnelConfig> current = tunnel_->configs();
    QSet<QString> servers;
    bool anyManaged = false;
    for (const TunnelConfig &config : current) {
        servers.insert(config.server);
        anyManaged = anyManaged || tunnel_->isManaged(config.server);
    }
    const bool allPresent = std::all_of(records.cbegin(), records.cend(),
                                        [&](const TunnelConfig &r) { return servers.contains(r.server); });
    const bool noOrphans = !records.isEmpty() || !anyManaged;
    if (tag == lastAppliedTag_ && allPresent && noOrphans) co_return;
    // A sync that failed is not tried again for the same document before its back-off has passed;
    // the tunnel notifies every second while connected.
    if (tag == failedTag_ && syncRetry_.isActive()) co_return;

    applying_ = true;
    const QPointer<AccountConfigBinder> self(this);
    const QPointer<TunnelProvider> tunnel(tunnel_);
    std::exception_ptr failure;
    try {
        auto sync = tunnel->syncManagedConfigs(std::move(records));
        co_await std::move(sync);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    applying_ = false;
    if (failure) {
        failedTag_ = tag;
        syncRetry_.start(Timings::current().binderMinFetchInterval);
        std::rethrow_exception(failure);
    }
    lastAppliedTag_ = tag;
    failedTag_.reset();
    syncRetry_.stop();
    // A session that ended while the list was stored gets no connect.
    if (tunnel && sessionCurrent()) runDetached(tunnel->tryAutoConnect());
}
