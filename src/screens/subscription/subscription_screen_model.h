#pragma once

#include "l10n/app_localizations.h"
#include "screens/common/latest_load.h"
#include "screens/common/row_list_model.h"
#include "services/account/account_data.h"
#include "services/account/account_provider.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqml.h>

// The subscription page: the loaded subscription and payments, the status card as the account's
// state gives it, and the way to the web cabinet. A reload replaces the one before; the page shows
// the newest.
class SubscriptionScreenModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AccountProvider *account READ account WRITE setAccount NOTIFY changed)
    Q_PROPERTY(AccountData *accountData READ accountData WRITE setAccountData NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY loadChanged)
    Q_PROPERTY(bool hasSubscription READ hasSubscription NOTIFY subscriptionChanged)
    // Without a subscription: "trial", "free" or "lapsed", with its title and body.
    Q_PROPERTY(QString planState READ planState NOTIFY planChanged)
    Q_PROPERTY(QString planTitle READ planTitle NOTIFY planChanged)
    Q_PROPERTY(QString planBody READ planBody NOTIFY planChanged)
    // With one.
    Q_PROPERTY(QString planCode READ planCode NOTIFY subscriptionChanged)
    Q_PROPERTY(QString statusLabel READ statusLabel NOTIFY subscriptionChanged)
    // "error" (cancelled), "orange" (ending soon) or "primary".
    Q_PROPERTY(QString tone READ tone NOTIFY subscriptionChanged)
    Q_PROPERTY(QString endDate READ endDate NOTIFY subscriptionChanged)
    Q_PROPERTY(bool endingSoon READ endingSoon NOTIFY subscriptionChanged)
    Q_PROPERTY(QString autoRenewText READ autoRenewText NOTIFY subscriptionChanged)
    Q_PROPERTY(QString cycleText READ cycleText NOTIFY subscriptionChanged)
    Q_PROPERTY(QString warningText READ warningText NOTIFY subscriptionChanged)
    // Up to 20 rows: amount, detail, status, tone ("primary", "orange", "error", "muted").
    Q_PROPERTY(RowListModel *payments READ payments CONSTANT)
    // The payments could not be fetched: why, in the words of a page that could not load.
    Q_PROPERTY(bool paymentsFailed READ paymentsFailed NOTIFY loadChanged)
    Q_PROPERTY(QString paymentsErrorText READ paymentsErrorText NOTIFY loadChanged)
    // Only before the first payment, so only once the payments are known.
    Q_PROPERTY(bool showInviteCard READ showInviteCard NOTIFY loadChanged)
public:
    explicit SubscriptionScreenModel(QObject *parent = nullptr);

    AccountProvider *account() const { return account_; }
    // Setting the account starts the first load, as does the data object set after it.
    void setAccount(AccountProvider *account);
    AccountData *accountData() const { return accountData_; }
    void setAccountData(AccountData *accountData);

    bool loading() const { return load_.loading(); }
    bool hasSubscription() const { return subscription_.has_value(); }
    QString planState() const;
    QString planTitle() const;
    QString planBody() const;
    QString planCode() const;
    QString statusLabel() const;
    QString tone() const;
    QString endDate() const;
    bool endingSoon() const;
    QString autoRenewText() const;
    QString cycleText() const;
    QString warningText() const;
    RowListModel *payments() { return &rows_; }
    bool paymentsFailed() const { return paymentsFailure_.has_value(); }
    QString paymentsErrorText() const { return paymentsFailure_.value_or(QString()); }
    bool showInviteCard() const { return !load_.loading() && !paymentsFailure_ && payments_.isEmpty(); }
    int paymentCount() const { return int(payments_.size()); }

    Q_INVOKABLE void reload();
    Q_INVOKABLE void openCabinet();

    static QString statusText(const QString &status, bool cancelled, const AppLocalizations &texts);
    static QString amountText(qint64 cents, const QString &currency);

signals:
    // The account and data objects set from QML.
    void changed();
    // A load under way, and the invite card that waits for its payments.
    void loadChanged();
    // The loaded subscription's card.
    void subscriptionChanged();
    // The card without a subscription, as the account record gives it.
    void planChanged();
    void message(const QString &text);

private:
    QCoro::Task<> load(LatestLoad::Ticket ticket);
    QCoro::Task<> runOpenCabinet();
    qint64 wholeDays() const;
    void showPayments();

    QPointer<AccountProvider> account_;
    QPointer<AccountData> accountData_;
    QMetaObject::Connection watch_;
    LatestLoad load_{this, true};
    std::optional<SubscriptionInfo> subscription_;
    QList<PaymentRecord> payments_;
    std::optional<QString> paymentsFailure_;
    RowListModel rows_{{"amount", "detail", "status", "tone"}, {}, this};
};
