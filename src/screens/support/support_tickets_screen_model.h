#pragma once

#include "services/backend/support_records.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqml.h>
#include <QVariantList>

#include <qcoro/qcorotask.h>

class AccountProvider;

// The list of the account's support tickets. Each load asks the back end afresh; a newer load
// replaces the one running, whose answer is then dropped.
class SupportTicketsScreenModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AccountProvider *account READ account WRITE setAccount NOTIFY changed)
    // "loading", "error", "empty" or "list".
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(QString stateText READ stateText NOTIFY changed)
    // One map per ticket, in the order received: id, numberText, title, statusLabel, statusTone, age.
    Q_PROPERTY(QVariantList tickets READ tickets NOTIFY changed)
public:
    explicit SupportTicketsScreenModel(QObject *parent = nullptr);

    AccountProvider *account() const { return account_; }
    void setAccount(AccountProvider *account);
    QString status() const;
    // The text of the empty or error state.
    QString stateText() const;
    QVariantList tickets() const;
    const QList<SupportTicketSummary> &records() const { return tickets_; }

    // Starts a new load; also the pull to refresh and the return from a ticket.
    Q_INVOKABLE void refresh();

signals:
    void changed();

private:
    enum class Phase { loading, failed, loaded };
    QCoro::Task<> load(quint64 generation);

    QPointer<AccountProvider> account_;
    Phase phase_ = Phase::loading;
    QList<SupportTicketSummary> tickets_;
    quint64 generation_ = 0;
};
