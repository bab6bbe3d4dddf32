/*
 * Serialises the identity and makes copies with new host details; the ordered JSON type keeps the
 * keys in the order they are written here.
 */
#include "device_identity.h"

nlohmann::ordered_json DeviceIdentity::toJson() const
{
    nlohmann::ordered_json j;
    j["device_id"] = deviceId.toStdString();
    j["platform"] = "windows";
    j["hw_id_kind"] = hwIdKind.toStdString();
    // Pointers to the fields, in output order. An empty osVersion, for example, leaves out
    // "os_version" altogether.
    const std::pair<const char *, const QString *> optional[] = {
        {"attestation_provider", &attestationProvider},
        {"attestation_token", &attestationToken},
        {"os_version", &osVersion},
        {"app_version", &appVersion},
        {"device_model", &deviceModel}};
    for (const auto &[key, value] : optional) {
        if (!value->isEmpty()) j[key] = value->toStdString();
    }
    return j;
}

// All three values are replaced, so an empty argument clears the field.
DeviceIdentity DeviceIdentity::copyWith(const QString &appVersion_, const QString &deviceModel_,
                                        const QString &osVersion_) const
{
    DeviceIdentity copy = *this;
    copy.appVersion = appVersion_;
    copy.deviceModel = deviceModel_;
    copy.osVersion = osVersion_;
    return copy;
}
