/*
 * Gets the account's brand with one authenticated GET. The account's wrapper supplies the token to
 * a callable that sends the request, checks the status and parses the body, so any of these
 * failing surfaces as an exception, while an absent result means that no request was made.
 */
#include "brand_service.h"

#include "backend_call.h"

#include "account_provider.h"
#include "account_service.h"
#include "services/http/user_agent_client.h"

namespace {

QCoro::Task<RuntimeBrand> fetchOnce(std::shared_ptr<HttpClient> client, QUrl url, QString token)
{
    HttpRequest request;
    request.url = std::move(url);
    // Built afresh for each attempt, with the token given for that attempt.
    request.headers = backendcall::bearer(token);
    const HttpResponse response = co_await backendcall::fetch(std::move(client), std::move(request));
    backendcall::ensureSuccess(response);
    co_return RuntimeBrand::fromJson(AccountService::decodeObject(response));
}

} // namespace

BrandService::BrandService(AccountProvider *account, std::shared_ptr<HttpClient> client)
    : account_(account), client_(client ? std::move(client) : std::make_shared<UserAgentClient>())
{}

QCoro::Task<std::optional<RuntimeBrand>> BrandService::fetch()
{
    const QPointer<AccountProvider> account = account_;
    // Must precede the dereference of serverUrl() below.
    if (!account || !account->hasServerUrl() || !account->signedIn()) co_return std::nullopt;
    const QUrl url(*account->serverUrl() + QStringLiteral("/v1/me/branding"));
    auto client = client_;
    // Captures by value, so the client stays alive even if this service is destroyed during the
    // wait.
    auto call = [client, url](QString token) { return fetchOnce(client, url, std::move(token)); };
    co_return co_await account->withAccessToken(std::move(call));
}
