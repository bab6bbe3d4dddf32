/*
 * Common plumbing for authenticated back-end calls: building the bearer header and path segments,
 * sending under a time limit, and turning a failing status into an exception. Services call
 * ensureSuccess on what fetch returned, as fetch itself doesn't look at the status.
 */
#include "backend_call.h"

#include "services/http/backend_error.h"
#include "services/http/url_codec.h"

#include "platform/timings.h"

namespace backendcall {

QCoro::Task<HttpResponse> fetchWithin(std::shared_ptr<HttpClient> client, HttpRequest request,
                                      std::chrono::milliseconds limit)
{
    // Replaces whatever limit the request carried.
    request.timeLimit = limit;
    auto fetching = client->fetch(std::move(request));
    co_return co_await std::move(fetching);
}

QCoro::Task<HttpResponse> fetch(std::shared_ptr<HttpClient> client, HttpRequest request)
{
    return fetchWithin(std::move(client), std::move(request), Timings::current().wholeRequestTimeout);
}

QString segment(const QString &id, const char *what)
{
    // Percent-encoding leaves dots as they are, so "." and ".." have to be refused rather than
    // encoded.
    if (id.isEmpty() || id == QLatin1String(".") || id == QLatin1String(".."))
        throw InvalidRequestError(QStringLiteral("unusable %1 id").arg(QLatin1String(what)));
    return urlcodec::segment(id);
}

HttpHeaders bearer(const QString &accessToken)
{
    return {{"Authorization", "Bearer " + accessToken.toUtf8()}};
}

bool isSuccess(int status)
{
    return status >= 200 && status <= 299;
}

void ensureSuccess(const HttpResponse &response)
{
    if (isSuccess(response.status)) return;
    // Must come before the general case, which would name it "http_401".
    if (response.status == 401) throw ApiException(QStringLiteral("unauthorized"), 401);
    throw ApiException(QStringLiteral("http_%1").arg(response.status), response.status);
}

} // namespace backendcall
