/*
 * Redeems an invite code against the account data and keeps the outcome for the page. apply()
 * normalises the text and refuses to start while another redemption runs; run() then awaits the
 * call and ends in either applied_ or errorText_. The busy_ flag covers the whole wait.
 */
#include "screens/subscription/invite_code_model.h"

#include "screens/common/screen_texts.h"

InviteCodeModel::InviteCodeModel(QObject *parent) : QObject(parent) {}

void InviteCodeModel::setAccountData(AccountData *accountData)
{
    if (accountData_ == accountData) return;
    accountData_ = accountData;
    emit changed();
}

QString InviteCodeModel::sanitize(const QString &text)
{
    // Other characters are dropped, not replaced: "ab c!-1" becomes "abc-1".
    QString kept;
    kept.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' ||
            u == '-')
            kept.append(c);
    }
    return kept;
}

QString InviteCodeModel::errorLabel(const QString &code, const AppLocalizations &texts)
{
    if (code == QLatin1String("already_paid")) return texts.referralRedeemTooLate();
    if (code == QLatin1String("already_attributed")) return texts.referralRedeemAlreadyHave();
    if (code == QLatin1String("referral_not_found")) return texts.referralRedeemUnknownCode();
    if (code == QLatin1String("referral_invalid")) return texts.referralRedeemSelfCode();
    if (code == QLatin1String("referral_unavailable")) return texts.referralRedeemUnavailable();
    // Codes without a text of their own end here, so a new server code still gives a readable
    // message.
    return texts.referralRedeemErrorGeneric();
}

void InviteCodeModel::apply(const QString &text)
{
    const QString code = text.trimmed().toUpper();
    if (code.isEmpty() || busy_ || !accountData_) return;
    run(code);
}

QCoro::Task<> InviteCodeModel::run(QString code)
{
    const QPointer<InviteCodeModel> self(this);
    // Set before the first suspension, so a second apply() during the wait is turned away. The old
    // error goes at the same time.
    busy_ = true;
    errorText_.clear();
    emit changed();

    bool ok = false;
    QString failure;
    try {
        auto redeeming = accountData_->redeemReferral(code);
        co_await std::move(redeeming);
        ok = true;
    } catch (const ApiException &error) {
        // The message of an ApiException serves as the error code to look up; other exceptions get
        // the generic text.
        failure = errorLabel(error.message, screenCatalogue());
    } catch (...) {
        failure = screenCatalogue().referralRedeemErrorGeneric();
    }
    // From here on members are written, which is allowed only if the model survived the wait.
    if (!self) co_return;
    busy_ = false;
    if (ok) {
        // applied_ is set and announced before redeemed(), so its handlers already see the final
        // state. Nothing here sets it back to false.
        applied_ = true;
        emit changed();
        emit redeemed();
    } else {
        errorText_ = failure;
        emit changed();
    }
}
