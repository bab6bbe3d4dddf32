#pragma once

#include "screens/common/latest_load.h"
#include "screens/common/row_list_model.h"
#include "services/backend/support_records.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqml.h>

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
    Q_PROPERTY(RowListModel *tickets READ tickets CONSTANT)
public:
    explicit SupportTicketsScreenModel(QObject *parent = nullptr);

    AccountProvider *account() const { return account_; }
    void setAccount(AccountProvider *account);
    QString status() const;
    // The text of the empty or error state.
    QString stateText() const;
    // Empty unless loaded.
    RowListModel *tickets() { return &rows_; }
    const QList<SupportTicketSummary> &records() const { return tickets_; }

    // Starts a new load; also the pull to refresh and the return from a ticket.
    Q_INVOKABLE void refresh();

signals:
    void changed();

private:
    QCoro::Task<> load(LatestLoad::Ticket ticket);
    void showRows();

    QPointer<AccountProvider> account_;
    LatestLoad load_{this, true};
    bool failed_ = false;
    QList<SupportTicketSummary> tickets_;
    RowListModel rows_{{"id", "numberText", "title", "statusLabel", "statusTone", "age"}, "id", this};
};
