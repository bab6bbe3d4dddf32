#pragma once

#include <QMetaType>
#include <QString>

#include <nlohmann/json.hpp>

// A build offered by the back end's public update information.
struct UpdateInfo {
    Q_GADGET
    Q_PROPERTY(QString version MEMBER version CONSTANT)
    Q_PROPERTY(QString url MEMBER url CONSTANT)

public:
    QString version;
    QString url;

    // "version", "url", "platform" and "display_name" must each be a text or null (TypeError otherwise).
    static UpdateInfo fromJson(const nlohmann::json &object);

    friend bool operator==(const UpdateInfo &, const UpdateInfo &) = default;
};

Q_DECLARE_METATYPE(UpdateInfo)
