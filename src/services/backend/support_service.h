#pragma once

#include "support_records.h"

#include "services/http/http_client.h"

#include <QPointer>

#include <memory>

class AccountProvider;

// The client of the back end's support API. Every call needs a server address and a session, and goes
// through the account's token wrapper (fresh token, one refresh and repeat after a 401); each request
// with its whole reply must finish within the whole-request limit.
class SupportService {
public:
    // Without a client, a UserAgentClient of its own.
    explicit SupportService(AccountProvider *account, std::shared_ptr<HttpClient> client = {});

    // 0 when signed out, without a request.
    QCoro::Task<qint64> getUnreadCount();
    // SupportNotLoggedIn when signed out; SupportHttpError for a status other than 2xx and 401.
    QCoro::Task<QList<SupportTicketSummary>> listMyTickets();
    QCoro::Task<SupportTicketThread> getTicket(QString id);
    QCoro::Task<> postMessage(QString ticketId, QString body);
    // Never fails: every failure is `ok` false.
    QCoro::Task<SupportSubmitResult> submitTicket(SupportType type, QString text, SupportContext context,
                                                  bool anonymous, bool attachLogs);

    // "[Billing] the trimmed text with its white space runs made one blank", cut to 80 UTF-16 units
    // without splitting a surrogate pair.
    static QString subjectFor(SupportType type, const QString &text);
    // The core's log file: LOCALAPPDATA/naveth/naveth.log; "" when LOCALAPPDATA is unset or empty. The
    // log screen reads the same file.
    static QString desktopLogPath();
    // The last 500 lines of that file, read on a worker; absent when there are none to send.
    static QCoro::Task<std::optional<QString>> readDesktopLogTail();

    static constexpr int kSubjectLimit = 80;

private:
    bool canCall() const;
    QUrl url(const QString &path, const QString &query = {}) const;
    // Sends through the token wrapper; 2xx passes, 401 is ApiException "unauthorized", any other
    // status SupportHttpError.
    QCoro::Task<HttpResponse> authorised(QByteArray method, QUrl url, QByteArray body = {});

    QPointer<AccountProvider> account_;
    std::shared_ptr<HttpClient> client_;
};
