#pragma once

#include <QString>
#include <QUrl>

#include <stdexcept>

// Every failure of a call to the back end derives from BackendError, so callers can catch the four
// kinds apart (auth/api statuses, format, type, transport) or all of them at once.
class BackendError : public std::runtime_error {
public:
    explicit BackendError(const QString &text) : std::runtime_error(text.toStdString()) {}
    QString text() const { return QString::fromUtf8(what()); }
};

// A sign-in or session call refused by the back end.
class AuthException : public BackendError {
public:
    AuthException(QString code, int statusCode);
    QString code;
    int statusCode;
};

// Any other back-end call that failed with a status.
class ApiException : public BackendError {
public:
    ApiException(QString message, int statusCode);
    QString message;
    int statusCode;
};

// A reply body that is not valid text or JSON, or a date-time/URL text in it that does not parse.
// The text names the key, never the value.
class FormatError : public BackendError {
public:
    using BackendError::BackendError;
};

// A reply of the wrong shape: top level not an object, a required key missing, a wrong value type.
class TypeError : public BackendError {
public:
    using BackendError::BackendError;
};

// The HTTP client could not deliver a response: socket, DNS, TLS, redirect refusal or time-out.
class TransportError : public BackendError {
public:
    // `requestSent` is false when the request never fully left (refused or never completed connect,
    // unknown host, TLS handshake, a time-out before it went out), so even a POST may safely go
    // elsewhere.
    TransportError(const QString &message, QUrl url, bool requestSent);
    QUrl url;
    bool requestSent;
};

// A request that is not sent because an argument cannot be put into it safely (an id of "", "." or
// "..", which would address another resource).
class InvalidRequestError : public BackendError {
public:
    using BackendError::BackendError;
};

// An operation that the host does not offer.
class UnsupportedOperationError : public std::runtime_error {
public:
    explicit UnsupportedOperationError(const QString &text) : std::runtime_error(text.toStdString()) {}
};

// An operation called in a state that does not allow it.
class StateError : public std::runtime_error {
public:
    explicit StateError(const QString &text) : std::runtime_error(text.toStdString()) {}
};
