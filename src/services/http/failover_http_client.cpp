/*
 * Offers one request to a list of base addresses until one answers. The constructor puts the main
 * address first and the fronts after it; send() starts from the last one that answered and makes a
 * copy of the request for each. Only a TransportError leads to the next address: any other
 * exception leaves send() at once.
 */
#include "failover_http_client.h"

#include "backend_error.h"
#include "user_agent_client.h"

#include <exception>

FailoverHttpClient::FailoverHttpClient(const QStringList &fronts, std::shared_ptr<UserAgentClient> inner,
                                       const QString &baseUrl)
    : inner_(std::move(inner)), candidates_(dedupe(QStringList{baseUrl} + fronts))
{}

QStringList FailoverHttpClient::dedupe(const QStringList &items)
{
    QStringList out;
    for (const QString &item : items) {
        const QString trimmed = item.trimmed();
        if (!trimmed.isEmpty() && !out.contains(trimmed)) out.append(trimmed);
    }
    return out;
}

HttpRequest FailoverHttpClient::rebuild(const HttpRequest &request, int index) const
{
    HttpRequest copy = request;
    if (index > 0 && !candidates_.isEmpty()) {
        const QString text = request.url.toString(QUrl::FullyEncoded);
        const QString &first = candidates_.first();
        // Swaps the leading base address and keeps the rest of the URL, path and query included. A
        // URL that does not start with it goes out unchanged.
        if (text.startsWith(first)) copy.url = QUrl(candidates_.at(index) + text.mid(first.size()));
    }
    return copy;
}

QCoro::Task<std::unique_ptr<HttpStream>> FailoverHttpClient::send(HttpRequest request)
{
    auto inner = inner_;
    if (candidates_.size() < 2) co_return co_await inner->send(std::move(request));

    // Shared state is copied and all requests are built before the first co_await below, so
    // nothing after it touches a member.
    const auto lastGood = lastGood_;
    const int count = int(candidates_.size());
    const int start = std::clamp(*lastGood, 0, count - 1);
    // With three candidates and index 2 the last good one, the order is 2, 0, 1.
    QList<int> order{start};
    for (int i = 0; i < count; ++i) {
        if (i != start) order.append(i);
    }
    QList<HttpRequest> copies;
    for (int index : order)
        copies.append(rebuild(request, index));

    // A POST goes elsewhere only when the server cannot have seen it.
    const bool idempotent = request.method != "POST";
    std::exception_ptr lastFailure;
    for (qsizetype n = 0; n < order.size(); ++n) {
        try {
            auto response = co_await inner->send(copies.at(n));
            *lastGood = order.at(n);
            co_return response;
        } catch (const TransportError &error) {
            lastFailure = std::current_exception();
            if (!idempotent && error.requestSent) break;
        }
    }
    // Never null here: each pass returns, throws or stores a failure, and there are at least two
    // candidates.
    std::rethrow_exception(lastFailure);
}
