/*
 * Converts speed-test results to and from JSON and reads their timestamps.
 * SpeedTestResult::fromJson() hands the nested sample to SpeedTestSample::fromJson(), and both go
 * through text() or number(), which read an absent or null value as a default and throw on a wrong
 * kind. A timestamp text that does not parse is replaced by the current time instead. The writers
 * use ordered_json, so keys keep the order in which they are assigned.
 */
#include "speed_test_records.h"

#include "platform/clock.h"
#include "services/tunnel/client_log.h"

#include <QDateTime>
#include <QRegularExpression>

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// Whole numbers are converted to double. nlohmann writes a NaN or infinite double as null, so such
// a value reads back as 0.
double number(const json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return 0;
    if (!it->is_number()) throw SpeedTestRecordError(std::string(key) + " is not a number");
    return it->get<double>();
}

QString text(const json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return {};
    if (!it->is_string()) throw SpeedTestRecordError(std::string(key) + " is not a text");
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

SpeedTestSample SpeedTestSample::failed(const QString &error)
{
    SpeedTestSample s;
    s.error = error;
    return s;
}

SpeedTestSample SpeedTestSample::fromJson(const json &object)
{
    if (!object.is_object()) throw SpeedTestRecordError("sample is not an object");
    SpeedTestSample s;
    s.downloadMbps = number(object, "download_mbps");
    s.downloadPeakMbps = number(object, "download_peak_mbps");
    s.uploadMbps = number(object, "upload_mbps");
    s.uploadPeakMbps = number(object, "upload_peak_mbps");
    s.latencyMs = number(object, "latency_ms");
    s.jitterMs = number(object, "jitter_ms");
    const auto it = object.find("error");
    // text() would turn null into an empty string, so null is ruled out first; an unset error is
    // what marks a successful sample.
    if (it != object.end() && !it->is_null()) s.error = text(object, "error");
    return s;
}

ordered_json SpeedTestSample::toJson() const
{
    ordered_json j = ordered_json::object();
    j["download_mbps"] = downloadMbps;
    j["download_peak_mbps"] = downloadPeakMbps;
    j["upload_mbps"] = uploadMbps;
    j["upload_peak_mbps"] = uploadPeakMbps;
    j["latency_ms"] = latencyMs;
    j["jitter_ms"] = jitterMs;
    if (error) j["error"] = error->toStdString();
    return j;
}

SpeedTestResult SpeedTestResult::fromJson(const json &object)
{
    if (!object.is_object()) throw SpeedTestRecordError("result is not an object");
    SpeedTestResult r;
    // An absent timestamp arrives as an empty text, fails the pattern and takes the time of
    // reading too; one that is, say, a number throws in text().
    r.timestamp = parseIsoDateTime(text(object, "timestamp"))
                      .value_or(std::chrono::floor<std::chrono::microseconds>(Clock::instance().now()));
    r.serverLabel = text(object, "server_label");
    r.serverAddress = text(object, "server_address");
    const auto sample = object.find("sample");
    r.sample =
        SpeedTestSample::fromJson(sample == object.end() || sample->is_null() ? json::object() : *sample);
    return r;
}

ordered_json SpeedTestResult::toJson() const
{
    ordered_json j = ordered_json::object();
    j["timestamp"] = clientLogStamp(timestamp).toStdString();
    j["server_label"] = serverLabel.toStdString();
    j["server_address"] = serverAddress.toStdString();
    j["sample"] = sample.toJson();
    return j;
}

std::optional<std::chrono::system_clock::time_point> parseIsoDateTime(const QString &text)
{
    static const QRegularExpression form(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d+))?)?)?(Z|z|[+-]\d{2}(?::?\d{2})?)?$)"));
    const auto m = form.match(text);
    if (!m.hasMatch()) return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    // Groups that did not match give 0: "2024-05-01" is midnight, and "2024-05-01T10:20" gets
    // second 0. The fraction is left out here because it is added at the end.
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    const QString zone = m.captured(8);
    if (!zone.isEmpty() && m.captured(4).isEmpty()) return std::nullopt; // a zone needs a time
    QDateTime at;
    if (zone.isEmpty()) {
        at = QDateTime(date, time);
    } else if (zone.compare(QLatin1String("z"), Qt::CaseInsensitive) == 0) {
        at = QDateTime(date, time, Qt::UTC);
    } else {
        // The sign stays at index 0: "+05:30" becomes "+0530", hours 5 and minutes 30, so 19800
        // seconds; "-08" has only three characters, so minutes are 0 and the offset is -28800.
        const QString digits = QString(zone).remove(QLatin1Char(':'));
        const int hours = digits.mid(1, 2).toInt();
        const int minutes = digits.size() > 3 ? digits.mid(3, 2).toInt() : 0;
        if (hours > 23 || minutes > 59) return std::nullopt;
        const int sign = zone.startsWith(QLatin1Char('-')) ? -1 : 1;
        at = QDateTime(date, time, Qt::OffsetFromUTC, sign * (hours * 3600 + minutes * 60));
    }
    if (!at.isValid()) return std::nullopt;
    // The clock counts in nanoseconds (about 1678 to 2262): a moment outside it does not parse. The
    // margin of a second leaves room for the fraction.
    using namespace std::chrono;
    constexpr qint64 earliest =
        duration_cast<milliseconds>(system_clock::time_point::min().time_since_epoch()).count();
    constexpr qint64 latest =
        duration_cast<milliseconds>(system_clock::time_point::max().time_since_epoch()).count();
    const qint64 ms = at.toMSecsSinceEpoch();
    // The pattern admits years up to 9999, and converting such a moment to nanoseconds would
    // overflow 64 bits, so this check must come before the sum below.
    if (ms <= earliest + 1000 || ms >= latest - 1000) return std::nullopt;
    // QDateTime stops at milliseconds: the fraction is added to the microsecond here.
    const QString fraction = (m.captured(7) + QStringLiteral("000000")).left(6);
    // Padded and cut to six digits, ".5" gives 500000 microseconds and ".123456789" gives 123456;
    // further digits are dropped, not rounded.
    return system_clock::time_point{milliseconds{ms} + microseconds{fraction.toLongLong()}};
}
