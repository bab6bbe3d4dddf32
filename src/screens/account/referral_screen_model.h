#pragma once

#include "screens/common/latest_load.h"
#include "services/account/account_data.h"
#include "services/account/account_provider.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqml.h>

// The "Invite a friend" page: the account's referral code, the sign-up link that carries it, and
// copying either. A record without a code counts as a failed load, since no link can be built.
class ReferralScreenModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AccountProvider *account READ account WRITE setAccount NOTIFY changed)
    Q_PROPERTY(AccountData *accountData READ accountData WRITE setAccountData NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool failed READ failed NOTIFY changed)
    Q_PROPERTY(QString code READ code NOTIFY changed)
    Q_PROPERTY(QString link READ link NOTIFY changed)
public:
    explicit ReferralScreenModel(QObject *parent = nullptr);
    ~ReferralScreenModel() override;

    AccountProvider *account() const { return account_; }
    // The link is built on its web address.
    void setAccount(AccountProvider *account);
    // The first one set starts the first load.
    AccountData *accountData() const { return accountData_; }
    void setAccountData(AccountData *accountData);

    bool loading() const { return load_.loading(); }
    bool failed() const { return !load_.loading() && code_.isEmpty(); }
    QString code() const { return code_; }
    // Empty while there is no code.
    QString link() const;

    QCoro::Task<> refresh();
    Q_INVOKABLE void reload();
    // Puts the text on the clipboard and says so.
    Q_INVOKABLE void copy(const QString &text);

    // The web origin, "/app/", the interface language, "/sign-up?ref=" and the code as given.
    static QString shareLink(const QString &webOrigin, const QString &languageCode, const QString &code);

signals:
    void changed();
    void message(const QString &text);

private:
    QPointer<AccountProvider> account_;
    QPointer<AccountData> accountData_;
    QString code_;
    LatestLoad load_{this};
};
