#pragma once

#include <QColor>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// A 32-bit ARGB colour from "#rrggbb", "rrggbb", "#aarrggbb" or "aarrggbb" (either case, surrounding
// white space ignored); anything else is none.
std::optional<quint32> parseHexColor(const QString &text);

// The brand the client shows: the account's reseller's, or the built-in default.
struct RuntimeBrand {
    QString name = QStringLiteral("Naveth");
    quint32 accent = kDefaultAccent;
    QString logoUrl;
    QString supportEmail = QString::fromLatin1(kDefaultSupportEmail);
    QString termsUrl;
    QString privacyUrl;
    QString noLogsUrl;
    QString refundUrl;
    QString resellerCode;

    static constexpr quint32 kDefaultAccent = 0xFF00E676;
    static constexpr auto kDefaultSupportEmail = "support@naveth.net";

    static const RuntimeBrand &defaultBrand();

    QColor accentColor() const { return QColor::fromRgba(accent); }

    // The branding reply; TypeError when a value has another type than the format allows.
    static RuntimeBrand fromJson(const nlohmann::json &reply);
    // The cached form written by toJson; TypeError when a text key holds another type.
    static RuntimeBrand fromCache(const nlohmann::json &map);
    nlohmann::ordered_json toJson() const;

    friend bool operator==(const RuntimeBrand &, const RuntimeBrand &) = default;
};

size_t qHash(const RuntimeBrand &brand, size_t seed = 0);
