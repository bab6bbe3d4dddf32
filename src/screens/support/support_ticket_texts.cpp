/*
 * Maps ticket records to display text without holding state. Words come from the catalogue passed
 * in, while tones and author kinds are fixed strings for the view; only age() reads the clock.
 */
#include "screens/support/support_ticket_texts.h"

#include "l10n/app_localizations.h"
#include "platform/clock.h"
#include "util/relative_time.h"

QString SupportTicketTexts::statusLabel(const AppLocalizations &texts, const QString &status)
{
    if (status == u"open") return texts.ticketStatusOpen();
    if (status == u"pending") return texts.ticketStatusPending();
    if (status == u"resolved") return texts.ticketStatusResolved();
    if (status == u"closed") return texts.ticketStatusClosed();
    return status;
}

QString SupportTicketTexts::statusTone(const QString &status)
{
    if (status == u"open") return QStringLiteral("primary");
    if (status == u"pending") return QStringLiteral("tertiary");
    if (status == u"resolved") return QStringLiteral("secondary");
    // Closed and unknown statuses share this tone.
    return QStringLiteral("muted");
}

QString SupportTicketTexts::numberText(qint64 number)
{
    return QLatin1Char('#') + QString::number(number);
}

QString SupportTicketTexts::rowTitle(const SupportTicketSummary &ticket)
{
    // Ticket 42 without a subject becomes "#42".
    return ticket.subject.isEmpty() ? numberText(ticket.number) : ticket.subject;
}

QString SupportTicketTexts::threadTitle(const SupportTicketSummary &ticket)
{
    return numberText(ticket.number) + QStringLiteral(" — ") + ticket.subject;
}

QString SupportTicketTexts::age(const AppLocalizations &texts, const std::optional<QDateTime> &moment)
{
    // An invalid date counts as none, so no age is computed from it.
    if (!moment || !moment->isValid()) return {};
    return relativeTime(*moment, Clock::instance().nowUtc(), texts);
}

QString SupportTicketTexts::authorKind(const SupportTicketMessage &message)
{
    // System is tested first, so a message that is both counts as system.
    if (message.isSystem()) return QStringLiteral("system");
    if (message.isUser()) return QStringLiteral("user");
    return QStringLiteral("support");
}

QString SupportTicketTexts::authorLabel(const AppLocalizations &texts, const SupportTicketMessage &message)
{
    // The same order of tests as authorKind(), so the label and the kind agree; change them
    // together.
    if (message.isSystem()) return texts.ticketAuthorSystem();
    if (message.isUser()) return texts.ticketAuthorYou();
    return texts.ticketAuthorSupport();
}
