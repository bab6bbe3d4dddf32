#pragma once

#include "services/http/backend_error.h"

#include <QString>

#include <exception>

// The kind of failure of a call as one text: "auth <code> <status>", "api <message> <status>",
// "format", "type", "transport" or "ok".
template <typename F> QString failureOf(F &&call)
{
    try {
        call();
        return QStringLiteral("ok");
    } catch (const AuthException &e) {
        return QStringLiteral("auth %1 %2").arg(e.code).arg(e.statusCode);
    } catch (const ApiException &e) {
        return QStringLiteral("api %1 %2").arg(e.message).arg(e.statusCode);
    } catch (const FormatError &) {
        return QStringLiteral("format");
    } catch (const TypeError &) {
        return QStringLiteral("type");
    } catch (const TransportError &) {
        return QStringLiteral("transport");
    }
}
