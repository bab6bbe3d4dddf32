/*
 * Keeps one support ticket's thread in memory and turns it into translated rows, and posts replies
 * to it. Setting the account or the ticket id only stores it; a page has to call reload() for
 * anything to be fetched. send() guards against a second reply and hands over to runSend(), which
 * posts and then goes through the same load() as reload(). Both end in showRows() and
 * threadChanged, so the rows and the ticket's properties change together.
 */
#include "screens/support/ticket_thread_screen_model.h"

#include "screens/common/screen_texts.h"
#include "screens/support/support_ticket_texts.h"
#include "services/account/account_provider.h"
#include "services/backend/support_service.h"
#include "widgets/strings_object.h"

TicketThreadScreenModel::TicketThreadScreenModel(QObject *parent) : QObject(parent)
{
    // Row labels and ages are stored as finished text, so a language change has to rebuild them;
    // threadChanged makes the status label be read again.
    if (StringsObject *strings = StringsObject::current()) {
        connect(strings, &StringsObject::changed, this, [this] {
            showRows();
            emit threadChanged();
        });
    }
}

void TicketThreadScreenModel::setAccount(AccountProvider *account)
{
    if (account == account_) return;
    account_ = account;
    emit changed();
}

void TicketThreadScreenModel::setTicketId(const QString &id)
{
    if (id == ticketId_) return;
    ticketId_ = id;
    emit changed();
}

QString TicketThreadScreenModel::status() const
{
    // A running load outranks the thread still held from the load before, so a reload shows
    // "loading" although thread_ is set.
    if (load_.loading()) return QStringLiteral("loading");
    return thread_ ? QStringLiteral("loaded") : QStringLiteral("error");
}

QString TicketThreadScreenModel::title() const
{
    return thread_ ? SupportTicketTexts::threadTitle(thread_->ticket) : QString();
}

QString TicketThreadScreenModel::statusLabel() const
{
    if (!thread_) return {};
    return SupportTicketTexts::statusLabel(screenCatalogue(), thread_->ticket.status);
}

QString TicketThreadScreenModel::statusTone() const
{
    return thread_ ? SupportTicketTexts::statusTone(thread_->ticket.status) : QString();
}

void TicketThreadScreenModel::showRows()
{
    QList<QVariantMap> rows;
    const AppLocalizations texts = screenCatalogue();
    for (const SupportTicketMessage &m : thread_ ? thread_->messages : QList<SupportTicketMessage>()) {
        rows.append(QVariantMap{{QStringLiteral("kind"), SupportTicketTexts::authorKind(m)},
                                {QStringLiteral("label"), SupportTicketTexts::authorLabel(texts, m)},
                                {QStringLiteral("body"), m.body},
                                {QStringLiteral("age"), SupportTicketTexts::age(texts, m.createdAt)}});
    }
    rows_.setRows(std::move(rows));
}

void TicketThreadScreenModel::reload()
{
    load();
}

QCoro::Task<bool> TicketThreadScreenModel::load()
{
    // begin() comes before the signal so that status() already answers "loading" when the page
    // reads it.
    const LatestLoad::Ticket ticket = load_.begin();
    emit threadChanged();
    SupportService service(account_);
    std::optional<SupportTicketThread> loaded;
    try {
        auto fetch = service.getTicket(ticketId_);
        loaded = co_await std::move(fetch);
    } catch (...) {
    }
    const bool ok = loaded.has_value();
    if (!ticket.current()) co_return ok;
    load_.end();
    // A failed load stores nullopt here, which drops the earlier thread, empties the rows and
    // makes status() answer "error".
    thread_ = std::move(loaded);
    showRows();
    emit threadChanged();
    co_return ok;
}

bool TicketThreadScreenModel::send(const QString &text)
{
    const QString reply = text.trimmed();
    if (reply.isEmpty() || sending_) return false;
    sending_ = true;
    emit sendingChanged();
    runSend(reply);
    return true;
}

// The reply is taken by value because the coroutine outlives send(), whose local string is gone by
// the time the post is answered.
QCoro::Task<> TicketThreadScreenModel::runSend(QString reply)
{
    QPointer<TicketThreadScreenModel> self(this);
    bool posted = false;
    {
        SupportService service(account_);
        try {
            auto post = service.postMessage(ticketId_, reply);
            co_await std::move(post);
            posted = true;
        } catch (...) {
        }
    }
    // The page may have been closed during the post; members and signals are out of reach from
    // then on.
    if (!self) co_return;
    bool ok = posted;
    if (posted) {
        emit replyTaken();
        auto reloading = load();
        // The reload's result replaces ok, so a reply that was posted still ends in the message
        // when the thread cannot be loaded after it.
        ok = co_await std::move(reloading);
        if (!self) co_return;
    }
    if (!ok) emit message(screenCatalogue().ticketSendFailed());
    sending_ = false;
    emit sendingChanged();
}
