#include "tunnel_config.h"

#include "services/core/json_fields.h"

QString currentAccessToken;

namespace {

using nlohmann::ordered_json;
using namespace json_fields;

template <typename J> TunnelConfig readMap(const J &map)
{
    requireObject(map, "a tunnel configuration");
    const TunnelConfig d;
    TunnelConfig c;
    c.server = text(map, "server", d.server);
    c.transport = text(map, "transport", d.transport);
    c.sni = text(map, "sni", d.sni);
    c.fingerprint = text(map, "fingerprint", d.fingerprint);
    c.userId = text(map, "user_id", d.userId);
    c.psk = text(map, "psk", d.psk);
    c.listen = text(map, "listen", d.listen);
    c.rotationThresholdKb = integer(map, "rotation_threshold_kb", d.rotationThresholdKb);
    c.trafficProfile = text(map, "traffic_profile", d.trafficProfile);
    c.dnsUpstream = text(map, "dns_upstream", d.dnsUpstream);
    c.disableIPv6 = boolean(map, "disable_ipv6", d.disableIPv6);
    c.systemKillSwitch = boolean(map, "system_kill_switch", d.systemKillSwitch);
    c.dnsListen = text(map, "dns_listen", d.dnsListen);
    c.splitTunnelMode = text(map, "split_tunnel_mode", d.splitTunnelMode);
    c.splitTunnelCidrs = textList(map, "split_tunnel_cidrs");
    c.splitTunnelDomains = textList(map, "split_tunnel_domains");
    if (const J *strategies = find(map, "strategies")) {
        if (!strategies->is_array()) kindError("strategies", "a list");
        for (const auto &element : *strategies) {
            if (!element.is_object()) kindError("strategies", "a list of objects");
            c.strategies.append(ordered_json(element));
        }
    }
    c.killSwitch = boolean(map, "kill_switch", d.killSwitch);
    c.tlsFingerprintOverride = text(map, "tls_fingerprint_override", d.tlsFingerprintOverride);
    c.discoverUrl = text(map, "discover_url", d.discoverUrl);
    return c;
}

ordered_json textArray(const QStringList &texts)
{
    ordered_json array = ordered_json::array();
    for (const QString &t : texts)
        array.push_back(t.toStdString());
    return array;
}

} // namespace

TunnelConfig TunnelConfig::fromMap(const nlohmann::json &map)
{
    return readMap(map);
}

TunnelConfig TunnelConfig::fromMap(const nlohmann::ordered_json &map)
{
    return readMap(map);
}

nlohmann::ordered_json TunnelConfig::toMap() const
{
    ordered_json m;
    m["server"] = server.toStdString();
    m["transport"] = transport.toStdString();
    m["sni"] = sni.toStdString();
    m["fingerprint"] = fingerprint.toStdString();
    m["user_id"] = userId.toStdString();
    m["psk"] = psk.toStdString();
    m["listen"] = listen.toStdString();
    m["rotation_threshold_kb"] = rotationThresholdKb;
    m["traffic_profile"] = trafficProfile.toStdString();
    m["dns_upstream"] = dnsUpstream.toStdString();
    m["disable_ipv6"] = disableIPv6;
    m["system_kill_switch"] = systemKillSwitch;
    m["dns_listen"] = dnsListen.toStdString();
    m["split_tunnel_mode"] = splitTunnelMode.toStdString();
    m["split_tunnel_cidrs"] = textArray(splitTunnelCidrs);
    m["split_tunnel_domains"] = textArray(splitTunnelDomains);
    if (!strategies.isEmpty()) {
        ordered_json list = ordered_json::array();
        for (const Strategy &s : strategies)
            list.push_back(s);
        m["strategies"] = std::move(list);
    }
    m["kill_switch"] = killSwitch;
    if (!tlsFingerprintOverride.isEmpty())
        m["tls_fingerprint_override"] = tlsFingerprintOverride.toStdString();
    // Always the built-in address, never one the user or the account state stored.
    m["skew_check_url"] = build::apiBase;
    if (!discoverUrl.isEmpty()) m["discover_url"] = discoverUrl.toStdString();
    return m;
}

QString TunnelConfig::toJson() const
{
    ordered_json m = toMap();
    m["policy_base_url"] = build::apiBase;
    m["policy_public_key"] = build::policyPublicKey;
    if (!currentAccessToken.isEmpty()) m["policy_access_token"] = currentAccessToken.toStdString();
    return QString::fromStdString(m.dump());
}

TunnelConfig TunnelConfig::copyWith(const Settings &s) const
{
    TunnelConfig c = *this;
    c.disableIPv6 = s.disableIPv6;
    c.dnsUpstream = s.dnsUpstream;
    c.killSwitch = s.killSwitch;
    c.systemKillSwitch = s.systemKillSwitch;
    c.tlsFingerprintOverride = s.tlsFingerprintOverride;
    if (s.splitTunnelMode) c.splitTunnelMode = *s.splitTunnelMode;
    if (s.splitTunnelCidrs) c.splitTunnelCidrs = *s.splitTunnelCidrs;
    if (s.splitTunnelDomains) c.splitTunnelDomains = *s.splitTunnelDomains;
    return c;
}
