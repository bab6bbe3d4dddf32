#pragma once

#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// Reading of back-end records by one rule: JSON null counts as absent, an absent optional key takes
// the default, a missing required key or a value of the wrong type fails the whole reply (TypeError),
// a date-time that does not parse fails it too (FormatError) unless read leniently, other keys are
// ignored. Error texts name the key, never the value.
namespace jsonread {

using json = nlohmann::json;

// The value under `key`, or nullptr when absent or null.
const json *find(const json &object, const char *key);

// The reply's top level, which must be an object.
const json &object(const json &reply, const char *what = "reply");

std::optional<QString> optText(const json &o, const char *key);
QString text(const json &o, const char *key, const QString &fallback = {});
QString requiredText(const json &o, const char *key);

bool boolean(const json &o, const char *key, bool fallback = false);
std::optional<bool> optBoolean(const json &o, const char *key);

// Any JSON number, a real cut toward zero (clamped to the 64-bit range).
qint64 whole(const json &o, const char *key, qint64 fallback = 0);
qint64 requiredWhole(const json &o, const char *key);
std::optional<double> optNumber(const json &o, const char *key);
double real(const json &o, const char *key, double fallback = 0.0);
// A JSON integer only: 2.0 fails.
qint64 integer(const json &o, const char *key, qint64 fallback = 0);

std::optional<QDateTime> optDateTime(const json &o, const char *key);
QDateTime requiredDateTime(const json &o, const char *key);
// A text that does not parse gives absent; another type still fails.
std::optional<QDateTime> lenientDateTime(const json &o, const char *key);

// The array under `key` (empty when absent); each item is checked by the caller.
const json &array(const json &o, const char *key);
// Item `i` of the array `key`, which must be an object.
const json &itemObject(const json &item, const char *key);

// Parses ISO-8601 with or without offset (local time then); nothing when it does not parse.
std::optional<QDateTime> parseDateTime(const QString &text);

qint64 truncateToInt64(double value);

} // namespace jsonread
