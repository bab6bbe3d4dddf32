#include "client_error_reporter.h"

#include "platform/host_platform.h"
#include "services/account/account_provider.h"
#include "services/http/http_client.h"
#include "services/http/user_agent.h"
#include "services/http/user_agent_client.h"
#include "services/tunnel/task_timeout.h"

#include "platform/timings.h"

#include <QDebug>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <exception>

namespace {

// Holds the client until the request ends, also when its caller stopped waiting for it.
QCoro::Task<> post(std::shared_ptr<HttpClient> client, HttpRequest request)
{
    auto fetch = client->fetch(std::move(request));
    co_await std::move(fetch);
}

QCoro::Task<> send(std::shared_ptr<HttpClient> client, HttpRequest request)
{
    const auto limit = Timings::current().errorReportTimeout;
    try {
        // Any answer ends the report: its status and body are not looked at.
        // GCC 12 mishandles temporaries inside co_await expressions: make the task, then await it.
        auto waiting = awaitWithin(post(std::move(client), std::move(request)), limit);
        const bool answered = co_await std::move(waiting);
        if (!answered) throw std::runtime_error("no reply within " + std::to_string(limit.count()) + " ms");
    } catch (const std::exception &e) {
        qDebug().noquote() << "ClientErrorReporter: report failed:" << QString::fromUtf8(e.what());
    } catch (...) {
        qDebug().noquote() << "ClientErrorReporter: report failed: unknown error";
    }
}

} // namespace

ClientErrorReporter::ClientErrorReporter(AccountProvider &account, std::shared_ptr<HttpClient> client)
    : account_(&account), client_(client ? std::move(client) : std::make_shared<UserAgentClient>())
{}

QCoro::Task<> ClientErrorReporter::report(QString message, std::optional<QString> serverAddr,
                                          std::optional<QString> sni)
{
    // Everything is read now: nothing below touches the reporter or the account after the first wait.
    if (!account_ || !account_->hasServerUrl() || !account_->session()) co_return;

    nlohmann::ordered_json body;
    body["message"] = message.toStdString();
    if (serverAddr && !serverAddr->isEmpty()) body["server_addr"] = serverAddr->toStdString();
    if (sni && !sni->isEmpty()) body["sni"] = sni->toStdString();
    body["client_version"] = UserAgent::value().toStdString();
    body["platform"] = HostPlatform::instance().tag.toStdString();

    HttpRequest request;
    request.method = "POST";
    request.url = QUrl(*account_->serverUrl() + QStringLiteral("/v1/support/client-errors"));
    request.headers = {{"Content-Type", "application/json"},
                       {"Authorization", "Bearer " + account_->session()->accessToken.toUtf8()}};
    request.body = QByteArray::fromStdString(body.dump());
    auto sending = send(client_, std::move(request));
    co_await std::move(sending);
}
