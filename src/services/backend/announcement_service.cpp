/*
 * Sends the signed-in account's notice requests: one GET that becomes a list of announcements and
 * one POST that dismisses a single notice. Both check that a call is possible, build the request
 * without credentials, then hand the account's token wrapper a callable that adds the token and
 * sends. A failing status becomes an exception inside that callable, so the wrapper sees it before
 * the caller does.
 */
#include "announcement_service.h"

#include "backend_call.h"

#include "account_provider.h"
#include "account_service.h"
#include "services/http/url_codec.h"
#include "services/http/user_agent_client.h"

namespace {

QCoro::Task<HttpResponse> sendOnce(std::shared_ptr<HttpClient> client, HttpRequest request, QString token)
{
    // The request is this attempt's own copy, so a repeat with a new token starts without the old
    // Authorization header.
    request.headers += backendcall::bearer(token);
    const HttpResponse response = co_await backendcall::fetch(std::move(client), std::move(request));
    backendcall::ensureSuccess(response);
    co_return response;
}

} // namespace

AnnouncementService::AnnouncementService(AccountProvider *account, std::shared_ptr<HttpClient> client)
    : account_(account), client_(client ? std::move(client) : std::make_shared<UserAgentClient>())
{}

bool AnnouncementService::canCall() const
{
    return account_ && account_->hasServerUrl() && account_->signedIn();
}

QCoro::Task<QList<Announcement>> AnnouncementService::fetch(QString languageCode)
{
    if (!canCall()) co_return {};
    const QPointer<AccountProvider> account = account_;
    // Dereferencing is allowed here because canCall() has just found a server address.
    QString address = *account->serverUrl() + QStringLiteral("/v1/me/announcements");
    if (!languageCode.isEmpty()) address += QStringLiteral("?lang=") + urlcodec::queryValue(languageCode);
    auto client = client_;
    HttpRequest request;
    request.url = QUrl(address);
    // Not a coroutine itself: it passes copies into sendOnce's frame, so it can be invoked again
    // and need not outlive the wait.
    auto call = [client, request](QString token) { return sendOnce(client, request, std::move(token)); };
    const HttpResponse response = co_await account->withAccessToken(std::move(call));
    co_return Announcement::listFromJson(AccountService::decodeObject(response));
}

QCoro::Task<> AnnouncementService::dismiss(QString id)
{
    if (!canCall()) co_return;
    const QPointer<AccountProvider> account = account_;
    // An unusable id throws here, before anything is sent.
    const QString address = *account->serverUrl() + QStringLiteral("/v1/me/announcements/") +
                            backendcall::segment(id, "announcement") + QStringLiteral("/dismiss");
    auto client = client_;
    HttpRequest request;
    request.method = "POST";
    request.url = QUrl(address);
    auto call = [client, request](QString token) { return sendOnce(client, request, std::move(token)); };
    co_await account->withAccessToken(std::move(call));
}
