#pragma once

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// The public location tree.
struct LocationServer {
    QString id;
    QString host;
    QString hostname;
    qint64 score = 0;
    QString jurisdiction;
    bool trafficLogEnabled = false;

    static LocationServer fromJson(const nlohmann::json &item);
};

struct LocationCity {
    QString name;
    QList<LocationServer> servers;

    static LocationCity fromJson(const nlohmann::json &item);
};

struct LocationCountry {
    QString code;
    qint64 bestScore = 0;
    QList<LocationCity> cities;

    static LocationCountry fromJson(const nlohmann::json &item);
};

// The user's location choice as the configuration request carries it; an empty text counts as none.
struct LocationSelection {
    std::optional<QString> country;
    std::optional<QString> city;
    std::optional<QString> server;
    std::optional<QString> entryCountry;
    std::optional<QString> entryCity;
    std::optional<QString> entryServer;
    bool operator==(const LocationSelection &) const = default;
};
