// Every reader of back-end replies: body decoding by charset, JSON, and each record. Any failure must
// be one of the back-end error kinds; anything else (a crash, another exception) is a finding.
#include "account_records.h"
#include "account_service.h"
#include "location_records.h"
#include "services/http/backend_error.h"
#include "session_records.h"

#include "../expect_backend_error.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0) return 0;
    // The first byte picks the reply's Content-Type, the rest is the body.
    static const QByteArray types[] = {"application/json",
                                       "application/json; charset=utf-8",
                                       "application/json; charset=iso-8859-1",
                                       "text/plain",
                                       "",
                                       "application/json; charset=\"utf-16\""};
    HttpResponse response;
    response.status = 200;
    const QByteArray &type = types[data[0] % std::size(types)];
    if (!type.isEmpty()) response.headers.append({"Content-Type", type});
    response.body = QByteArray(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    AccountService::errorCodeOf(response);
    nlohmann::json reply;
    try {
        reply = AccountService::decodeJson(response);
    } catch (const BackendError &) {
        return 0;
    }
    expectBackendError([&] { MeResponse::fromJson(reply); });
    expectBackendError([&] { Session::fromJson(reply); });
    expectBackendError([&] { PassphraseSignupResult::fromJson(reply); });
    expectBackendError([&] { QrLoginStart::fromJson(reply); });
    expectBackendError([&] { WebHandoff::fromJson(reply); });
    expectBackendError([&] { SubscriptionInfo::fromJson(reply); });
    expectBackendError([&] { PaymentRecord::fromJson(reply); });
    expectBackendError([&] { TunnelDevice::fromJson(reply); });
    expectBackendError([&] { DeviceSession::fromJson(reply); });
    expectBackendError([&] { UsageReport::fromJson(reply); });
    expectBackendError([&] { UsageByNode::fromJson(reply); });
    expectBackendError([&] { ReferralsInfo::fromJson(reply); });
    expectBackendError([&] { ReferralPreview::fromJson(reply); });
    expectBackendError([&] { PromoRedemption::fromJson(reply); });
    expectBackendError([&] { LocationCountry::fromJson(reply); });
    expectBackendError([&] {
        const MeResponse me = MeResponse::fromJson(reply);
        // The cached form reads back to the same record.
        if (!(MeResponse::fromJson(nlohmann::json::parse(me.toJson().dump())) == me)) std::abort();
    });
    return 0;
}
