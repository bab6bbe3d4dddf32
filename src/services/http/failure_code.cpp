/*
 * Sorts a caught failure by rethrowing it and matching its type, as an exception_ptr cannot be
 * inspected directly. Both functions need a non-null pointer.
 */
#include "failure_code.h"

#include "backend_error.h"

QString failureCode(std::exception_ptr failure, WrongShape wrongShape)
{
    try {
        std::rethrow_exception(failure);
    } catch (const TransportError &) {
        return QStringLiteral("network_error");
    } catch (const ApiException &) {
        return QStringLiteral("server_error");
    } catch (const FormatError &) {
        return QStringLiteral("server_error");
    } catch (const TypeError &) {
        return wrongShape == WrongShape::ServerError ? QStringLiteral("server_error")
                                                     : QStringLiteral("unexpected_error");
    } catch (...) {
        // AuthException and InvalidRequestError end up here too, although they derive from
        // BackendError.
        return QStringLiteral("unexpected_error");
    }
}

QString failureText(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &error) {
        // BackendError stores its text as UTF-8, so it is read back the same way.
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}
