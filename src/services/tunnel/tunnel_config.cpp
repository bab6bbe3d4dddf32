#include "tunnel_config.h"

#include "services/core/json_fields.h"

QString currentAccessToken;

const QString &tunnel_defaults::sni()
{
    static const QString text = QString::fromUtf8(build::defaultSni);
    return text;
}

const QString &tunnel_defaults::discoverUrl()
{
    static const QString text = QString::fromUtf8(build::discoverUrl);
    return text;
}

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

// The stored form's keys and values in order, for one writer: the object toMap builds, or the text of a
// whole stored list, which is written straight from the fields (thousands of configurations).
template <typename Out> void writeStored(const TunnelConfig &c, Out &out)
{
    out.text("server", c.server);
    out.text("transport", c.transport);
    out.text("sni", c.sni);
    out.text("fingerprint", c.fingerprint);
    out.text("user_id", c.userId);
    out.text("psk", c.psk);
    out.text("listen", c.listen);
    out.integer("rotation_threshold_kb", c.rotationThresholdKb);
    out.text("traffic_profile", c.trafficProfile);
    out.text("dns_upstream", c.dnsUpstream);
    out.boolean("disable_ipv6", c.disableIPv6);
    out.boolean("system_kill_switch", c.systemKillSwitch);
    out.text("dns_listen", c.dnsListen);
    out.text("split_tunnel_mode", c.splitTunnelMode);
    out.texts("split_tunnel_cidrs", c.splitTunnelCidrs);
    out.texts("split_tunnel_domains", c.splitTunnelDomains);
    if (!c.strategies.isEmpty()) out.objects("strategies", c.strategies);
    out.boolean("kill_switch", c.killSwitch);
    if (!c.tlsFingerprintOverride.isEmpty()) out.text("tls_fingerprint_override", c.tlsFingerprintOverride);
    // Always the built-in address, never one the user or the account state stored.
    out.text("skew_check_url", QLatin1StringView(build::apiBase));
    if (!c.discoverUrl.isEmpty()) out.text("discover_url", c.discoverUrl);
}

struct MapWriter {
    ordered_json &m;
    void text(const char *key, const QString &value) { m[key] = value.toStdString(); }
    void text(const char *key, QLatin1StringView value) { m[key] = std::string(value.data(), value.size()); }
    void integer(const char *key, std::int64_t value) { m[key] = value; }
    void boolean(const char *key, bool value) { m[key] = value; }
    void texts(const char *key, const QStringList &values)
    {
        ordered_json array = ordered_json::array();
        for (const QString &t : values)
            array.push_back(t.toStdString());
        m[key] = std::move(array);
    }
    void objects(const char *key, const QList<TunnelConfig::Strategy> &values)
    {
        ordered_json list = ordered_json::array();
        for (const TunnelConfig::Strategy &s : values)
            list.push_back(s);
        m[key] = std::move(list);
    }
};

// Compact JSON text as nlohmann's dump writes it: the same escapes, everything else as it is.
struct TextWriter {
    QString &out;
    bool first = true;

    void key(const char *name)
    {
        out.append(first ? u'{' : u',');
        first = false;
        out.append(u'"').append(QLatin1StringView(name)).append(u"\":");
    }
    template <typename Text> void quoted(const Text &value)
    {
        out.append(u'"');
        qsizetype plain = 0; // start of the run not yet copied
        for (qsizetype i = 0; i < value.size(); ++i) {
            const char16_t ch = value[i].unicode();
            if (ch >= 0x20 && ch != u'"' && ch != u'\\') continue;
            out.append(value.sliced(plain, i - plain));
            plain = i + 1;
            switch (ch) {
            case u'"': out.append(u"\\\""); break;
            case u'\\': out.append(u"\\\\"); break;
            case u'\b': out.append(u"\\b"); break;
            case u'\f': out.append(u"\\f"); break;
            case u'\n': out.append(u"\\n"); break;
            case u'\r': out.append(u"\\r"); break;
            case u'\t': out.append(u"\\t"); break;
            default:
                out.append(u"\\u00").append(QString::number(ch, 16).rightJustified(2, u'0'));
            }
        }
        out.append(value.sliced(plain));
        out.append(u'"');
    }
    void text(const char *name, const QString &value)
    {
        key(name);
        quoted(value);
    }
    void text(const char *name, QLatin1StringView value)
    {
        key(name);
        quoted(value);
    }
    void integer(const char *name, std::int64_t value)
    {
        key(name);
        out.append(QString::number(value));
    }
    void boolean(const char *name, bool value)
    {
        key(name);
        out.append(value ? u"true" : u"false");
    }
    void texts(const char *name, const QStringList &values)
    {
        key(name);
        out.append(u'[');
        for (qsizetype i = 0; i < values.size(); ++i) {
            if (i > 0) out.append(u',');
            quoted(values[i]);
        }
        out.append(u']');
    }
    void objects(const char *name, const QList<TunnelConfig::Strategy> &values)
    {
        key(name);
        out.append(u'[');
        for (qsizetype i = 0; i < values.size(); ++i) {
            if (i > 0) out.append(u',');
            out.append(QString::fromStdString(values[i].dump()));
        }
        out.append(u']');
    }
    void end() { out.append(first ? u"{}" : u"}"); }
};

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
    MapWriter writer{m};
    writeStored(*this, writer);
    return m;
}

QString TunnelConfig::storedList(const QList<TunnelConfig> &configs)
{
    QString text(u'[');
    for (qsizetype i = 0; i < configs.size(); ++i) {
        if (i > 0) text.append(u',');
        TextWriter writer{text};
        writeStored(configs[i], writer);
        writer.end();
        // The first entry's length tells roughly what the whole list needs.
        if (i == 0) text.reserve(text.size() * configs.size() * 9 / 8 + 2);
    }
    text.append(u']');
    return text;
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
