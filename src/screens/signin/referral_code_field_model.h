#pragma once

#include "services/account/account_data.h"
#include "services/account/account_records.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QtQml/qqml.h>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// The invite-code field of both sign-up forms: what may be typed, the form check, and the discount
// preview asked of the back end after a pause in typing. Only a reply for the code that is in the
// field when it arrives becomes the preview.
class ReferralCodeFieldModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AccountData *accountData READ accountData WRITE setAccountData NOTIFY accountDataChanged)
    Q_PROPERTY(bool opened READ opened NOTIFY changed)
    Q_PROPERTY(QString discountText READ discountText NOTIFY changed)
    Q_PROPERTY(int previewDelay READ previewDelay WRITE setPreviewDelay NOTIFY previewDelayChanged)
public:
    using Previewer = std::function<QCoro::Task<std::optional<ReferralPreview>>(QString code)>;

    explicit ReferralCodeFieldModel(QObject *parent = nullptr);

    AccountData *accountData() const { return accountData_; }
    void setAccountData(AccountData *accountData);
    int previewDelay() const { return timer_.interval(); }
    void setPreviewDelay(int ms);
    // Tests put their own back-end call in place; the default asks the account state.
    void setPreviewer(Previewer previewer) { previewer_ = std::move(previewer); }

    bool opened() const { return opened_; }
    const std::optional<ReferralPreview> &preview() const { return preview_; }
    QString previewCode() const { return previewCode_; }
    // The discount line, "" while no preview with a discount is held.
    QString discountText() const;

    // The field starts open when the parent's text already holds a code.
    Q_INVOKABLE void start(const QString &text);
    Q_INVOKABLE void open();
    // The user's edit: returns the text with every character that may not be typed removed, and runs
    // the change handler for it.
    Q_INVOKABLE QString edit(const QString &text);
    // The form check: the message, or "" when the text passes.
    Q_INVOKABLE QString check(const QString &text) const;

    static QString filtered(const QString &text);
    // The code as it is sent: trimmed, in capital letters.
    static QString codeOf(const QString &text);
    static QString formatPct(double percent);

signals:
    void changed();
    void accountDataChanged();
    void previewDelayChanged();

private:
    void onChanged(const QString &text);
    QCoro::Task<> fetch(QString code);

    QPointer<AccountData> accountData_;
    Previewer previewer_;
    QTimer timer_;
    QString text_;
    bool opened_ = false;
    std::optional<ReferralPreview> preview_;
    QString previewCode_;
};
