#pragma once

#include <QMetaType>
#include <QString>

#include <chrono>
#include <optional>

// When the application locks again after leaving the foreground. The order is the stored index.
enum class LockPolicy { immediate, after1m, after5m, after15m, onStartupOnly };

namespace LockPolicyExt {

// The stored word: "immediate", "1m", "5m", "15m", "startup".
QString key(LockPolicy policy);
// An absent word, or any other word than the five, gives immediate.
LockPolicy fromKey(const std::optional<QString> &word);
// The time away before a resume relocks; absent for onStartupOnly, which never relocks on resume.
std::optional<std::chrono::seconds> grace(LockPolicy policy);
// "LockPolicy." followed by the value's name.
QString name(LockPolicy policy);

} // namespace LockPolicyExt

Q_DECLARE_METATYPE(LockPolicy)
