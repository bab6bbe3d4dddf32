#pragma once

#include "services/account/account_data.h"
#include "services/account/account_provider.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqml.h>

// What the trial and subscription banners share: the account they follow, their texts in the
// interface language, and the way to the web cabinet at their return path.
class AccountBannerModel : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(AccountProvider *account READ account WRITE setAccount NOTIFY changed)
    Q_PROPERTY(AccountData *accountData READ accountData WRITE setAccountData NOTIFY changed)
    // "" while nothing is shown; each banner names its own kinds.
    Q_PROPERTY(QString kind READ kind NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString body READ body NOTIFY changed)
public:
    AccountProvider *account() const { return account_; }
    void setAccount(AccountProvider *account);
    // The way to the web cabinet goes through it.
    AccountData *accountData() const { return accountData_; }
    void setAccountData(AccountData *accountData);

    virtual QString kind() const { return {}; }
    virtual QString title() const { return {}; }
    virtual QString body() const { return {}; }

    Q_INVOKABLE void openBilling();

signals:
    void changed();
    void message(const QString &text);

protected:
    AccountBannerModel(const char *returnPath, QObject *parent);

private:
    QCoro::Task<> runOpen();

    const char *returnPath_;
    QPointer<AccountProvider> account_;
    QPointer<AccountData> accountData_;
    QMetaObject::Connection watch_;
};

// While the account is in its trial ("trial") or has lost access without a subscription ("lapsed").
class TrialBannerModel : public AccountBannerModel {
    Q_OBJECT
    QML_ELEMENT
public:
    explicit TrialBannerModel(QObject *parent = nullptr);
    QString kind() const override;
    QString title() const override;
    QString body() const override;
};

// When the subscription has ended ("expired") or ends within 7 whole days ("expiring").
class SubscriptionBannerModel : public AccountBannerModel {
    Q_OBJECT
    QML_ELEMENT
public:
    explicit SubscriptionBannerModel(QObject *parent = nullptr);
    QString kind() const override;
    QString title() const override;
    QString body() const override;

private:
    qint64 wholeDays() const;
};
