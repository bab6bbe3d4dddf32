/*
 * Builds the what() text of the exceptions that carry fields of their own.
 */
#include "backend_error.h"

// The base is initialised before the members, so the text is made while code_ still holds its
// value.
AuthException::AuthException(QString code_, int statusCode_)
    : BackendError(QStringLiteral("AuthException(%1, %2)").arg(code_).arg(statusCode_)),
      code(std::move(code_)), statusCode(statusCode_)
{}

ApiException::ApiException(QString message_, int statusCode_)
    : BackendError(QStringLiteral("ApiException(%1): %2").arg(statusCode_).arg(message_)),
      message(std::move(message_)), statusCode(statusCode_)
{}

TransportError::TransportError(const QString &message, QUrl url_, bool requestSent_)
    : BackendError(message), url(std::move(url_)), requestSent(requestSent_)
{}
