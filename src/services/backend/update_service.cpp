#include "update_service.h"

#include "backend_call.h"

#include "account_service.h"
#include "services/http/json_reader.h"
#include "services/http/url_codec.h"
#include "services/http/user_agent_client.h"

#include <array>

using nlohmann::json;

UpdateInfo UpdateInfo::fromJson(const json &o)
{
    jsonread::object(o);
    UpdateInfo info;
    info.version = jsonread::text(o, "version");
    info.url = jsonread::text(o, "url");
    jsonread::optText(o, "platform");
    jsonread::optText(o, "display_name");
    return info;
}

UpdateService::UpdateService(const QString &baseUrl, std::shared_ptr<HttpClient> client)
    : baseUrl_(baseUrl.trimmed()), client_(client ? std::move(client) : std::make_shared<UserAgentClient>())
{}

QCoro::Task<std::optional<UpdateInfo>> UpdateService::fetchLatest(QString platform)
{
    const QUrl url(baseUrl_ + QStringLiteral("/v1/public/updates/") + urlcodec::segment(platform));
    HttpRequest request;
    request.url = url;
    request.headers.append({QByteArray("Accept"), QByteArray("application/json")});
    const HttpResponse response = co_await backendcall::fetch(client_, std::move(request));
    if (response.status != 200) co_return std::nullopt;
    const json reply = AccountService::decodeJson(response);
    if (!reply.is_object()) co_return std::nullopt;
    UpdateInfo info = UpdateInfo::fromJson(reply);
    if (info.version.isEmpty()) co_return std::nullopt;
    co_return info;
}

namespace {

std::array<int, 3> versionParts(const QString &text)
{
    QString core = text.trimmed();
    core = core.section(QLatin1Char('+'), 0, 0);
    core = core.section(QLatin1Char('-'), 0, 0);
    const QStringList pieces = core.split(QLatin1Char('.'));
    std::array<int, 3> parts{0, 0, 0};
    for (int i = 0; i < 3 && i < pieces.size(); ++i) {
        bool ok = false;
        const int n = pieces.at(i).toInt(&ok, 10);
        parts[i] = ok ? n : 0;
    }
    return parts;
}

} // namespace

int UpdateService::compareVersions(const QString &a, const QString &b)
{
    const auto x = versionParts(a);
    const auto y = versionParts(b);
    for (int i = 0; i < 3; ++i) {
        if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
    }
    return 0;
}

bool UpdateService::isNewer(const QString &candidate, const QString &current)
{
    return compareVersions(candidate, current) > 0;
}
