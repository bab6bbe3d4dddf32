#pragma once

#include "screens/common/latest_load.h"
#include "screens/common/row_list_model.h"
#include "services/backend/support_records.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqml.h>

#include <qcoro/qcorotask.h>

class AccountProvider;

// One support ticket with its messages, and the reply to it. Each load asks the back end afresh; a
// newer load replaces the one running, whose answer is then dropped.
class TicketThreadScreenModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AccountProvider *account READ account WRITE setAccount NOTIFY changed)
    Q_PROPERTY(QString ticketId READ ticketId WRITE setTicketId NOTIFY changed)
    // "loading", "error" or "loaded".
    Q_PROPERTY(QString status READ status NOTIFY threadChanged)
    Q_PROPERTY(QString title READ title NOTIFY threadChanged)
    Q_PROPERTY(QString statusLabel READ statusLabel NOTIFY threadChanged)
    Q_PROPERTY(QString statusTone READ statusTone NOTIFY threadChanged)
    Q_PROPERTY(bool closed READ closed NOTIFY threadChanged)
    // One map per message, in the order received: kind ("system", "user", "support"), label, body, age.
    Q_PROPERTY(RowListModel *messages READ messages CONSTANT)
    Q_PROPERTY(bool sending READ sending NOTIFY sendingChanged)
    Q_PROPERTY(int maxReply READ maxReply CONSTANT)
public:
    static constexpr int kMaxReply = 5000;

    explicit TicketThreadScreenModel(QObject *parent = nullptr);

    AccountProvider *account() const { return account_; }
    void setAccount(AccountProvider *account);
    QString ticketId() const { return ticketId_; }
    void setTicketId(const QString &id);
    QString status() const;
    QString title() const;
    QString statusLabel() const;
    QString statusTone() const;
    bool closed() const { return thread_ && thread_->isClosed(); }
    RowListModel *messages() { return &rows_; }
    bool sending() const { return sending_; }
    int maxReply() const { return kMaxReply; }
    const std::optional<SupportTicketThread> &thread() const { return thread_; }

    // Starts a new load; also the pull to refresh.
    Q_INVOKABLE void reload();
    // Sends the trimmed reply; false when it is empty or a reply is on its way. After the back end
    // took it, `replyTaken` empties the field and the thread loads again.
    Q_INVOKABLE bool send(const QString &text);

signals:
    // The account and the ticket's id.
    void changed();
    // The load and the ticket it brought.
    void threadChanged();
    void sendingChanged();
    void replyTaken();
    void message(const QString &text);

private:
    // A new load; true when its answer came, even if a newer load then took the page.
    QCoro::Task<bool> load();
    QCoro::Task<> runSend(QString reply);
    void showRows();

    QPointer<AccountProvider> account_;
    QString ticketId_;
    LatestLoad load_{this, true};
    std::optional<SupportTicketThread> thread_;
    // Messages have no identity of their own: a row is its place in the thread.
    RowListModel rows_{{"kind", "label", "body", "age"}, {}, this};
    bool sending_ = false;
};
