/*
 * Holds the support form's choices and turns a description into one ticket. submit() checks the
 * text, collects the context and raises submitting_, then run() sends the ticket through
 * SupportService and reports by `succeeded` or `failed`. submitting_ is the gate between the two:
 * it is set before run() starts and cleared after the reply.
 */
#include "screens/support/support_screen_model.h"

#include "screens/common/screen_texts.h"
#include "services/account/account_provider.h"
#include "services/backend/support_service.h"
#include "services/http/user_agent.h"
#include "services/tunnel/tunnel_provider.h"
#include "widgets/strings_object.h"

SupportScreenModel::SupportScreenModel(QObject *parent) : QObject(parent)
{
    if (StringsObject *strings = StringsObject::current())
        connect(strings, &StringsObject::changed, this, &SupportScreenModel::changed);
}

void SupportScreenModel::setAccount(AccountProvider *account)
{
    if (account == account_) return;
    account_ = account;
    emit changed();
}

void SupportScreenModel::setTunnel(TunnelProvider *tunnel)
{
    if (tunnel == tunnel_) return;
    tunnel_ = tunnel;
    emit changed();
}

void SupportScreenModel::setType(int index)
{
    // The index is cast to the enum, so values outside connection..other are dropped and the
    // present type stays.
    if (index < 0 || index > int(SupportType::other) || index == int(type_)) return;
    type_ = SupportType(index);
    emit changed();
}

QStringList SupportScreenModel::typeLabels() const
{
    const AppLocalizations texts = screenCatalogue();
    // The order must match SupportType, because the view's index is cast straight to it.
    return {texts.supportTypeConnection(), texts.supportTypeBilling(), texts.supportTypeOther()};
}

void SupportScreenModel::setAttachLogs(bool on)
{
    if (on == attachLogs_) return;
    attachLogs_ = on;
    emit changed();
}

void SupportScreenModel::setAnonymous(bool on)
{
    if (on == anonymous_) return;
    anonymous_ = on;
    emit changed();
}

QString SupportScreenModel::checkDescription(const AppLocalizations &texts, const QString &text)
{
    return text.trimmed().size() < kMinDescription ? texts.supportDescriptionTooShort() : QString();
}

SupportContext SupportScreenModel::context(const AccountProvider *account, const TunnelProvider *tunnel,
                                           bool anonymous)
{
    SupportContext c;
    c.appVersion = UserAgent::value();
    if (tunnel) {
        c.tunnelState = tunnelStateName(tunnel->state());
        const QList<TunnelConfig> configs = tunnel->configs();
        const int index = tunnel->selectedIndex();
        // The selection can point outside the list; the server fields then keep their defaults.
        if (index >= 0 && index < configs.size()) {
            const TunnelConfig &selected = configs.at(index);
            c.activeServer = selected.server;
            c.activeStrategy = selected.sni;
            c.transport = selected.transport;
        }
    }
    // Anonymous leaves out the email and plan only; the tunnel details still go along.
    if (!anonymous && account && account->me()) {
        c.email = account->me()->email;
        c.plan = account->me()->plan;
    }
    return c;
}

QString SupportScreenModel::successBody(const AppLocalizations &texts, std::optional<qint64> number)
{
    return number ? texts.supportSuccessBodyWithNumber(*number) : texts.supportSuccessBody();
}

bool SupportScreenModel::submit(const QString &description)
{
    if (submitting_) return false;
    // A check that passes also clears the message of an earlier attempt.
    descriptionError_ = checkDescription(screenCatalogue(), description);
    if (!descriptionError_.isEmpty()) {
        emit submissionChanged();
        return false;
    }
    SupportContext c = context(account_, tunnel_, anonymous_);
    // Set before run(), which starts at once and could finish before returning; setting it
    // afterwards would leave the form locked.
    submitting_ = true;
    emit submissionChanged();
    run(description.trimmed(), std::move(c));
    return true;
}

QCoro::Task<> SupportScreenModel::run(QString text, SupportContext context)
{
    QPointer<SupportScreenModel> self(this);
    SupportService service(account_);
    // The type and both choices are read before the wait, so later changes in the form do not
    // reach this ticket.
    auto submission = service.submitTicket(type_, text, std::move(context), anonymous_, attachLogs_);
    const SupportSubmitResult result = co_await std::move(submission);
    if (!self) co_return;
    // Cleared before `succeeded` or `failed`, so a handler may submit again.
    submitting_ = false;
    emit submissionChanged();
    const AppLocalizations texts = screenCatalogue();
    if (result.ok)
        emit succeeded(texts.supportSuccessTitle(), successBody(texts, result.number));
    else
        emit failed(texts.supportFailure());
}
