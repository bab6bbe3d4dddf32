/*
 * Redeems a promo code and, after a success, has the account reload its record and configuration.
 * apply() lets one redemption run at a time; run() copies what it needs from the members, awaits
 * the call, starts the refreshes and then publishes the result if the model still exists. At the
 * end either successText_ or errorText_ is filled.
 */
#include "screens/subscription/promo_code_model.h"

#include "screens/common/screen_texts.h"

#include <algorithm>
#include <climits>

PromoCodeModel::PromoCodeModel(QObject *parent) : QObject(parent) {}

void PromoCodeModel::setAccount(AccountProvider *account)
{
    if (account_ == account) return;
    account_ = account;
    emit changed();
}

void PromoCodeModel::setAccountData(AccountData *accountData)
{
    if (accountData_ == accountData) return;
    accountData_ = accountData;
    emit changed();
}

QString PromoCodeModel::errorLabel(const QString &code, const AppLocalizations &texts)
{
    if (code == QLatin1String("promo_not_found")) return texts.promoNotFound();
    if (code == QLatin1String("promo_unavailable")) return texts.promoUnavailable();
    if (code == QLatin1String("promo_already_used")) return texts.promoAlreadyUsed();
    if (code == QLatin1String("promo_invalid")) return texts.promoInvalid();
    return texts.promoErrorGeneric();
}

QString PromoCodeModel::successLabel(qint64 benefitDays, const AppLocalizations &texts)
{
    // Zero or negative days give the generic text. The clamp comes before the cast, so 3000000000
    // days become INT_MAX instead of an overflowed int.
    return benefitDays >= 1 ? texts.promoSuccessDays(int(std::min<qint64>(benefitDays, INT_MAX)))
                            : texts.promoSuccessGeneric();
}

void PromoCodeModel::apply(const QString &text)
{
    // The code is only trimmed; its letter case is sent as typed.
    const QString code = text.trimmed();
    if (code.isEmpty() || busy_ || !accountData_) return;
    run(code);
}

namespace {
// Started and left to run: neither waits for the other, and both handle their own failures.
QCoro::Task<> refreshRecord(QPointer<AccountProvider> account)
{
    try {
        // The QPointer is held by value and tested here, so an account deleted during the
        // redemption is skipped.
        if (account) co_await account->refreshMe();
    } catch (...) {
    }
}
QCoro::Task<> refreshConfiguration(QPointer<AccountProvider> account)
{
    try {
        if (account) co_await account->refreshConfig();
    } catch (...) {
    }
}
} // namespace

QCoro::Task<> PromoCodeModel::run(QString code)
{
    const QPointer<PromoCodeModel> self(this);
    const QPointer<AccountProvider> account = account_;
    const QPointer<AccountData> data = accountData_;
    // Copied with the pointers above because the refresh is decided after the wait, when the model
    // and its members may be gone.
    const bool refresh = refreshesAccount_;
    busy_ = true;
    errorText_.clear();
    successText_.clear();
    emit changed();

    std::optional<PromoRedemption> redemption;
    QString failure;
    try {
        auto redeeming = data->redeemPromo(code);
        redemption = co_await std::move(redeeming);
    } catch (const ApiException &error) {
        failure = errorLabel(error.message, screenCatalogue());
    } catch (...) {
        failure = screenCatalogue().promoErrorGeneric();
    }
    // A success refreshes the account even when the dialog has gone meanwhile.
    if (redemption && refresh) {
        // Not awaited: the success text need not wait for the reloads, and a failed reload does
        // not turn the redemption into an error.
        refreshRecord(account);
        refreshConfiguration(account);
    }
    if (!self) co_return;
    // Cleared before the signals, so a handler of changed() or redeemed() may call apply() again.
    busy_ = false;
    if (redemption) {
        successText_ = successLabel(redemption->benefitDays, screenCatalogue());
        emit changed();
        emit redeemed(successText_);
    } else {
        errorText_ = failure;
        emit changed();
    }
}
