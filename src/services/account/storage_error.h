#pragma once

#include <QString>

#include <stdexcept>

// A change of the preferences store that could not be written.
class StorageError : public std::runtime_error {
public:
    explicit StorageError(const QString &text) : std::runtime_error(text.toStdString()) {}
};
