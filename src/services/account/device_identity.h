#pragma once

#include <QString>

#include <nlohmann/json.hpp>

// Which machine a sign-in comes from. Every field is a text, never absent.
struct DeviceIdentity {
    QString deviceId;
    QString platform = QStringLiteral("windows");
    QString hwIdKind;
    QString attestationProvider;
    QString attestationToken;
    QString osVersion;
    QString appVersion;
    QString deviceModel;

    // "device_id", "platform", "hw_id_kind" always; the others only when not empty.
    nlohmann::ordered_json toJson() const;
    DeviceIdentity copyWith(const QString &appVersion, const QString &deviceModel,
                            const QString &osVersion) const;
    bool operator==(const DeviceIdentity &) const = default;
};
