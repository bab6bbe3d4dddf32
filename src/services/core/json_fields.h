#pragma once

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

// Strict readers for the fields of a decoded JSON object: a missing key or null takes the default, a
// value of another kind is a type error (nlohmann::json::type_error). Works for json and ordered_json.
namespace json_fields {

[[noreturn]] inline void kindError(const char *key, const char *expected)
{
    throw nlohmann::json::type_error::create(302, std::string("\"") + key + "\" must be " + expected,
                                             nullptr);
}

template <typename J> void requireObject(const J &j, const char *what)
{
    if (!j.is_object())
        throw nlohmann::json::type_error::create(302, std::string(what) + " must be an object", nullptr);
}

// The value under `key`, or null when the key is missing or holds null.
template <typename J> const J *find(const J &object, const char *key)
{
    const auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

template <typename J> QString text(const J &object, const char *key, const QString &fallback = {})
{
    const J *v = find(object, key);
    if (!v) return fallback;
    if (!v->is_string()) kindError(key, "a string");
    return QString::fromStdString(v->template get_ref<const std::string &>());
}

template <typename J> bool boolean(const J &object, const char *key, bool fallback)
{
    const J *v = find(object, key);
    if (!v) return fallback;
    if (!v->is_boolean()) kindError(key, "a boolean");
    return v->template get<bool>();
}

// An integer written without fraction or exponent that fits 64 bits; 12.0 is not one.
template <typename J> std::int64_t integer(const J &object, const char *key, std::int64_t fallback)
{
    const J *v = find(object, key);
    if (!v) return fallback;
    if (v->is_number_unsigned()) {
        const auto u = v->template get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            kindError(key, "a 64-bit integer");
        return static_cast<std::int64_t>(u);
    }
    if (!v->is_number_integer()) kindError(key, "an integer");
    return v->template get<std::int64_t>();
}

// Any number, its fraction cut off toward zero; values beyond 64 bits are clamped.
template <typename J> std::int64_t truncatedNumber(const J &object, const char *key, std::int64_t fallback)
{
    const J *v = find(object, key);
    if (!v) return fallback;
    if (!v->is_number_float()) return integer(object, key, fallback);
    const double d = std::trunc(v->template get<double>());
    if (d >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
    if (d <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(d);
}

// A list of texts; a non-list or a non-text element is a type error.
template <typename J> QStringList textList(const J &object, const char *key)
{
    const J *v = find(object, key);
    if (!v) return {};
    if (!v->is_array()) kindError(key, "a list");
    QStringList out;
    out.reserve(static_cast<qsizetype>(v->size()));
    for (const auto &e : *v) {
        if (!e.is_string()) kindError(key, "a list of strings");
        out.append(QString::fromStdString(e.template get_ref<const std::string &>()));
    }
    return out;
}

} // namespace json_fields
