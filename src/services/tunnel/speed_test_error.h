#pragma once

#include <QString>

#include <stdexcept>

// A failure that the speed test raises itself; its text for the screen is "Exception: " + the message.
class SpeedTestError : public std::runtime_error {
public:
    explicit SpeedTestError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString text() const { return QStringLiteral("Exception: ") + QString::fromStdString(what()); }
};

// A failure of the connection itself (refused, reset, unreachable) or a wait that ran out; its text is
// the platform's own description.
class SpeedTestTransportError : public std::runtime_error {
public:
    explicit SpeedTestTransportError(const QString &description, bool timeout = false)
        : std::runtime_error(description.toStdString()), timeout_(timeout)
    {}
    QString text() const { return QString::fromStdString(what()); }
    bool isTimeout() const { return timeout_; }

private:
    bool timeout_;
};
