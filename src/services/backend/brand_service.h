#pragma once

#include "runtime_brand.h"

#include "services/http/http_client.h"

#include <QPointer>

#include <memory>
#include <optional>

class AccountProvider;

// Fetches the account's brand through the account's token wrapper.
class BrandService {
public:
    // Without a client, one of its own.
    explicit BrandService(AccountProvider *account, std::shared_ptr<HttpClient> client = {});

    // Absent, without a request, when there is no server address or no session. A status other than
    // 2xx is ApiException ("unauthorized" for 401, else "http_<status>").
    QCoro::Task<std::optional<RuntimeBrand>> fetch();

private:
    QPointer<AccountProvider> account_;
    std::shared_ptr<HttpClient> client_;
};
