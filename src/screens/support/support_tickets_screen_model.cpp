#include "screens/support/support_tickets_screen_model.h"

#include "screens/common/screen_texts.h"
#include "screens/support/support_ticket_texts.h"
#include "services/account/account_provider.h"
#include "services/backend/support_service.h"
#include "widgets/strings_object.h"

SupportTicketsScreenModel::SupportTicketsScreenModel(QObject *parent) : QObject(parent)
{
    if (StringsObject *strings = StringsObject::current())
        connect(strings, &StringsObject::changed, this, &SupportTicketsScreenModel::changed);
}

void SupportTicketsScreenModel::setAccount(AccountProvider *account)
{
    if (account == account_) return;
    account_ = account;
    emit changed();
}

QString SupportTicketsScreenModel::status() const
{
    switch (phase_) {
    case Phase::loading:
        return QStringLiteral("loading");
    case Phase::failed:
        return QStringLiteral("error");
    case Phase::loaded:
        break;
    }
    return tickets_.isEmpty() ? QStringLiteral("empty") : QStringLiteral("list");
}

QString SupportTicketsScreenModel::stateText() const
{
    const AppLocalizations texts = screenCatalogue();
    if (phase_ == Phase::failed) return texts.ticketsListError();
    if (phase_ == Phase::loaded && tickets_.isEmpty()) return texts.ticketsEmpty();
    return {};
}

QVariantList SupportTicketsScreenModel::tickets() const
{
    const AppLocalizations texts = screenCatalogue();
    QVariantList rows;
    if (phase_ != Phase::loaded) return rows;
    for (const SupportTicketSummary &t : tickets_) {
        rows.append(
            QVariantMap{{QStringLiteral("id"), t.id},
                        {QStringLiteral("numberText"), SupportTicketTexts::numberText(t.number)},
                        {QStringLiteral("title"), SupportTicketTexts::rowTitle(t)},
                        {QStringLiteral("statusLabel"), SupportTicketTexts::statusLabel(texts, t.status)},
                        {QStringLiteral("statusTone"), SupportTicketTexts::statusTone(t.status)},
                        {QStringLiteral("age"), SupportTicketTexts::age(texts, t.updatedAt)}});
    }
    return rows;
}

void SupportTicketsScreenModel::refresh()
{
    phase_ = Phase::loading;
    emit changed();
    load(++generation_);
}

QCoro::Task<> SupportTicketsScreenModel::load(quint64 generation)
{
    QPointer<SupportTicketsScreenModel> self(this);
    SupportService service(account_);
    std::optional<QList<SupportTicketSummary>> loaded;
    try {
        auto listing = service.listMyTickets();
        loaded = co_await std::move(listing);
    } catch (...) {
    }
    if (!self || generation != generation_) co_return;
    phase_ = loaded ? Phase::loaded : Phase::failed;
    tickets_ = loaded ? std::move(*loaded) : QList<SupportTicketSummary>();
    emit changed();
}
