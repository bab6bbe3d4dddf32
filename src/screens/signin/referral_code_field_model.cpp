/*
 * Keeps the text of an invite-code field and fetches a discount preview for it once typing pauses.
 * Each edit is filtered, drops a preview that no longer fits and restarts a single-shot timer; the
 * timeout runs fetch(), which stores the reply if the same code is still in the field. Codes are
 * compared in the form codeOf() gives, so case and outer spaces make no difference.
 */
#include "screens/signin/referral_code_field_model.h"

#include "screens/common/screen_texts.h"
#include "services/account/account_data.h"
#include "widgets/strings_object.h"

#include <cmath>

ReferralCodeFieldModel::ReferralCodeFieldModel(QObject *parent) : QObject(parent)
{
    timer_.setSingleShot(true);
    // Milliseconds without an edit before the preview is asked for.
    timer_.setInterval(600);
    connect(&timer_, &QTimer::timeout, this, [this] { fetch(codeOf(text_)); });
    // The discount line follows the interface language.
    if (StringsObject *strings = StringsObject::current())
        connect(strings, &StringsObject::changed, this, &ReferralCodeFieldModel::changed);
}

void ReferralCodeFieldModel::setAccountData(AccountData *accountData)
{
    if (accountData == accountData_) return;
    accountData_ = accountData;
    emit accountDataChanged();
}

void ReferralCodeFieldModel::setPreviewDelay(int ms)
{
    if (ms == timer_.interval()) return;
    timer_.setInterval(ms);
    emit previewDelayChanged();
}

QString ReferralCodeFieldModel::discountText() const
{
    // The basis-point value decides whether there is a line at all; the percent value is only what
    // is printed.
    if (!preview_ || preview_->discountBps <= 0) return {};
    return screenCatalogue().referralPreviewDiscount(formatPct(preview_->discountPct));
}

void ReferralCodeFieldModel::start(const QString &text)
{
    // The initial text starts no timer, so a prefilled code gets no preview until it is edited.
    text_ = text;
    if (!opened_ && !text.trimmed().isEmpty()) {
        opened_ = true;
        emit changed();
    }
}

void ReferralCodeFieldModel::open()
{
    if (opened_) return;
    opened_ = true;
    emit changed();
}

QString ReferralCodeFieldModel::edit(const QString &text)
{
    const QString kept = filtered(text);
    onChanged(kept);
    return kept;
}

QString ReferralCodeFieldModel::check(const QString &text) const
{
    // Counts trimmed characters: "abc" fails, " abcd " passes with 4. It looks at length alone;
    // edit() is what removes unwanted characters.
    const qsizetype length = text.trimmed().size();
    if (length == 0 || (length >= 4 && length <= 32)) return {};
    return screenCatalogue().referralCodeInvalidFormat();
}

QString ReferralCodeFieldModel::filtered(const QString &text)
{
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

QString ReferralCodeFieldModel::codeOf(const QString &text)
{
    return text.trimmed().toUpper();
}

QString ReferralCodeFieldModel::formatPct(double percent)
{
    // Whole values lose the decimal: 15.0 gives "15", 12.5 gives "12.5". The isfinite() test keeps
    // infinity and NaN away from the integer cast, which is undefined for them.
    if (std::isfinite(percent) && std::floor(percent) == percent) return QString::number(qint64(percent));
    return QString::number(percent, 'f', 1);
}

void ReferralCodeFieldModel::onChanged(const QString &text)
{
    text_ = text;
    timer_.stop();
    const QString code = codeOf(text);
    // Going from "abcd" to "ABCD" keeps the preview, as both yield the same code; "abcde" drops it
    // at once, before any new reply.
    if (preview_ && code != previewCode_) {
        preview_.reset();
        previewCode_.clear();
        emit changed();
    }
    // Shorter codes would fail check(), so no request is spent on them.
    if (code.size() >= 4) timer_.start();
}

QCoro::Task<> ReferralCodeFieldModel::fetch(QString code)
{
    QPointer<ReferralCodeFieldModel> self(this);
    std::optional<ReferralPreview> reply;
    try {
        if (previewer_)
            reply = co_await previewer_(code);
        else if (AccountData *account = accountData_)
            reply = co_await account->previewReferral(code);
    } catch (...) {
        // A failed preview shows nothing.
    }
    // A reply for a code that has left the field, or for a field that is gone, is dropped.
    if (!self || codeOf(text_) != code) co_return;
    // With a failed call, or no source to ask, reply is empty and clears the preview as well.
    preview_ = reply;
    previewCode_ = code;
    emit changed();
}
