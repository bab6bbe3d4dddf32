/*
 * Keeps one constant table that ties each lock policy to its stored word, its printable name and
 * its grace time. Lookups by policy index the table directly, while fromKey scans it by word, so
 * both directions read the same rows.
 */
#include "lock_policy.h"

#include <array>

namespace {

struct PolicyRow {
    LockPolicy policy;
    const char *key;
    const char *name;
    std::optional<std::chrono::seconds> grace;
};

// Rows must stay in the enum's order, since row() uses the enum value as the index: after5m is 2
// and picks 300 seconds.
constexpr std::array<PolicyRow, 5> rows{{
    {LockPolicy::immediate, "immediate", "immediate", std::chrono::seconds{0}},
    {LockPolicy::after1m, "1m", "after1m", std::chrono::seconds{60}},
    {LockPolicy::after5m, "5m", "after5m", std::chrono::seconds{300}},
    {LockPolicy::after15m, "15m", "after15m", std::chrono::seconds{900}},
    {LockPolicy::onStartupOnly, "startup", "onStartupOnly", std::nullopt},
}};

const PolicyRow &row(LockPolicy policy)
{
    return rows[static_cast<size_t>(policy)];
}

} // namespace

namespace LockPolicyExt {

QString key(LockPolicy policy)
{
    return QString::fromLatin1(row(policy).key);
}

LockPolicy fromKey(const std::optional<QString> &word)
{
    if (word) {
        for (const auto &r : rows) {
            if (*word == QLatin1String(r.key)) return r.policy;
        }
    }
    return LockPolicy::immediate;
}

std::optional<std::chrono::seconds> grace(LockPolicy policy)
{
    return row(policy).grace;
}

QString name(LockPolicy policy)
{
    return QStringLiteral("LockPolicy.") + QString::fromLatin1(row(policy).name);
}

} // namespace LockPolicyExt
