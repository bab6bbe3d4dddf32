/*
 * Converts a brand between its three forms: the back end's reply, the object in use and the cached
 * JSON. Replies are read leniently in their values, with text trimmed and defaults kept for a
 * blank name, support address or unusable colour, but a section of the wrong type fails. The cache
 * form is flat and has its own keys, so toJson and fromCache must change together.
 */
#include "runtime_brand.h"

#include "services/http/json_reader.h"

#include <QHash>

using nlohmann::json;
using nlohmann::ordered_json;

// Yields alpha, red, green and blue from the top byte down. "#1A2B3C" loses its "#", gains "ff" as
// opaque alpha and gives 0xff1a2b3c; "801A2B3C" keeps its own alpha. Three-digit forms are
// refused.
std::optional<quint32> parseHexColor(const QString &text)
{
    QString digits = text.trimmed();
    if (digits.startsWith(QLatin1Char('#'))) digits.remove(0, 1);
    if (digits.size() == 6) digits.prepend(QStringLiteral("ff"));
    if (digits.size() != 8) return std::nullopt;
    // toUInt alone would also take "0x" and a sign.
    for (const QChar c : digits) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')))
            return std::nullopt;
    }
    // Cannot fail or overflow: exactly eight hex digits are left, which fit 32 bits.
    return digits.toUInt(nullptr, 16);
}

const RuntimeBrand &RuntimeBrand::defaultBrand()
{
    static const RuntimeBrand brand;
    return brand;
}

namespace {

// An object, or absent/null (read as an empty object); anything else fails the reply.
const json &section(const json &reply, const char *key)
{
    // Static because a reference to it is returned and must outlive the call.
    static const json empty = json::object();
    const json *v = jsonread::find(reply, key);
    if (!v) return empty;
    return jsonread::object(*v, key);
}

QString trimmedText(const json &o, const char *key)
{
    return jsonread::text(o, key).trimmed();
}

} // namespace

RuntimeBrand RuntimeBrand::fromJson(const json &reply)
{
    // This line also checks that the reply itself is an object, which the next one relies on.
    const json &brand = section(jsonread::object(reply), "brand");
    const json &tenant = section(reply, "tenant");
    RuntimeBrand b;
    const QString name = trimmedText(brand, "app_name");
    if (!name.isEmpty()) b.name = name;
    const QString primary = trimmedText(brand, "primary_color");
    const QString secondary = trimmedText(brand, "accent_color");
    // The first colour that parses wins: "red" with "#00ff00" as the second gives 0xff00ff00, and
    // two unusable ones give the default.
    b.accent = parseHexColor(primary).value_or(parseHexColor(secondary).value_or(kDefaultAccent));
    b.logoUrl = trimmedText(brand, "logo_url");
    const QString email = trimmedText(brand, "support_email");
    if (!email.isEmpty()) b.supportEmail = email;
    b.termsUrl = trimmedText(brand, "terms_url");
    b.privacyUrl = trimmedText(brand, "privacy_url");
    b.noLogsUrl = trimmedText(brand, "no_logs_url");
    b.refundUrl = trimmedText(brand, "refund_url");
    b.resellerCode = trimmedText(tenant, "reseller_code");
    return b;
}

RuntimeBrand RuntimeBrand::fromCache(const json &map)
{
    const json &o = jsonread::object(map, "cache");
    RuntimeBrand b;
    // The fields' initial values serve as fallbacks, so b.name is read before it is overwritten.
    b.name = jsonread::text(o, "name", b.name);
    const json *accent = jsonread::find(o, "accent");
    // A missing or non-integer accent keeps the default. The mask keeps the low 32 bits, so -1
    // would become 0xffffffff.
    if (accent && accent->is_number_integer()) b.accent = quint32(accent->get<std::int64_t>() & 0xFFFFFFFF);
    b.logoUrl = jsonread::text(o, "logo_url");
    b.supportEmail = jsonread::text(o, "support_email", b.supportEmail);
    b.termsUrl = jsonread::text(o, "terms_url");
    b.privacyUrl = jsonread::text(o, "privacy_url");
    b.noLogsUrl = jsonread::text(o, "no_logs_url");
    b.refundUrl = jsonread::text(o, "refund_url");
    b.resellerCode = jsonread::text(o, "reseller_code");
    return b;
}

// The accent is stored as a plain number, not as hex text, which is what fromCache accepts.
ordered_json RuntimeBrand::toJson() const
{
    return ordered_json{{"name", name.toStdString()},
                        {"accent", accent},
                        {"logo_url", logoUrl.toStdString()},
                        {"support_email", supportEmail.toStdString()},
                        {"terms_url", termsUrl.toStdString()},
                        {"privacy_url", privacyUrl.toStdString()},
                        {"no_logs_url", noLogsUrl.toStdString()},
                        {"refund_url", refundUrl.toStdString()},
                        {"reseller_code", resellerCode.toStdString()}};
}

// Covers the same fields as toJson. A field left out of equality must stay out of here too, since
// equal brands need equal hashes.
size_t qHash(const RuntimeBrand &b, size_t seed)
{
    return qHashMulti(seed, b.name, b.accent, b.logoUrl, b.supportEmail, b.termsUrl, b.privacyUrl,
                      b.noLogsUrl, b.refundUrl, b.resellerCode);
}
