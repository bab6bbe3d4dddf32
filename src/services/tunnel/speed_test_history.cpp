/*
 * Keeps recent results as one JSON text under a single preference key. load() turns the text into
 * results; add() calls load(), puts the new result in front and writes the whole list back, so the
 * text is replaced as a unit. No copy is held between calls: load() reads the preferences again
 * each time.
 */
#include "speed_test_history.h"

#include "platform/preferences.h"
#include "services/tunnel/speed_test_error.h"
#include "util/bounded_json.h"

SpeedTestHistory::SpeedTestHistory(Preferences &preferences) : preferences_(preferences) {}

QList<SpeedTestResult> SpeedTestHistory::load() const
{
    std::optional<QString> stored;
    try {
        stored = preferences_.getString(key());
    } catch (const PreferencesTypeError &) {
        return {}; // not a text: as unreadable as malformed JSON
    }
    if (!stored || stored->isEmpty()) return {};
    const auto entries = boundedjson::tryParseDroppingDeep(stored->toStdString());
    if (!entries.is_array()) return {};
    QList<SpeedTestResult> results;
    for (const auto &entry : entries) {
        if (!entry.is_object()) continue;
        try {
            results.append(SpeedTestResult::fromJson(entry));
        } catch (const SpeedTestRecordError &) {
            // One bad entry must not hide the others.
        }
    }
    return results;
}

void SpeedTestHistory::add(const SpeedTestResult &result)
{
    if (result.sample.error) return;
    QList<SpeedTestResult> results = load();
    results.prepend(result);
    // The cap is applied on writing: with ten stored, an eleventh makes the list 11 long, indexes
    // 0 to 9 are written, and the oldest drops out.
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (qsizetype i = 0; i < results.size() && i < maxEntries; ++i)
        array.push_back(results[i].toJson());
    if (!preferences_.setString(key(), QString::fromStdString(array.dump())))
        throw SpeedTestError(QStringLiteral("the speed-test history could not be stored"));
}

void SpeedTestHistory::clear()
{
    if (!preferences_.remove(key()))
        throw SpeedTestError(QStringLiteral("the speed-test history could not be removed"));
}
