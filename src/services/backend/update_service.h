#pragma once

#include "update_info.h"

#include "services/http/http_client.h"

#include <memory>
#include <optional>

// Asks the back end's public update information for the newest build of a platform.
class UpdateService {
public:
    // `baseUrl`: the account's server address; without a client, a UserAgentClient of its own.
    explicit UpdateService(const QString &baseUrl, std::shared_ptr<HttpClient> client = {});

    const QString &baseUrl() const { return baseUrl_; }

    // The newest build; none for a status other than 200, a reply that is not an object, or an empty
    // version. A body that is not JSON, a value of the wrong type, a transport error and the time-out
    // are failures.
    QCoro::Task<std::optional<UpdateInfo>> fetchLatest(QString platform);

    // Negative, 0 or positive as `a` is older than, equal to or newer than `b`: the first three
    // dot-separated numbers, ignoring anything from a "+" and then from a "-"; a piece that is not a
    // number counts as 0.
    static int compareVersions(const QString &a, const QString &b);
    static bool isNewer(const QString &candidate, const QString &current);

private:
    QString baseUrl_;
    std::shared_ptr<HttpClient> client_;
};
