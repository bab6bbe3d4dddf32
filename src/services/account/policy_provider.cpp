#include "policy_provider.h"

#include "account_provider.h"
#include "device_policy_scope.h"
#include "storage_error.h"

#include "platform/preferences.h"
#include "platform/timings.h"
#include "services/core/naveth_bridge.h"
#include "services/tunnel/split_tunnel_provider.h"
#include "util/bounded_json.h"

#include <QSet>

#include <exception>

// GCC 12 mishandles temporaries inside co_await expressions: every task is made in a statement of its
// own and then awaited.

namespace {

const QString kRulesKey = QStringLiteral("policy_personal_rules_v1");

// Runs a task nobody waits for; its failure ends it quietly.
QCoro::Task<> runDetached(QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
    }
}

// The rules of a policy preference: its "overlay", absent meaning none. Throws when it is no array.
QList<PersonalRule> rulesOfPreference(const std::optional<nlohmann::ordered_json> &preference)
{
    if (!preference) return {};
    if (!preference->is_object()) throw std::runtime_error("policy preference is not an object");
    const auto it = preference->find("overlay");
    if (it == preference->end() || it->is_null()) return {};
    if (!it->is_array()) throw std::runtime_error("policy overlay is not an array");
    return PersonalRule::fromOverlay(nlohmann::json(*it));
}

// Whether a result that started under `epoch` still belongs to the account's current session.
bool sameSession(const QPointer<AccountProvider> &account, quint64 epoch)
{
    return account && account->sessionEpoch() == epoch;
}

} // namespace

PolicyProvider::PolicyProvider(Preferences &preferences, QObject *parent)
    : QObject(parent), preferences_(preferences)
{
    connect(&pollTimer_, &QTimer::timeout, this, [this] { runDetached(refresh()); });
}

QStringList PolicyProvider::bypassDomains() const
{
    QStringList domains;
    for (const PersonalRule &rule : personalRules_) {
        if (rule.action == QLatin1String("bypass")) domains.append(rule.domain);
    }
    return domains;
}

bool PolicyProvider::serverBacked() const
{
    return account_ && account_->session() && account_->service() && accountData_;
}

std::optional<QString> PolicyProvider::ownerId() const
{
    if (!account_) return std::nullopt;
    if (!account_->session()) return QString();
    if (const auto &me = account_->me(); me && !me->accountId.isEmpty()) return me->accountId;
    if (const auto &document = account_->configCache(); document && document->is_object()) {
        const auto it = document->find("account_id");
        if (it != document->end() && it->is_string() && !it->get<std::string>().empty())
            return QString::fromStdString(it->get<std::string>());
    }
    return std::nullopt;
}

void PolicyProvider::setRules(QList<PersonalRule> rules)
{
    personalRules_ = std::move(rules);
    rulesLoaded_ = true;
    emit changed();
    mirrorDetached();
}

// ---- attachment

void PolicyProvider::attachSplitTunnel(SplitTunnelProvider *provider)
{
    if (!provider || provider == splitTunnel_) return;
    splitTunnel_ = provider;
    absorbLegacySplitDomains();
    mirrorDetached();
}

void PolicyProvider::attachAccount(AccountProvider *account)
{
    account_ = account;
    const bool signedIn = account && account->signedIn();
    const bool was = wasSignedIn_;
    wasSignedIn_ = signedIn;

    if (was && !signedIn) {
        boundOwnerId_.reset();
        runDetached(wipeOnSignOut());
        return;
    }
    if (!signedIn) return;
    const auto owner = ownerId();
    if (owner && !owner->isEmpty() && owner != boundOwnerId_) {
        boundOwnerId_ = owner;
        runDetached(reconcileOnSignIn(*owner));
        return;
    }
    if (boundOwnerId_) syncFromConfigBlob();
}

void PolicyProvider::syncFromConfigBlob()
{
    if (!serverBacked()) return;
    const auto &document = account_->configCache();
    if (!document || !document->is_object()) return;
    const auto it = document->find("policy_overlay");
    if (it == document->end() || !it->is_array()) return;
    QList<PersonalRule> rules = PersonalRule::fromOverlay(*it);
    if (rules != personalRules_) setRules(std::move(rules));
}

QCoro::Task<> PolicyProvider::reconcileOnSignIn(QString owner)
{
    const QPointer<PolicyProvider> self(this);
    const QPointer<AccountProvider> account(account_);
    const quint64 epoch = account->sessionEpoch();
    const auto current = [&] { return self && sameSession(account, epoch); };

    if (DevicePolicyScope::claimableBy(DevicePolicyScope::readOwner(preferences_), owner)) {
        const QList<PersonalRule> local = readLocalRules();
        auto load = loadPersonal();
        co_await std::move(load);
        if (!current()) co_return;
        DevicePolicyScope::writeOwner(preferences_, owner);
        if (!serverBacked() || local.isEmpty()) co_return;

        QSet<QString> domains;
        for (const PersonalRule &rule : personalRules_)
            domains.insert(rule.domain);
        bool appended = false;
        for (const PersonalRule &rule : local) {
            if (domains.contains(rule.domain)) continue;
            domains.insert(rule.domain);
            personalRules_.append(rule);
            appended = true;
        }
        if (!appended) co_return;
        emit changed();
        mirrorDetached();
        try {
            auto save = savePersonal();
            co_await std::move(save);
            // Only once the account holds them do the device's own copies go.
            if (current()) preferences_.remove(kRulesKey);
        } catch (...) {
            // The local list stays; the merged rules stay in memory and mirrored.
        }
        co_return;
    }

    // Data of another account (or of nobody known): it does not pass to this one.
    personalRules_.clear();
    emit changed();
    if (splitTunnel_) {
        auto reset = splitTunnel_->resetForAccountChange();
        co_await std::move(reset);
        if (!current()) co_return;
    }
    DevicePolicyScope::clearAll(preferences_);
    auto load = loadPersonal();
    co_await std::move(load);
    if (!current()) co_return;
    DevicePolicyScope::writeOwner(preferences_, owner);
}

QCoro::Task<> PolicyProvider::wipeOnSignOut()
{
    const QPointer<PolicyProvider> self(this);
    personalRules_.clear();
    emit changed();
    if (splitTunnel_) {
        auto reset = splitTunnel_->resetForAccountChange();
        co_await std::move(reset);
        if (!self) co_return;
    }
    DevicePolicyScope::clearAll(preferences_);
}

// ---- loading and saving

QCoro::Task<> PolicyProvider::loadPersonal()
{
    const QPointer<PolicyProvider> self(this);
    if (serverBacked()) {
        const QPointer<AccountProvider> account(account_);
        const quint64 epoch = account->sessionEpoch();
        std::optional<QList<PersonalRule>> fromServer;
        try {
            auto fetch = accountData_->fetchPolicyPref();
            const auto preference = co_await std::move(fetch);
            fromServer = rulesOfPreference(preference);
        } catch (...) {
            // Falls back to the rules kept on the device.
        }
        if (!self) co_return;
        // A reply that arrives after a sign-out or another sign-in belongs to a session that is gone.
        if (!sameSession(account, epoch)) co_return;
        if (fromServer) {
            setRules(std::move(*fromServer));
            co_return;
        }
        // The account's own copy of its rules, in the configuration document, is worth more than the
        // device's: a save from the device's list would replace the account's rules on the back end.
        setRules(readLocalRules());
        syncFromConfigBlob();
        co_return;
    }
    setRules(readLocalRules());
}

QList<PersonalRule> PolicyProvider::readLocalRules() const
{
    QStringList texts;
    try {
        texts = preferences_.getStringList(kRulesKey).value_or(QStringList());
    } catch (const PreferencesTypeError &) {
        return {};
    }
    QList<PersonalRule> rules;
    for (const QString &text : texts) {
        const auto value = boundedjson::tryParse(text.toStdString());
        if (value.is_discarded()) continue;
        if (auto rule = PersonalRule::fromJson(value)) rules.append(std::move(*rule));
    }
    return rules;
}

void PolicyProvider::absorbLegacySplitDomains()
{
    if (!splitTunnel_) return;
    // Before the first load the list in memory is empty: saving it with the older domains appended
    // would overwrite the rules kept on the device, so those are the base.
    if (!rulesLoaded_) {
        personalRules_ = readLocalRules();
        rulesLoaded_ = true;
    }
    QSet<QString> known;
    for (const PersonalRule &rule : personalRules_)
        known.insert(rule.domain);
    bool appended = false;
    for (const QString &domain : splitTunnel_->rules().excludedDomains) {
        if (domain.trimmed().isEmpty() || known.contains(domain)) continue;
        known.insert(domain);
        personalRules_.append({domain, QStringLiteral("bypass")}); // kept exactly as stored
        appended = true;
    }
    if (!appended) return;
    emit changed();
    saveDetached();
}

QCoro::Task<> PolicyProvider::savePersonal()
{
    if (serverBacked()) {
        auto save = accountData_->savePolicyOverlay(PersonalRule::toOverlay(personalRules_));
        co_await std::move(save);
        co_return;
    }
    QStringList texts;
    for (const PersonalRule &rule : personalRules_)
        texts.append(QString::fromStdString(rule.toJson().dump()));
    if (!preferences_.setStringList(kRulesKey, texts))
        throw StorageError(QStringLiteral("could not store the personal rules"));
    stampOwner();
}

void PolicyProvider::stampOwner()
{
    const auto owner = ownerId();
    if (!owner) return;
    // An account's id is written only once its sign-in has been reconciled: a mirror or save that ends
    // in between must not make another account's data look like this one's.
    if (!owner->isEmpty() && owner != boundOwnerId_) return;
    DevicePolicyScope::writeOwner(preferences_, *owner);
}

QCoro::Task<> PolicyProvider::mirrorBypassToSplit()
{
    const QPointer<PolicyProvider> self(this);
    if (splitTunnel_) {
        auto mirror = splitTunnel_->syncExcludedDomains(bypassDomains());
        co_await std::move(mirror);
        if (!self) co_return;
    }
    stampOwner();
}

void PolicyProvider::mirrorDetached()
{
    runDetached(mirrorBypassToSplit());
}

void PolicyProvider::saveDetached()
{
    runDetached(savePersonal());
}

// ---- editing

QCoro::Task<std::optional<QString>> PolicyProvider::addPersonalRule(QString raw)
{
    const QString domain = raw.trimmed().toLower();
    if (domain.isEmpty()) co_return QStringLiteral("domain_required");
    for (const PersonalRule &rule : personalRules_) {
        if (rule.domain == domain) co_return QStringLiteral("duplicate");
    }
    const QPointer<PolicyProvider> self(this);
    personalRules_.append({domain, QStringLiteral("bypass")});
    emit changed();
    auto mirror = mirrorBypassToSplit();
    co_await std::move(mirror);
    if (self) {
        auto save = savePersonal();
        co_await std::move(save);
    }
    co_return std::nullopt;
}

QCoro::Task<> PolicyProvider::removePersonalRule(QString domain)
{
    const QPointer<PolicyProvider> self(this);
    personalRules_.removeIf([&](const PersonalRule &rule) { return rule.domain == domain; });
    emit changed();
    auto mirror = mirrorBypassToSplit();
    co_await std::move(mirror);
    if (self) {
        auto save = savePersonal();
        co_await std::move(save);
    }
}

// ---- status of the core's policy engine

void PolicyProvider::startPolling()
{
    pollTimer_.start(Timings::current().policyStatusPoll);
}

void PolicyProvider::dispose()
{
    pollTimer_.stop();
}

QCoro::Task<> PolicyProvider::refresh()
{
    const QString text = NavethBridge::getPolicyStatus();
    PolicyStatus next;
    try {
        const auto value = boundedjson::parse(text.toStdString());
        if (!value.is_object()) throw std::runtime_error("policy status is not an object");
        next = PolicyStatus::fromJson(value);
    } catch (const std::exception &) {
        next = PolicyStatus{};
        next.reason = QStringLiteral("parse_error");
    }
    status_ = std::move(next);
    emit changed();
    co_return;
}

QCoro::Task<std::optional<QString>> PolicyProvider::setCategoryEnabled(QString id, bool enabled)
{
    const QPointer<PolicyProvider> self(this);
    const auto answer = NavethBridge::setPolicyCategoryEnabled(id, enabled);
    if (!answer && self) {
        auto refreshing = refresh();
        co_await std::move(refreshing);
    }
    co_return answer;
}
