#pragma once

#include "dev_backend.h"

// The development back end, in-process on 127.0.0.1 with a free port, for tests.
class FakeBackend {
public:
    explicit FakeBackend(bool seedDemo = true);

    DevBackend &dev() { return backend_; }
    DevBackend *operator->() { return &backend_; }
    DevState &state() { return backend_.state(); }
    QString baseUrl() const { return backend_.baseUrl(); }
    QString origin() const { return backend_.origin(); }

    // A fresh session for an account (by e-mail), issued directly; returns its access token.
    QString accessTokenFor(const QString &email);
    DevAccount &account(const QString &email);

private:
    DevBackend backend_;
};
