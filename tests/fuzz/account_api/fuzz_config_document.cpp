// The account configuration document as the back end sends it and the binder reads it: the reply
// decoded in key order, then the managed configurations and the document's tag made from it.
#include "account_service.h"
#include "config_binder.h"
#include "services/http/backend_error.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    HttpResponse response;
    response.status = 200;
    response.headers.append({QByteArray("Content-Type"), QByteArray("application/json")});
    response.body = QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
    nlohmann::json document;
    try {
        document = AccountService::decodeOrderedObject(response);
    } catch (const BackendError &) {
        return 0;
    }
    try {
        for (const TunnelConfig &config : AccountConfigBinder::toTunnelConfigs(document))
            (void)config.toJson();
        (void)AccountConfigBinder::tagFor(document);
    } catch (const ConfigDocumentError &) {
        // A document of the wrong shape: the binder's caller logs it and keeps what it had.
    }
    return 0;
}
