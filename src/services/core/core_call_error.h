#pragma once

#include <QString>

#include <stdexcept>

// A failed call into the core library: the library or an export could not be found, an argument could
// not be handed over, or the reply could not be read.
class CoreCallError : public std::runtime_error {
public:
    explicit CoreCallError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};
