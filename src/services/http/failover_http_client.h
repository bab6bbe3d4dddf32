#pragma once

#include "http_client.h"

#include <QStringList>

class UserAgentClient;

// Sends each request to the account API's base address or, when that fails in transport, to the
// alternative front addresses in turn, starting with the one that answered last.
class FailoverHttpClient : public HttpClient {
public:
    FailoverHttpClient(const QStringList &fronts, std::shared_ptr<UserAgentClient> inner,
                       const QString &baseUrl);

    QCoro::Task<std::unique_ptr<HttpStream>> send(HttpRequest request) override;

    const QStringList &candidates() const { return candidates_; }
    int lastGood() const { return *lastGood_; }

    // Trimmed, blanks and repeats dropped, order kept.
    static QStringList dedupe(const QStringList &items);

private:
    HttpRequest rebuild(const HttpRequest &request, int index) const;

    std::shared_ptr<UserAgentClient> inner_;
    QStringList candidates_;
    // Shared with calls in flight, which may finish after the client is gone.
    std::shared_ptr<int> lastGood_ = std::make_shared<int>(0);
};
