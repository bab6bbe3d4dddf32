#pragma once

#include <QDateTime>
#include <QString>

class AppLocalizations;

// How long ago a past moment was, in whole units rounded down ("just now", minutes, hours, days); a
// moment 30 days back or more is its local date as yyyy-MM-dd in every language. A moment in the
// future reads "just now".
QString relativeTime(const QDateTime &moment, const QDateTime &now, const AppLocalizations &texts);
