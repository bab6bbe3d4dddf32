#pragma once

#include "services/backend/support_records.h"

#include <QDateTime>
#include <QString>

#include <optional>

class AppLocalizations;

// How the ticket list and a ticket's thread write a ticket: its title, its status chip and the age of
// its times. Tones name the colour the view draws in: "primary", "tertiary", "secondary", "muted".
class SupportTicketTexts {
public:
    // The catalogue's word for the four known statuses; any other word as it comes.
    static QString statusLabel(const AppLocalizations &texts, const QString &status);
    static QString statusTone(const QString &status);
    // "#" and the number.
    static QString numberText(qint64 number);
    // The subject, or "#" and the number when it is empty.
    static QString rowTitle(const SupportTicketSummary &ticket);
    // "#", the number, " — " and the subject.
    static QString threadTitle(const SupportTicketSummary &ticket);
    // "" without a time; otherwise its age against the clock.
    static QString age(const AppLocalizations &texts, const std::optional<QDateTime> &moment);
    // "system", "user" or "support", in that order of tests.
    static QString authorKind(const SupportTicketMessage &message);
    static QString authorLabel(const AppLocalizations &texts, const SupportTicketMessage &message);
};
