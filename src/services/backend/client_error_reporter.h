#pragma once

#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class AccountProvider;
class HttpClient;

// Tells the back end about a tunnel that failed to start: which server, with which error. The root
// gate makes one each time it shows the signed-in part of the client and points the tunnel
// provider's connect-error hook at report().
class ClientErrorReporter {
public:
    // Without a client, a UserAgentClient is made.
    explicit ClientErrorReporter(AccountProvider &account, std::shared_ptr<HttpClient> client = {});

    // Never fails and never holds up its caller: it returns at the first wait. Sent only with a
    // server address and a session, with the access token as it is (no refresh, no retry); the wait
    // for the reply is bounded, and a failure goes to the debug output only. The reporter may be
    // destroyed while a report is under way.
    QCoro::Task<> report(QString message, std::optional<QString> serverAddr = std::nullopt,
                         std::optional<QString> sni = std::nullopt);

private:
    QPointer<AccountProvider> account_;
    std::shared_ptr<HttpClient> client_;
};
