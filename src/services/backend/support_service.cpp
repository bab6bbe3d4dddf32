#include "support_service.h"

#include "backend_call.h"
#include "log_tail.h"

#include "account_provider.h"
#include "account_service.h"
#include "services/http/json_reader.h"
#include "services/http/url_codec.h"
#include "services/http/user_agent_client.h"

#include "platform/paths.h"
#include "platform/worker_pool.h"

#include <QDir>
#include <QRegularExpression>

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

void ensureSupportStatus(const HttpResponse &response)
{
    if (backendcall::isSuccess(response.status)) return;
    if (response.status == 401) throw ApiException(QStringLiteral("unauthorized"), 401);
    throw SupportHttpError(response.status);
}

// One attempt of the token wrapper, with the token it hands over.
QCoro::Task<HttpResponse> attemptWith(std::shared_ptr<HttpClient> client, HttpRequest request, QString token)
{
    request.headers += backendcall::bearer(token);
    HttpResponse response = co_await backendcall::fetch(std::move(client), std::move(request));
    ensureSupportStatus(response);
    co_return response;
}

// "number" of a submission reply: an integer, or a real cut to its whole part; anything else none.
std::optional<qint64> ticketNumber(const HttpResponse &response)
{
    try {
        const json reply = AccountService::decodeJson(response);
        if (!reply.is_object()) return std::nullopt;
        const auto it = reply.find("number");
        if (it == reply.end() || !it->is_number()) return std::nullopt;
        return jsonread::whole(reply, "number");
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace

SupportService::SupportService(AccountProvider *account, std::shared_ptr<HttpClient> client)
    : account_(account), client_(client ? std::move(client) : std::make_shared<UserAgentClient>())
{}

bool SupportService::canCall() const
{
    return account_ && account_->hasServerUrl() && account_->signedIn();
}

QUrl SupportService::url(const QString &path, const QString &query) const
{
    return QUrl(*account_->serverUrl() + path + (query.isEmpty() ? QString() : QLatin1Char('?') + query));
}

QCoro::Task<HttpResponse> SupportService::authorised(QByteArray method, QUrl url, QByteArray body)
{
    HttpRequest request;
    request.method = std::move(method);
    request.url = std::move(url);
    request.body = std::move(body);
    if (!request.body.isEmpty())
        request.headers.append({QByteArray("Content-Type"), QByteArray("application/json")});
    auto client = client_;
    auto call = [client, request](QString token) { return attemptWith(client, request, std::move(token)); };
    const QPointer<AccountProvider> account = account_;
    if (!account) throw SupportNotLoggedIn();
    co_return co_await account->withAccessToken(std::move(call));
}

QCoro::Task<qint64> SupportService::getUnreadCount()
{
    if (!canCall()) co_return 0;
    const HttpResponse response = co_await authorised("GET", url(QStringLiteral("/v1/support/unread-count")));
    const json reply = AccountService::decodeObject(response);
    co_return jsonread::whole(reply, "count");
}

QCoro::Task<QList<SupportTicketSummary>> SupportService::listMyTickets()
{
    if (!canCall()) throw SupportNotLoggedIn();
    const HttpResponse response =
        co_await authorised("GET", url(QStringLiteral("/v1/support/tickets"), QStringLiteral("status=all")));
    const json reply = AccountService::decodeObject(response);
    QList<SupportTicketSummary> tickets;
    for (const json &item : jsonread::array(reply, "tickets"))
        tickets.append(SupportTicketSummary::fromJson(jsonread::itemObject(item, "tickets")));
    co_return tickets;
}

QCoro::Task<SupportTicketThread> SupportService::getTicket(QString id)
{
    if (!canCall()) throw SupportNotLoggedIn();
    const QString path = QStringLiteral("/v1/support/tickets/") + backendcall::segment(id, "ticket");
    const HttpResponse response = co_await authorised("GET", url(path));
    co_return SupportTicketThread::fromJson(AccountService::decodeJson(response));
}

QCoro::Task<> SupportService::postMessage(QString ticketId, QString body)
{
    if (!canCall()) throw SupportNotLoggedIn();
    const QString path =
        QStringLiteral("/v1/support/tickets/") + backendcall::segment(ticketId, "ticket") + "/messages";
    const ordered_json payload = {{"body", body.toStdString()}};
    co_await authorised("POST", url(path), QByteArray::fromStdString(payload.dump()));
}

QCoro::Task<SupportSubmitResult> SupportService::submitTicket(SupportType type, QString text,
                                                              SupportContext context, bool anonymous,
                                                              bool attachLogs)
{
    if (!canCall()) co_return SupportSubmitResult{};
    const QUrl target = url(QStringLiteral("/v1/support/tickets"));
    std::optional<QString> logs;
    if (attachLogs) {
        try {
            logs = co_await readDesktopLogTail();
        } catch (...) {
            logs.reset(); // the ticket goes without them
        }
    }

    ordered_json payload = ordered_json::object();
    payload["subject"] = subjectFor(type, text).toStdString();
    payload["category"] = supportCategory(type).toStdString();
    payload["body"] = text.toStdString();
    if (anonymous) payload["anonymous"] = true;
    payload["context"] = context.toMap();
    if (logs && !logs->isEmpty()) payload["logs"] = logs->toStdString();

    try {
        const HttpResponse response =
            co_await authorised("POST", target, QByteArray::fromStdString(payload.dump()));
        co_return SupportSubmitResult{true, ticketNumber(response)};
    } catch (...) {
        co_return SupportSubmitResult{};
    }
}

QString SupportService::subjectFor(SupportType type, const QString &text)
{
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    QString line = text.trimmed();
    line.replace(whiteSpace, QStringLiteral(" "));
    if (line.size() > kSubjectLimit) {
        qsizetype cut = kSubjectLimit;
        // Never leave half of a surrogate pair at the end.
        if (line.at(cut - 1).isHighSurrogate() && line.at(cut).isLowSurrogate()) --cut;
        line.truncate(cut);
    }
    const QString prefix = supportSubjectPrefix(type);
    return line.isEmpty() ? prefix + QStringLiteral(" support request") : prefix + QLatin1Char(' ') + line;
}

QString SupportService::desktopLogPath()
{
    const QString base = Paths::localAppData();
    if (base.isEmpty()) return {};
    return QDir::toNativeSeparators(QDir(base).filePath(QStringLiteral("naveth/naveth.log")));
}

QCoro::Task<std::optional<QString>> SupportService::readDesktopLogTail()
{
    const QString path = desktopLogPath();
    if (path.isEmpty()) co_return std::nullopt;
    auto read = runOnWorker([path] { return LogTail::read(path); });
    co_return co_await std::move(read);
}
