/*
 * Loads the user's tickets and offers them as rows beside one of four states: loading, error,
 * empty or list. refresh() takes a load ticket from load_, blanks the rows and starts load(),
 * whose result counts only while that load ticket is the newest. load_, failed_ and tickets_
 * together decide both the state and the rows, so a change to them is followed by showRows() and
 * changed().
 */
#include "screens/support/support_tickets_screen_model.h"

#include "screens/common/screen_texts.h"
#include "screens/support/support_ticket_texts.h"
#include "services/account/account_provider.h"
#include "services/backend/support_service.h"
#include "widgets/strings_object.h"

SupportTicketsScreenModel::SupportTicketsScreenModel(QObject *parent) : QObject(parent)
{
    if (StringsObject *strings = StringsObject::current()) {
        // Rows store translated text, so a language change has to rebuild them; stateText() is
        // built at each read.
        connect(strings, &StringsObject::changed, this, [this] {
            showRows();
            emit changed();
        });
    }
}

void SupportTicketsScreenModel::setAccount(AccountProvider *account)
{
    if (account == account_) return;
    // Loads nothing by itself; refresh() has to follow.
    account_ = account;
    emit changed();
}

QString SupportTicketsScreenModel::status() const
{
    // Tested first, since failed_ and tickets_ still hold the previous load's outcome.
    if (load_.loading()) return QStringLiteral("loading");
    if (failed_) return QStringLiteral("error");
    return tickets_.isEmpty() ? QStringLiteral("empty") : QStringLiteral("list");
}

QString SupportTicketsScreenModel::stateText() const
{
    const AppLocalizations texts = screenCatalogue();
    if (load_.loading()) return {};
    if (failed_) return texts.ticketsLoadError(); // beside Retry: no word of pulling
    if (tickets_.isEmpty()) return texts.ticketsEmpty();
    return {};
}

void SupportTicketsScreenModel::showRows()
{
    const AppLocalizations texts = screenCatalogue();
    QList<QVariantMap> rows;
    const bool shown = !load_.loading() && !failed_;
    for (const SupportTicketSummary &t : shown ? tickets_ : QList<SupportTicketSummary>()) {
        rows.append(
            QVariantMap{{QStringLiteral("id"), t.id},
                        {QStringLiteral("numberText"), SupportTicketTexts::numberText(t.number)},
                        {QStringLiteral("title"), SupportTicketTexts::rowTitle(t)},
                        {QStringLiteral("statusLabel"), SupportTicketTexts::statusLabel(texts, t.status)},
                        {QStringLiteral("statusTone"), SupportTicketTexts::statusTone(t.status)},
                        {QStringLiteral("age"), SupportTicketTexts::age(texts, t.updatedAt)}});
    }
    rows_.setRows(std::move(rows));
}

void SupportTicketsScreenModel::refresh()
{
    const LatestLoad::Ticket ticket = load_.begin();
    showRows();
    emit changed();
    load(ticket);
}

QCoro::Task<> SupportTicketsScreenModel::load(LatestLoad::Ticket ticket)
{
    SupportService service(account_);
    // Stays empty on failure, which keeps an error apart from a successful load of no tickets.
    std::optional<QList<SupportTicketSummary>> loaded;
    try {
        auto listing = service.listMyTickets();
        loaded = co_await std::move(listing);
    } catch (...) {
    }
    if (!ticket.current()) co_return;
    // Must come before showRows(), which shows nothing while loading.
    load_.end();
    failed_ = !loaded;
    tickets_ = loaded ? std::move(*loaded) : QList<SupportTicketSummary>();
    showRows();
    emit changed();
}
