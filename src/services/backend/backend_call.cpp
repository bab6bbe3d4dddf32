#include "backend_call.h"

#include "services/http/backend_error.h"
#include "services/http/url_codec.h"

#include "platform/timings.h"

#include <QObject>
#include <QPointer>

#include <qcoro/qcorosignal.h>

#include <exception>
#include <optional>

namespace backendcall {

namespace {

// Where a request running on its own hands its outcome to the one waiting for it, if still there.
class FetchRace : public QObject {
    Q_OBJECT
public:
    std::optional<HttpResponse> response;
    std::exception_ptr error;
    HttpStream *stream = nullptr; // while the body arrives
    bool settled = false;

    void settle()
    {
        if (settled) return;
        settled = true;
        emit done();
    }

signals:
    void done();
};

QCoro::Task<> runFetch(std::shared_ptr<HttpClient> client, HttpRequest request, QPointer<FetchRace> race)
{
    std::exception_ptr error;
    try {
        std::unique_ptr<HttpStream> stream = co_await client->send(std::move(request));
        if (!race || race->settled) co_return; // nobody waits any more
        race->stream = stream.get();
        HttpResponse response;
        response.status = stream->status();
        response.headers = stream->headers();
        response.body = co_await stream->readAll();
        if (!race) co_return;
        race->stream = nullptr;
        race->response = std::move(response);
    } catch (...) {
        error = std::current_exception();
    }
    if (!race) co_return;
    race->stream = nullptr;
    if (error) race->error = error;
    race->settle();
}

} // namespace

QCoro::Task<HttpResponse> fetchWithin(std::shared_ptr<HttpClient> client, HttpRequest request,
                                      std::chrono::milliseconds limit)
{
    const QUrl shown = request.url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
    auto race = std::make_unique<FetchRace>();
    runFetch(std::move(client), std::move(request), QPointer<FetchRace>(race.get()));
    if (!race->settled) co_await qCoro(race.get(), &FetchRace::done, limit);
    if (!race->settled) {
        race->settled = true;
        if (race->stream) race->stream->abort();
        throw TransportError(QStringLiteral("request did not complete within %1 ms, uri=%2")
                                 .arg(limit.count())
                                 .arg(shown.toString()),
                             shown, true);
    }
    if (race->error) std::rethrow_exception(race->error);
    co_return std::move(*race->response);
}

QCoro::Task<HttpResponse> fetch(std::shared_ptr<HttpClient> client, HttpRequest request)
{
    return fetchWithin(std::move(client), std::move(request), Timings::current().wholeRequestTimeout);
}

QString segment(const QString &id, const char *what)
{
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
    if (response.status == 401) throw ApiException(QStringLiteral("unauthorized"), 401);
    throw ApiException(QStringLiteral("http_%1").arg(response.status), response.status);
}

} // namespace backendcall

#include "backend_call.moc"
