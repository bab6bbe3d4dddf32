/*
 * Turns the policy object's categories into display rows and passes the user's switches and bypass
 * domains back to it. show() rebuilds the rows whenever the policy or the text catalogue changes,
 * while the domains are read from the policy on demand. Each user action starts a detached
 * coroutine that holds its objects through QPointer, because the screen, the policy or the tunnel
 * may be destroyed while it waits. A domain edit first changes the stored list and then applies it
 * to a running tunnel.
 */
#include "screens/routes/policies_view_model.h"

#include "screens/common/screen_texts.h"

#include <utility>

PoliciesViewModel::PoliciesViewModel(QObject *parent) : QObject(parent)
{
    // The verdict texts are written into the rows already translated, so a new catalogue means
    // building the rows again.
    followCatalogue(this, [this] { show(); });
}

void PoliciesViewModel::setPolicy(QObject *policy)
{
    // An object of another type casts to null and is handled like no policy at all: the rows are
    // emptied.
    auto *provider = qobject_cast<PolicyProvider *>(policy);
    if (policy_ == provider) return;
    disconnect(watch_);
    policy_ = provider;
    if (policy_) watch_ = connect(policy_, &PolicyProvider::changed, this, &PoliciesViewModel::show);
    show();
    emit changed();
}

// The user's choice wins even when it is "off": an override of false beats a server value of true.
// The server value counts only while no override is set.
bool PoliciesViewModel::switchOn(const PolicyCategory &category)
{
    return category.userOverride.value_or(category.serverEnabled);
}

QString PoliciesViewModel::verdictOf(const PolicyCategory &category)
{
    return category.actionOverride.isEmpty() ? category.defaultAction : category.actionOverride;
}

// Verdicts other than "tunnel" and "block", an empty one included, are shown as direct.
PoliciesViewModel::Verdict PoliciesViewModel::verdictChip(const QString &verdict,
                                                          const AppLocalizations &texts)
{
    if (verdict == QLatin1String("tunnel"))
        return {texts.rtVerdictVpn(), QStringLiteral("public"), QStringLiteral("good")};
    if (verdict == QLatin1String("block"))
        return {texts.rtBlock(), QStringLiteral("block"), QStringLiteral("error")};
    return {texts.rtDirect(), QStringLiteral("north_east"), QStringLiteral("text")};
}

QString PoliciesViewModel::categoryIcon(const QString &code)
{
    // The first match wins and a text may match anywhere in the code, so the order matters:
    // "media_ads" holds both "media" and "ad" and gets play_circle, since "media" stands earlier.
    static const std::pair<const char *, const char *> rules[] = {
        {"ai", "memory"},         {"agent", "memory"}, {"stream", "play_circle"},
        {"media", "play_circle"}, {"ad", "block"},     {"track", "block"},
        {"bank", "shield"},       {"gov", "shield"},   {"sens", "shield"},
    };
    const QString lower = code.toLower();
    for (const auto &[text, icon] : rules) {
        if (lower.contains(QLatin1String(text))) return QString::fromLatin1(icon);
    }
    return QStringLiteral("tune");
}

void PoliciesViewModel::show()
{
    QList<QVariantMap> list;
    const AppLocalizations texts = screenCatalogue();
    // Without a policy the loop runs over an empty list, which clears the rows of the previous
    // one.
    for (const PolicyCategory &category : policy_ ? policy_->status().categories : QList<PolicyCategory>()) {
        const Verdict verdict = verdictChip(verdictOf(category), texts);
        list.append(QVariantMap{{QStringLiteral("code"), category.code},
                                {QStringLiteral("name"), category.name},
                                {QStringLiteral("description"), category.description},
                                {QStringLiteral("icon"), categoryIcon(category.code)},
                                {QStringLiteral("verdictText"), verdict.text},
                                {QStringLiteral("verdictIcon"), verdict.icon},
                                {QStringLiteral("verdictTone"), verdict.tone},
                                {QStringLiteral("on"), switchOn(category)}});
    }
    categories_.setRows(std::move(list));
    // The domains and the "no rules" hint are not part of the rows, so they need their own
    // notification.
    emit rulesChanged();
}

QStringList PoliciesViewModel::bypassDomains() const
{
    return policy_ ? policy_->bypassDomains() : QStringList();
}

// The hint needs a policy that is inactive and has neither categories nor domains; with no policy
// set it stays hidden.
bool PoliciesViewModel::showNoRules() const
{
    return policy_ && !policy_->status().active && policy_->status().categories.isEmpty() &&
           policy_->bypassDomains().isEmpty();
}

namespace {

QCoro::Task<> refreshDetached(QPointer<PolicyProvider> policy)
{
    // Nobody awaits this task, so a failure has to be caught and logged here.
    try {
        co_await policy->refresh();
    } catch (const std::exception &error) {
        qDebug("[policies] status refresh failed: %s", error.what());
    }
}

QCoro::Task<> switchDetached(QPointer<PolicyProvider> policy, QString code, bool enabled)
{
    try {
        QCoro::Task<std::optional<QString>> call = policy->setCategoryEnabled(code, enabled);
        co_await call; // a refusal leaves the status, and so the switch, as it was
    } catch (const std::exception &error) {
        qDebug("[policies] category switch failed: %s", error.what());
    }
}

// After every change of the domains: live in the system-wide mode, a reconnect in the proxy mode.
QCoro::Task<> applyBypass(QPointer<PoliciesViewModel> self, QPointer<TunnelProvider> tunnel)
{
    if (!self || !tunnel) co_return;
    const TunnelState state = tunnel->state();
    // Only a tunnel that is up or coming up has anything to apply now.
    if (state != TunnelState::connected && state != TunnelState::connecting) co_return;
    const AppLocalizations texts = screenCatalogue();
    if (tunnel->desktopVpnEnabled()) {
        emit self->message(texts.ruleAppliedLive(), 2000);
        co_return;
    }
    // The message goes out before the first wait, while self is known to exist; self is not used
    // after it.
    emit self->message(texts.reconnectingApply(), 2000);
    QCoro::Task<> stopping = tunnel->disconnect();
    co_await stopping;
    // The tunnel may have been destroyed during the disconnect, and the pointer is then null.
    if (!tunnel) co_return;
    QCoro::Task<> starting = tunnel->connect();
    co_await starting;
}

QCoro::Task<> saveFlow(QPointer<PoliciesViewModel> self, QPointer<PolicyProvider> policy,
                       QPointer<TunnelProvider> tunnel, QString text, QString replace)
{
    try {
        // An edit is a removal followed by an addition. An unchanged text skips the removal, and
        // so does a new domain, whose replace is empty.
        if (!replace.isEmpty() && text != replace) {
            QCoro::Task<> removing = policy->removePersonalRule(replace);
            co_await removing;
        }
        // The policy may have gone while the removal was awaited.
        if (!policy) co_return;
        QCoro::Task<std::optional<QString>> adding = policy->addPersonalRule(text);
        co_await adding; // "duplicate" leaves the rules as they were, without a message
        QCoro::Task<> applying = applyBypass(self, tunnel);
        co_await applying;
    } catch (const std::exception &error) {
        // The list changed in memory but was not stored: no apply step, no message.
        qWarning("[policies] storing the personal rules failed: %s", error.what());
    }
}

QCoro::Task<> removeFlow(QPointer<PoliciesViewModel> self, QPointer<PolicyProvider> policy,
                         QPointer<TunnelProvider> tunnel, QString domain)
{
    try {
        QCoro::Task<> removing = policy->removePersonalRule(domain);
        co_await removing;
        // Applied only once the removal has finished, so that the tunnel is not reconnected while
        // the list is still changing.
        QCoro::Task<> applying = applyBypass(self, tunnel);
        co_await applying;
    } catch (const std::exception &error) {
        qWarning("[policies] storing the personal rules failed: %s", error.what());
    }
}

} // namespace

// Returns without waiting for the refresh; the rows follow the policy's changed signal, which
// setPolicy connects to show().
void PoliciesViewModel::opened()
{
    if (policy_) refreshDetached(policy_);
}

void PoliciesViewModel::setCategoryEnabled(const QString &code, bool enabled)
{
    if (policy_) switchDetached(policy_, code, enabled);
}

void PoliciesViewModel::saveDomain(const QString &text, const QString &replace)
{
    const QString domain = text.trimmed();
    if (domain.isEmpty() || !policy_) return;
    // The tunnel may be null here: the domain is still saved, and applyBypass then ends without a
    // message.
    saveFlow(this, policy_, tunnel_, domain, replace);
}

void PoliciesViewModel::removeDomain(const QString &domain)
{
    if (policy_) removeFlow(this, policy_, tunnel_, domain);
}
