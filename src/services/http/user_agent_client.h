#pragma once

#include "http_client.h"

class QNetworkAccessManager;

// The HTTP client of the back-end services: adds the client's User-Agent unless the caller set one,
// follows same-origin redirects only (at most 5), and limits the wait for the response head (not for
// the body, so an event stream may stay open for hours).
class UserAgentClient : public HttpClient {
public:
    UserAgentClient();
    ~UserAgentClient() override;

    QCoro::Task<std::unique_ptr<HttpStream>> send(HttpRequest request) override;

    static constexpr int kMaxRedirects = 5;

private:
    std::unique_ptr<QNetworkAccessManager> inner_;
};
