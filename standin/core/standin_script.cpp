/*
 * Builds a StandinScript from one JSON entry, overwriting a field's default just when its key is
 * present. Text replies are taken as they are and hex replies are decoded to raw bytes first. Bad
 * hex or a non-object entry throws, so no half-filled script is returned.
 */
#include "standin_script.h"

#include <stdexcept>

namespace {

std::string fromHex(const std::string &hex)
{
    std::string out;
    // -1 means no digit is pending; otherwise this holds the first of a pair: "4a" stores 4, then
    // appends 4 * 16 + 10 = 74. Spaces leave it alone, so "4 a" gives the same byte.
    int high = -1;
    for (char c : hex) {
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else if (c == ' ')
            continue;
        else
            throw std::invalid_argument("reply_hex: not a hex digit");
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<char>(high * 16 + v));
            high = -1;
        }
    }
    if (high >= 0) throw std::invalid_argument("reply_hex: odd number of digits");
    return out;
}

} // namespace

StandinScript StandinScript::fromJson(const nlohmann::json &j)
{
    if (!j.is_object()) throw std::invalid_argument("an export's script must be an object");
    StandinScript s;
    if (j.contains("delay_ms")) s.delayMs = j.at("delay_ms").get<int>();
    if (j.contains("hang")) s.hang = j.at("hang").get<bool>();
    if (j.contains("reply")) s.reply = j.at("reply").get<std::string>();
    // Read after "reply", so the hex bytes win when both keys are present.
    if (j.contains("reply_hex")) s.reply = fromHex(j.at("reply_hex").get<std::string>());
    if (j.contains("null")) s.nullReply = j.at("null").get<bool>();
    if (j.contains("result")) s.result = j.at("result").get<std::int32_t>();
    if (j.contains("times")) s.times = j.at("times").get<int>();
    if (j.contains("effect_after_ms")) s.effectAfterMs = j.at("effect_after_ms").get<int>();
    return s;
}
