/*
 * Reads typed values from parsed JSON records and throws when one does not fit. The readers go
 * through find(), which turns both an absent key and null into nullptr; the opt functions add the
 * type check, and most fallback and required forms build on them. Objects and arrays are returned
 * by reference, in general into the caller's document, which must therefore outlive them.
 */
#include "json_reader.h"

#include "backend_error.h"

#include <cmath>
#include <limits>

namespace jsonread {

namespace {

[[noreturn]] void wrongType(const char *key, const char *expected)
{
    // The two-argument arg() fills both places in one pass, so a "%2" inside the key is not
    // replaced.
    throw TypeError(QStringLiteral("\"%1\" must be %2").arg(QLatin1String(key), QLatin1String(expected)));
}

[[noreturn]] void missing(const char *key)
{
    throw TypeError(QStringLiteral("required key \"%1\" is missing").arg(QLatin1String(key)));
}

} // namespace

const json *find(const json &object, const char *key)
{
    // On a value that is not an object, find() returns end(), so a list would read as a record
    // with every key absent. Callers check with object() or itemObject() first.
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

const json &object(const json &reply, const char *what)
{
    if (!reply.is_object())
        throw TypeError(QStringLiteral("%1 is not a JSON object").arg(QLatin1String(what)));
    return reply;
}

std::optional<QString> optText(const json &o, const char *key)
{
    const json *v = find(o, key);
    if (!v) return std::nullopt;
    if (!v->is_string()) wrongType(key, "a text");
    return QString::fromStdString(v->get_ref<const std::string &>());
}

QString text(const json &o, const char *key, const QString &fallback)
{
    // An empty text counts as present and is returned as it is, not replaced by the fallback.
    return optText(o, key).value_or(fallback);
}

QString requiredText(const json &o, const char *key)
{
    auto v = optText(o, key);
    if (!v) missing(key);
    return *v;
}

std::optional<bool> optBoolean(const json &o, const char *key)
{
    const json *v = find(o, key);
    if (!v) return std::nullopt;
    if (!v->is_boolean()) wrongType(key, "a boolean");
    return v->get<bool>();
}

bool boolean(const json &o, const char *key, bool fallback)
{
    return optBoolean(o, key).value_or(fallback);
}

qint64 truncateToInt64(double value)
{
    // Beyond ±2^63 a cast is undefined; clamp instead.
    constexpr double limit = 9223372036854775807.0;
    // As a double the limit rounds to 2^63, one more than qint64 holds, hence >= and not >. Within
    // the range the fraction is dropped: -2.9 gives -2.
    if (value >= limit) return std::numeric_limits<qint64>::max();
    if (value <= -limit) return std::numeric_limits<qint64>::min();
    return qint64(std::trunc(value));
}

namespace {

qint64 asWhole(const json &v)
{
    // Tested first because is_number_integer() is true for unsigned values too. Above 2^63 - 1 a
    // plain cast would turn negative, so 18446744073709551615 gives 9223372036854775807.
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        return u > std::uint64_t(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max()
                                                                     : qint64(u);
    }
    if (v.is_number_integer()) return v.get<std::int64_t>();
    return truncateToInt64(v.get<double>());
}

} // namespace

std::optional<double> optNumber(const json &o, const char *key)
{
    const json *v = find(o, key);
    if (!v) return std::nullopt;
    if (!v->is_number()) wrongType(key, "a number");
    // Integers are converted too and may lose their last digits above 2^53; whole() keeps them.
    return v->get<double>();
}

qint64 whole(const json &o, const char *key, qint64 fallback)
{
    const json *v = find(o, key);
    if (!v) return fallback;
    if (!v->is_number()) wrongType(key, "a number");
    return asWhole(*v);
}

qint64 requiredWhole(const json &o, const char *key)
{
    const json *v = find(o, key);
    if (!v) missing(key);
    // The key is known to be present, so the fallback of 0 cannot hide a missing one; whole()
    // still checks the type.
    return whole(o, key);
}

double real(const json &o, const char *key, double fallback)
{
    return optNumber(o, key).value_or(fallback);
}

qint64 integer(const json &o, const char *key, qint64 fallback)
{
    const json *v = find(o, key);
    if (!v) return fallback;
    if (!v->is_number_integer()) wrongType(key, "an integer");
    return asWhole(*v);
}

std::optional<QDateTime> parseDateTime(const QString &text)
{
    QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!t.isValid()) t = QDateTime::fromString(text, Qt::ISODate);
    if (!t.isValid()) return std::nullopt;
    return t;
}

std::optional<QDateTime> optDateTime(const json &o, const char *key)
{
    const auto s = optText(o, key);
    if (!s) return std::nullopt;
    auto t = parseDateTime(*s);
    if (!t) throw FormatError(QStringLiteral("\"%1\" is not a date-time").arg(QLatin1String(key)));
    return t;
}

QDateTime requiredDateTime(const json &o, const char *key)
{
    // With the key present, optDateTime() either returns a value or throws, so the dereference
    // below holds.
    if (!find(o, key)) missing(key);
    return *optDateTime(o, key);
}

std::optional<QDateTime> lenientDateTime(const json &o, const char *key)
{
    const auto s = optText(o, key);
    return s ? parseDateTime(*s) : std::nullopt;
}

const json &array(const json &o, const char *key)
{
    // Static, so the returned reference stays valid after the call.
    static const json empty = json::array();
    const json *v = find(o, key);
    if (!v) return empty;
    if (!v->is_array()) wrongType(key, "a list");
    return *v;
}

const json &itemObject(const json &item, const char *key)
{
    if (!item.is_object())
        throw TypeError(QStringLiteral("items of \"%1\" must be objects").arg(QLatin1String(key)));
    return item;
}

} // namespace jsonread
