#include "config_binder.h"

#include "account_provider.h"

#include "platform/clock.h"
#include "platform/timings.h"
#include "services/tunnel/tunnel_provider.h"

#include <QDebug>
#include <QSet>

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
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

// The texts of a node the binder reads, nullptr where absent or null.
struct NodeTexts {
    const std::string *host = nullptr;
    const std::string *address = nullptr;
    const std::string *listenAddr = nullptr;
    const std::string *hostname = nullptr;
    const std::string *id = nullptr;
};

// One pass over the node's members rather than a lookup per key: thousands of nodes are read twice.
NodeTexts nodeTexts(const json &node)
{
    if (!node.is_object()) throw ConfigDocumentError("a node is not an object");
    NodeTexts texts;
    for (const auto &[key, value] : node.get_ref<const json::object_t &>()) {
        const std::string **slot = key == "host"          ? &texts.host
                                   : key == "address"     ? &texts.address
                                   : key == "listen_addr" ? &texts.listenAddr
                                   : key == "hostname"    ? &texts.hostname
                                   : key == "id"          ? &texts.id
                                                          : nullptr;
        if (!slot || value.is_null()) continue;
        if (!value.is_string()) wrongKind(key.c_str(), "a text");
        *slot = &value.get_ref<const std::string &>();
    }
    return texts;
}

// Every value the binder reads must be of the kind it expects, or the document is not applied at all.
// The nodes are checked apart, where they are read.
void checkShapeBesidesNodes(const json &document)
{
    if (!document.is_object()) throw ConfigDocumentError("the document is not an object");
    if (const json *tunnel = objectMember(document, "tunnel")) {
        textOf(*tunnel, "user_id");
        textOf(*tunnel, "psk");
    }
    arrayMember(document, "nodes");
    if (const json *strategies = arrayMember(document, "strategies")) {
        for (const json &entry : *strategies) {
            if (entry.is_object()) textOf(entry, "node_id");
        }
    }
}

void checkNodes(const json *nodes)
{
    if (!nodes) return;
    for (const json &node : *nodes)
        nodeTexts(node);
}

void checkShape(const json &document)
{
    checkShapeBesidesNodes(document);
    checkNodes(arrayMember(document, "nodes"));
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
    checkShapeBesidesNodes(document);
    const json *nodes = arrayMember(document, "nodes");
    const json *tunnel = objectMember(document, "tunnel");
    const auto userId = tunnel ? textMember(*tunnel, "user_id") : std::nullopt;
    const auto psk = tunnel ? textMember(*tunnel, "psk") : std::nullopt;
    if (!userId || !psk) { // "" is a valid credential, absence is not
        checkNodes(nodes);
        return {};
    }

    // Keyed by the document's own texts: a QString per node would be made only to be looked up.
    std::unordered_map<std::string_view, QList<TunnelConfig::Strategy>> strategiesByNode;
    const json *strategies = arrayMember(document, "strategies");
    if (strategies) strategiesByNode.reserve(strategies->size());
    for (const json &entry : strategies ? *strategies : emptyArray()) {
        if (!entry.is_object()) continue;
        const std::string *nodeId = textOf(entry, "node_id");
        if (!nodeId || nodeId->empty()) continue;
        strategiesByNode[*nodeId].append(TunnelConfig::Strategy(entry));
    }

    QList<TunnelConfig> records = TunnelConfig::reservedList(nodes ? qsizetype(nodes->size()) : 0);
    for (const json &node : nodes ? *nodes : emptyArray()) {
        const NodeTexts texts = nodeTexts(node);
        // An empty "host" does not fall back to "address": the node is unusable as sent.
        const std::string *server = texts.host ? texts.host : texts.address ? texts.address : texts.listenAddr;
        if (!server || server->empty()) continue;

        TunnelConfig config; // the defaults are the managed record's starting values
        config.server = QString::fromStdString(*server);
        if (texts.hostname) config.sni = QString::fromStdString(*texts.hostname);
        config.userId = *userId;
        config.psk = *psk;
        if (texts.id) {
            const auto it = strategiesByNode.find(*texts.id);
            if (it != strategiesByNode.end()) config.strategies = it->second;
        }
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

    const quint64 revision = account_->configRevision();
    if (!reading_ || reading_->revision != revision) {
        try {
            reading_ = Reading{revision, toTunnelConfigs(*document), tagFor(*document)};
        } catch (const ConfigDocumentError &) {
            reading_.reset();
            co_return; // not applied; every later notification looks at it again until a new one arrives
        }
    }
    QList<TunnelConfig> records = reading_->records;
    const QString tag = reading_->tag;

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
