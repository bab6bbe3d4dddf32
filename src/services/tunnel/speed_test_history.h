#pragma once

#include "services/tunnel/speed_test_records.h"

#include <QList>

class Preferences;

// The stored history of successful speed tests: one JSON array text in the preferences, newest first,
// at most `maxEntries` results.
class SpeedTestHistory {
public:
    static constexpr int maxEntries = 10;
    static QString key() { return QStringLiteral("speed_test_history_v1"); }

    explicit SpeedTestHistory(Preferences &preferences);

    // The stored results, newest first. A stored text that is not a JSON array reads as empty; an entry
    // that cannot be read is skipped, the others still read. Nothing is reported, nothing rewritten.
    QList<SpeedTestResult> load() const;

    // Puts an error-free result first and keeps the newest `maxEntries`; unreadable entries are dropped.
    // A result with an error is never stored. Throws SpeedTestError when the store cannot be written.
    void add(const SpeedTestResult &result);

    // Throws SpeedTestError when the store cannot be written.
    void clear();

private:
    Preferences &preferences_;
};
