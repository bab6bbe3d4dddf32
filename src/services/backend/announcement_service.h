#pragma once

#include "announcement.h"

#include "services/http/http_client.h"

#include <QPointer>

#include <memory>

class AccountProvider;

// Fetches the account's active notices and reports dismissals, through the account's token wrapper.
class AnnouncementService {
public:
    // Without a client, one of its own.
    explicit AnnouncementService(AccountProvider *account, std::shared_ptr<HttpClient> client = {});

    // Empty, without a request, when there is no server address or no session. A status other than
    // 2xx is ApiException ("unauthorized" for 401, else "http_<status>").
    QCoro::Task<QList<Announcement>> fetch(QString languageCode);
    // Nothing, without a request, when there is no server address or no session.
    QCoro::Task<> dismiss(QString id);

private:
    bool canCall() const;

    QPointer<AccountProvider> account_;
    std::shared_ptr<HttpClient> client_;
};
