/*
 * Holds the split-tunnel rules in memory and copies them to and from the preferences. When
 * syncExcludedDomains() or resetForAccountChange() alters the rules, memory changes first, then
 * changed() is emitted, then saveRules() stores everything and on a desktop hands the excluded
 * domains and addresses to the core. Call loadRules() before syncExcludedDomains(), which compares
 * with mirrored_ and may save the whole set over what is stored.
 */
#include "split_tunnel_provider.h"

#include "platform/host_platform.h"
#include "platform/preferences.h"
#include "services/core/naveth_bridge.h"

#include <stdexcept>

namespace {

const QString kMode = QStringLiteral("split_mode");
const QString kApps = QStringLiteral("split_apps");
const QString kIps = QStringLiteral("split_excluded_ips");
const QString kDomains = QStringLiteral("split_excluded_domains");
// The domains that syncExcludedDomains() mirrored, kept apart so that it can later remove those
// and leave other excluded domains alone.
const QString kMirrored = QStringLiteral("split_mirrored_domains_v1");

QStringList uniqueInOrder(const QStringList &list)
{
    QStringList out;
    for (const auto &entry : list) {
        if (!out.contains(entry)) out << entry;
    }
    return out;
}

void written(bool ok, const QString &key)
{
    if (!ok) throw std::runtime_error("could not store preference " + key.toStdString());
}

} // namespace

SplitTunnelProvider::SplitTunnelProvider(Preferences &preferences, QObject *parent)
    : QObject(parent), preferences_(preferences)
{}

QCoro::Task<> SplitTunnelProvider::loadRules()
{
    SplitTunnelRules loaded;
    loaded.mode = preferences_.getString(kMode).value_or(QStringLiteral("exclude"));
    loaded.apps = uniqueInOrder(preferences_.getStringList(kApps).value_or(QStringList{}));
    loaded.excludedIPs = preferences_.getStringList(kIps).value_or(QStringList{});
    loaded.excludedDomains = preferences_.getStringList(kDomains).value_or(QStringList{});
    rules_ = std::move(loaded);
    mirrored_ = uniqueInOrder(preferences_.getStringList(kMirrored).value_or(QStringList{}));
    emit changed();
    co_return;
}

QCoro::Task<> SplitTunnelProvider::saveRules()
{
    // A failed write throws, so the later keys and the push to the core are skipped.
    written(preferences_.setString(kMode, rules_.mode), kMode);
    written(preferences_.setStringList(kApps, rules_.apps), kApps);
    written(preferences_.setStringList(kIps, rules_.excludedIPs), kIps);
    written(preferences_.setStringList(kDomains, rules_.excludedDomains), kDomains);
    written(preferences_.setStringList(kMirrored, mirrored_), kMirrored);
    if (HostPlatform::instance().isDesktop)
        NavethBridge::updateDesktopSplitTunnel(rules_.excludedDomains, rules_.excludedIPs);
    co_return;
}

QCoro::Task<> SplitTunnelProvider::syncExcludedDomains(QStringList domains)
{
    QStringList next;
    for (const auto &entry : domains) {
        const QString domain = entry.trimmed();
        if (!domain.isEmpty() && !next.contains(domain)) next << domain;
    }
    bool changedList = false;
    // Example: with mirrored_ a, b, excluded a, b, x and next b, c, the loops remove a and append
    // c, giving b, x, c; x was never mirrored and stays.
    for (const auto &old : mirrored_) {
        if (!next.contains(old) && rules_.excludedDomains.removeOne(old)) changedList = true;
    }
    for (const auto &domain : next) {
        if (!rules_.excludedDomains.contains(domain)) {
            rules_.excludedDomains << domain;
            changedList = true;
        }
    }
    // Compared before the move empties next; order counts, so a mere reordering is a change too.
    const bool changedMirror = next != mirrored_;
    mirrored_ = std::move(next);
    if (changedList) {
        emit changed();
        co_await saveRules();
    } else if (changedMirror) {
        // Only the record of what was mirrored moved; keep it so a restart still knows it.
        written(preferences_.setStringList(kMirrored, mirrored_), kMirrored);
    }
}

QCoro::Task<> SplitTunnelProvider::resetForAccountChange()
{
    rules_ = SplitTunnelRules{};
    mirrored_.clear();
    emit changed();
    // Writes the defaults over the stored rules; otherwise the next loadRules() would bring the
    // former ones back.
    co_await saveRules();
}
