#include "tunnel_config.h"

#include "services/core/json_fields.h"

#include <algorithm>
#include <cstdint>

#if defined(Q_OS_LINUX)
#include <sys/mman.h>
#endif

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

// Fresh memory faults in a page at a time, and for the text of thousands of configurations that costs
// more than writing it; where the system gives huge pages on request, a text this large asks for them.
void adviseHugePages(void *data, std::size_t bytes)
{
#if defined(Q_OS_LINUX)
    constexpr std::uintptr_t huge = std::uintptr_t(2) << 20;
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t begin = (start + huge - 1) & ~(huge - 1);
    const std::uintptr_t end = (start + bytes) & ~(huge - 1);
    if (end > begin) madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
#else
    Q_UNUSED(data);
    Q_UNUSED(bytes);
#endif
}

// A QString written through a pointer: the text of a whole list is tens of megabytes made of short
// pieces, and QString::append's checks and growth per piece cost more than the characters themselves.
class TextBuffer {
public:
    explicit TextBuffer(QString &text) : text_(text), used_(text.size()) { grow(0); }
    ~TextBuffer() { text_.truncate(used_); }

    // Room for `n` more characters; advance() then counts what was written.
    char16_t *room(qsizetype n)
    {
        if (used_ + n > text_.size()) [[unlikely]]
            grow(n);
        return data_ + used_;
    }
    void advance(qsizetype n) { used_ += n; }
    void put(char16_t ch)
    {
        *room(1) = ch;
        ++used_;
    }
    void put(QStringView text)
    {
        std::copy_n(text.utf16(), text.size(), room(text.size()));
        used_ += text.size();
    }
    void putAscii(const char *text, qsizetype n)
    {
        char16_t *out = room(n);
        for (qsizetype i = 0; i < n; ++i)
            out[i] = static_cast<unsigned char>(text[i]);
        used_ += n;
    }
    qsizetype size() const { return used_; }
    void reserve(qsizetype n) { room(n - used_); }

private:
    void grow(qsizetype n)
    {
        text_.resize(std::max(text_.size() * 3 / 2, used_ + n + 1024));
        data_ = reinterpret_cast<char16_t *>(text_.data());
        adviseHugePages(data_ + used_, std::size_t(text_.size() - used_) * sizeof(char16_t));
    }

    QString &text_;
    qsizetype used_;
    char16_t *data_ = nullptr;
};

// The characters of a text quoted as nlohmann's dump escapes them: quote, backslash and the control
// characters; everything else as it is. `Ch` is char16_t (QString) or unsigned char (ASCII only).
template <typename Ch> void putQuoted(TextBuffer &out, const Ch *text, qsizetype n)
{
    char16_t *start = out.room(n * 6 + 2); // every character escaped as \u00XX at worst
    char16_t *p = start;
    *p++ = u'"';
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t ch = text[i];
        if (ch >= 0x20 && ch != u'"' && ch != u'\\') {
            *p++ = ch;
            continue;
        }
        *p++ = u'\\';
        switch (ch) {
        case u'"': *p++ = u'"'; break;
        case u'\\': *p++ = u'\\'; break;
        case u'\b': *p++ = u'b'; break;
        case u'\f': *p++ = u'f'; break;
        case u'\n': *p++ = u'n'; break;
        case u'\r': *p++ = u'r'; break;
        case u'\t': *p++ = u't'; break;
        default:
            *p++ = u'u';
            *p++ = u'0';
            *p++ = u'0';
            *p++ = u"0123456789abcdef"[ch >> 4];
            *p++ = u"0123456789abcdef"[ch & 0xF];
        }
    }
    *p++ = u'"';
    out.advance(p - start);
}

// QStringView, not QString::utf16(): that one copies a literal's text to give it a terminating zero.
void putQuoted(TextBuffer &out, QStringView text)
{
    putQuoted(out, text.utf16(), text.size());
}

void putInteger(TextBuffer &out, std::uint64_t magnitude, bool negative)
{
    char digits[24];
    char *end = digits + sizeof digits, *p = end;
    do {
        *--p = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (negative) *--p = '-';
    out.putAscii(p, end - p);
}

void putInteger(TextBuffer &out, std::int64_t value)
{
    const bool negative = value < 0;
    putInteger(out, negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value), negative);
}

// A UTF-8 text of a strategy: ASCII is quoted here; anything else goes through dump, which also
// rejects what is not UTF-8.
void putQuoted(TextBuffer &out, const std::string &text)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
    if (std::all_of(bytes, bytes + text.size(), [](unsigned char b) { return b < 0x80; }))
        putQuoted(out, bytes, qsizetype(text.size()));
    else
        out.put(QString::fromStdString(nlohmann::ordered_json(text).dump()));
}

// A strategy as dump() writes it. Floating-point numbers (and the kinds JSON text cannot hold) are
// left to dump, whose shortest-form digits are not worth repeating here.
void putJson(TextBuffer &out, const nlohmann::ordered_json &value)
{
    using Kind = nlohmann::ordered_json::value_t;
    switch (value.type()) {
    case Kind::object: {
        out.put(u'{');
        bool first = true;
        for (auto it = value.cbegin(); it != value.cend(); ++it) {
            if (!first) out.put(u',');
            first = false;
            putQuoted(out, it.key());
            out.put(u':');
            putJson(out, it.value());
        }
        out.put(u'}');
        break;
    }
    case Kind::array: {
        out.put(u'[');
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (i > 0) out.put(u',');
            putJson(out, value[i]);
        }
        out.put(u']');
        break;
    }
    case Kind::string: putQuoted(out, value.get_ref<const std::string &>()); break;
    case Kind::boolean: out.put(value.get<bool>() ? QStringView(u"true") : QStringView(u"false")); break;
    case Kind::null: out.put(QStringView(u"null")); break;
    case Kind::number_integer: putInteger(out, value.get<std::int64_t>()); break;
    case Kind::number_unsigned: putInteger(out, value.get<std::uint64_t>(), false); break;
    default: out.put(QString::fromStdString(value.dump()));
    }
}

// Compact JSON text as nlohmann's dump writes it, straight from the fields.
struct TextWriter {
    TextBuffer &out;
    bool first = true;

    // Names are literals: their length is known here, and the copy unrolls.
    template <std::size_t N> void key(const char (&name)[N])
    {
        constexpr qsizetype n = N - 1;
        char16_t *p = out.room(n + 4);
        *p++ = first ? u'{' : u',';
        *p++ = u'"';
        for (qsizetype i = 0; i < n; ++i)
            *p++ = static_cast<unsigned char>(name[i]);
        *p++ = u'"';
        *p++ = u':';
        out.advance(n + 4);
        first = false;
    }
    template <std::size_t N> void text(const char (&name)[N], const QString &value)
    {
        key(name);
        putQuoted(out, QStringView(value));
    }
    template <std::size_t N> void text(const char (&name)[N], QLatin1StringView value)
    {
        key(name);
        putQuoted(out, reinterpret_cast<const unsigned char *>(value.data()), value.size());
    }
    template <std::size_t N> void integer(const char (&name)[N], std::int64_t value)
    {
        key(name);
        putInteger(out, value);
    }
    template <std::size_t N> void boolean(const char (&name)[N], bool value)
    {
        key(name);
        out.put(value ? QStringView(u"true") : QStringView(u"false"));
    }
    template <std::size_t N> void texts(const char (&name)[N], const QStringList &values)
    {
        key(name);
        out.put(u'[');
        for (qsizetype i = 0; i < values.size(); ++i) {
            if (i > 0) out.put(u',');
            putQuoted(out, QStringView(values[i]));
        }
        out.put(u']');
    }
    template <std::size_t N> void objects(const char (&name)[N], const QList<TunnelConfig::Strategy> &values)
    {
        key(name);
        out.put(u'[');
        for (qsizetype i = 0; i < values.size(); ++i) {
            if (i > 0) out.put(u',');
            putJson(out, values[i]);
        }
        out.put(u']');
    }
    void end() { out.put(first ? QStringView(u"{}") : QStringView(u"}")); }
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
    return storedList(configs, QString());
}

QString TunnelConfig::storedList(const QList<TunnelConfig> &configs, const QString &previous)
{
    // Each entry with the separator before it, written into a small buffer used again and again.
    QString piece;
    const auto writePiece = [&](qsizetype i) {
        piece.truncate(0);
        TextBuffer out(piece);
        out.put(i == 0 ? u'[' : u',');
        TextWriter writer{out};
        writeStored(configs[i], writer);
        writer.end();
    };
    const QStringView closing = configs.isEmpty() ? QStringView(u"[]") : QStringView(u"]");

    // While the text repeats `previous`, the entries are only compared with it: a list stored again
    // unchanged needs none of the fresh memory a new text of its size would.
    const QStringView before(previous);
    qsizetype same = 0; // how much of `previous` the text so far repeats
    qsizetype i = 0;
    for (; i < configs.size(); ++i) {
        writePiece(i);
        if (before.mid(same, piece.size()) != piece) break;
        same += piece.size();
    }
    if (i == configs.size() && before.mid(same) == closing) return previous;

    QString text;
    {
        TextBuffer out(text);
        // What repeats the earlier text, and an entry's length for each one after it, tell roughly
        // what the whole list needs.
        out.reserve(same + piece.size() * (configs.size() - i) * 9 / 8 + 2);
        out.put(before.first(same));
        if (i < configs.size()) out.put(QStringView(piece));
        for (++i; i < configs.size(); ++i) {
            out.put(u',');
            TextWriter writer{out};
            writeStored(configs[i], writer);
            writer.end();
        }
        out.put(closing);
    }
    return text;
}

QList<TunnelConfig> TunnelConfig::reservedList(qsizetype n)
{
    QList<TunnelConfig> list;
    list.reserve(n);
    adviseHugePages(list.data(), std::size_t(list.capacity()) * sizeof(TunnelConfig));
    return list;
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
