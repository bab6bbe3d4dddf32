#pragma once

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <deque>
#include <optional>

// Name look-ups for the connectivity check. A look-up answers true when the name resolves and false
// when it fails at the socket level (no network, name not found); any other failure throws.
class HostResolver {
public:
    virtual ~HostResolver() = default;
    virtual QCoro::Task<bool> resolves(QString host) = 0;

    static HostResolver &instance();
    // Tests only; nullptr brings back the system resolver.
    static void setInstance(HostResolver *resolver);
};

// The system's resolver through QHostInfo; the look-up has no time-out of its own.
class SystemHostResolver final : public HostResolver {
public:
    QCoro::Task<bool> resolves(QString host) override;
};

// Tests' resolver: answers from a queue (an empty entry throws), then the default answer. No query
// leaves the process.
class ScriptedHostResolver final : public HostResolver {
public:
    QCoro::Task<bool> resolves(QString host) override;

    std::deque<std::optional<bool>> answers;
    bool defaultAnswer = true;
    QStringList hosts; // every name asked for
};
