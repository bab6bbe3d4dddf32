// The side services' records: support tickets and their threads, the brand (reply and cache),
// announcements and update information. Any failure must be a back-end error kind.
#include "announcement.h"
#include "runtime_brand.h"
#include "support_records.h"
#include "update_info.h"

#include "services/account/account_service.h"
#include "services/http/backend_error.h"

#include "../expect_backend_error.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    HttpResponse response;
    response.status = 200;
    response.headers.append({QByteArray("Content-Type"), QByteArray("application/json")});
    response.body = QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
    nlohmann::json reply;
    try {
        reply = AccountService::decodeJson(response);
    } catch (const BackendError &) {
        return 0;
    }
    expectBackendError([&] { SupportTicketSummary::fromJson(reply); });
    expectBackendError([&] { SupportTicketMessage::fromJson(reply); });
    expectBackendError([&] { SupportTicketThread::fromJson(reply); });
    expectBackendError([&] { (void)RuntimeBrand::fromJson(reply).toJson().dump(); });
    expectBackendError([&] { RuntimeBrand::fromCache(reply); });
    expectBackendError([&] { Announcement::fromJson(reply); });
    expectBackendError([&] { Announcement::listFromJson(reply); });
    expectBackendError([&] { UpdateInfo::fromJson(reply); });
    return 0;
}
