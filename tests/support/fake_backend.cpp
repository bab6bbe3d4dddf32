/*
 * Starts the development back end on port 0, which lets the system pick a free port, and issues
 * sessions straight from its state; a failed listen or an unknown e-mail throws.
 */
#include "fake_backend.h"

#include <stdexcept>

FakeBackend::FakeBackend(bool seedDemo)
{
    // Seeded before listening, so the first request already finds the demo data.
    if (seedDemo) backend_.seedDemo();
    if (!backend_.listen(0)) throw std::runtime_error("fake back end: cannot listen on 127.0.0.1");
}

DevAccount &FakeBackend::account(const QString &email)
{
    DevAccount *a = backend_.state().accountByEmail(email);
    if (!a) throw std::runtime_error("fake back end: no such account");
    return *a;
}

QString FakeBackend::accessTokenFor(const QString &email)
{
    return backend_.state()
        .issueSession(account(email), QStringLiteral("Windows"), QStringLiteral("test-device"),
                      QStringLiteral("127.0.0.1"), QStringLiteral("test"))
        .accessToken;
}
